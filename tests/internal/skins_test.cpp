// Skin files: the search of a model's folder, their order, the line parser
// (pairs, blanks, comments, "$file" directives) and the field limits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "libtest.h"
#include "pose_models.h"
#include "zyKernel.h"
#include "zyMemLeak.h"
#include "zyTestHooks.h"

using namespace zytest;
namespace fs = std::filesystem;
using namespace posemodels;

namespace {

const std::string kM31(31, 'm');      // a mesh name of 31 characters
const std::string kL32 = kM31 + "n";  // and one of 32 that begins with it

md3build::Model Body() {
    md3build::Model m;
    m.name = "body";
    const std::vector<std::vector<Vec3>> point = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    for (const std::string& mesh : {std::string("h_head"), std::string("h_neck"), std::string("u_torso"), kM31, kL32})
        m.surfaces.push_back(Points(mesh, point, "orig"));
    AddFrameRecords(m, 1);
    return m;
}

// Skins added beyond each mesh's own shader record, by mesh name.
using Added = std::map<std::string, std::vector<std::string>>;

Added AddedSkins(void* h) {
    Added out;
    int meshes = 0;
    vekQModel_GetNumMeshes(h, &meshes);
    for (int i = 0; i < meshes; ++i) {
        char mesh[64];
        vekQModel_GetMeshName(h, i, mesh);
        int skins = 0;
        vekQModel_GetNumMeshSkins(h, i, &skins);
        for (int j = 1; j < skins; ++j) {
            char skin[64];
            vekQModel_GetMeshSkinName(h, i, j, skin);
            out[mesh].push_back(skin);
        }
    }
    return out;
}

class SkinsTest : public LibraryTest {
protected:
    // Writes the model and the skin files into a folder of their own and
    // loads the model through a path with backslashes.
    void* LoadWith(const std::map<std::string, std::string>& skinFiles, const std::string& modelFile = "body.md3") {
        const std::string folder = "models/case" + std::to_string(++cases_);
        dir_->Write(folder + "/" + modelFile, md3build::Build(Body()));
        for (const auto& [name, text] : skinFiles) dir_->WriteText(folder + "/" + name, text);
        return Load("models\\case" + std::to_string(cases_) + "\\" + modelFile, 1);
    }
    int cases_ = 0;
};

struct LineCase {
    const char* what;
    std::string text;
    Added added;
};

class SkinLineTest : public SkinsTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SkinLineTest, AppliesWhatTheFileSays) {
    void* h = LoadWith({{"one.skin", GetParam().text}});
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(AddedSkins(h), GetParam().added);
}

const std::string k255(255, 's');
const std::string k254Pattern = "*" + std::string(254, 'z');

INSTANTIATE_TEST_SUITE_P(
    Lines, SkinLineTest,
    ::testing::Values(
        LineCase{"comma", "h_head, textures/head_red", {{"h_head", {"textures/head_red"}}}},
        LineCase{"space", "h_head textures/head_red", {{"h_head", {"textures/head_red"}}}},
        LineCase{"nothingAfter", "h_head,\nh_head\nh_neck,  \t\nu_torso ", {}},
        LineCase{"blankInPattern", "h_head ,shader", {}},
        LineCase{"emptyPatternMatchesAll",
                 ",textures/all",
                 {{"h_head", {"textures/all"}},
                  {"h_neck", {"textures/all"}},
                  {"u_torso", {"textures/all"}},
                  {kM31, {"textures/all"}},
                  {kL32, {"textures/all"}}}},
        LineCase{"caseIgnored", "H_HEAD, Textures/Head", {{"h_head", {"textures/head"}}}},
        LineCase{"star", "h_*,x\nu_torso,y", {{"h_head", {"x"}}, {"h_neck", {"x"}}, {"u_torso", {"y"}}}},
        LineCase{"blanksCommentsAndLineEnds",
                 "\r\n\r\n  \t; h_head,no\n\th_neck,  a b \t\r\n;h_head,no\r\r",
                 {{"h_neck", {"a b"}}}},
        LineCase{"directiveMustMatchTheWholeName", "h_head,before\n$file body\nh_neck,after", {{"h_head", {"before"}}}},
        LineCase{"directiveWithExtension", "$file body.md3\nh_neck,after", {{"h_neck", {"after"}}}},
        LineCase{"directiveWithStar", "$file    body*\nh_neck,after", {{"h_neck", {"after"}}}},
        LineCase{"trailingBlankIsPartOfThePattern", "$file body.md3 \nh_neck,after", {}},
        LineCase{"failedDirectiveCutsOffLaterOnes", "$file head*\nh_neck,a\n$file body*\nh_head,b", {}},
        LineCase{"emptyDirectivePasses", "$file\nh_neck,a", {{"h_neck", {"a"}}}},
        LineCase{"bangAloneStops", "$file !\nh_neck,a", {}},
        LineCase{"bangInverts", "$file !head*\nh_neck,a\n$file !body*\nh_head,b", {{"h_neck", {"a"}}}},
        // A directive that passes goes on as a pair line of its own: here the
        // pattern " body*" (its blank belongs to it, so no file name matches
        // and the inverted test passes) is an empty mesh pattern and a shader.
        LineCase{"blankAfterBangBelongsToThePattern",
                 "$file ! body*\nh_neck,a",
                 {{"h_head", {"body*"}},
                  {"h_neck", {"body*", "a"}},
                  {"u_torso", {"body*"}},
                  {kM31, {"body*"}},
                  {kL32, {"body*"}}}},
        LineCase{"passingDirectiveIsALine",
                 "$file *,x",
                 {{"h_head", {"x"}}, {"h_neck", {"x"}}, {"u_torso", {"x"}}, {kM31, {"x"}}, {kL32, {"x"}}}},
        // Field limits: longer fields are refused, never cut.
        LineCase{"meshPatternOf31", kM31 + ",a", {{kM31, {"a"}}}},
        LineCase{"meshPatternOf32IsRefused", kL32 + ",a\n" + kM31 + "n*,b", {}},
        LineCase{"shaderTextOf255", "h_head," + k255, {{"h_head", {k255.substr(0, 63)}}}},
        LineCase{"shaderTextOf256IsRefused", "h_head, " + k255, {}},
        LineCase{"directivePatternOf255", "$file " + k254Pattern + "\nh_neck,a", {{"h_neck", {"a"}}}},
        LineCase{"directivePatternOf256Stops", "$file " + k254Pattern + "z\nh_neck,a", {}}),
    [](const ::testing::TestParamInfo<LineCase>& p) { return std::string(p.param.what); });

TEST_F(SkinsTest, FilesApplyInCaseInsensitiveOrderFromTheModelsFolderOnly) {
    const std::string folder = "models/order";
    dir_->Write(folder + "/body.md3", md3build::Build(Body()));
    dir_->WriteText(folder + "/b.skin", "h_head,from_b\n");
    dir_->WriteText(folder + "/A.skin", "h_head,from_a\n");
    dir_->WriteText(folder + "/c.skin.txt", "h_head,not_a_skin_file\n");
    dir_->WriteText(folder + "/sub/deep.skin", "h_head,from_subfolder\n");
    dir_->WriteText(folder + "/folder.skin/inner.skin", "h_head,inside\n");
    void* h = Load("models\\order\\body", 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(AddedSkins(h), (Added{{"h_head", {"from_a", "from_b"}}}));
    // Found in the registry: no skin file is read again.
    void* again = Load("models\\order\\BODY.md3", 1);
    EXPECT_EQ(AddedSkins(again), (Added{{"h_head", {"from_a", "from_b"}}}));
}

// The folder is found, and "$file" sees the name after the last separator,
// whichever separator the name uses; a bare name lies in the current folder.
TEST_F(SkinsTest, FolderIsFoundWhicheverSeparatorTheNameUses) {
    const struct {
        const char* folder;  // on disk
        const char* name;    // as loaded
    } cases[] = {{"models/fwd", "models/fwd/body"},
                 {"models/back", "models\\back\\body"},
                 {"models/mixed", "models/mixed\\body"},
                 {"", "body"}};
    for (const auto& c : cases) {
        const std::string prefix = c.folder[0] ? std::string(c.folder) + "/" : "";
        dir_->Write(prefix + "body.md3", md3build::Build(Body()));
        dir_->WriteText(prefix + "one.skin", "$file body.md3\nh_head,x\n");
        void* h = Load(c.name, 1);
        ASSERT_NE(h, nullptr) << c.name;
        EXPECT_EQ(AddedSkins(h), (Added{{"h_head", {"x"}}})) << c.name;
    }
    // Without skins asked for, none.
    dir_->Write("models/noskins/body.md3", md3build::Build(Body()));
    dir_->WriteText("models/noskins/one.skin", "h_head,x\n");
    void* plain = Load("models\\noskins\\body", 0);
    EXPECT_EQ(AddedSkins(plain), Added{});
}

// The model's file name is compared whole, not cut at 63 characters.
TEST_F(SkinsTest, LongModelFileNamesAreComparedWhole) {
    const std::string file = std::string(70, 'b') + ".md3";
    void* h = LoadWith({{"a.skin", "$file " + file + "\nh_head,whole\n"},
                        {"b.skin", "$file " + file.substr(0, 63) + "\nh_head,cut\n"},
                        {"c.skin", "$file " + file.substr(0, 63) + "*\nh_head,prefix\n"}},
                       file);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(AddedSkins(h), (Added{{"h_head", {"whole", "prefix"}}}));
}

TEST_F(SkinsTest, OneFolderServesSeveralModels) {
    const std::string folder = "models/shared";
    dir_->Write(folder + "/head.md3", md3build::Build(Body()));
    dir_->Write(folder + "/lower.md3", md3build::Build(Body()));
    dir_->WriteText(folder + "/all.skin", "; every model\n,common\n$file head*\nh_head,for_head\n");
    dir_->WriteText(folder + "/not_head.skin", "$file !head*\nh_neck,not_for_head\n");
    void* head = Load("models\\shared\\head", 1);
    void* lower = Load("models\\shared\\lower", 1);
    ASSERT_NE(head, nullptr);
    ASSERT_NE(lower, nullptr);
    const Added headSkins = AddedSkins(head);
    EXPECT_EQ(headSkins.at("h_head"), (std::vector<std::string>{"common", "for_head"}));
    EXPECT_EQ(headSkins.at("h_neck"), (std::vector<std::string>{"common"}));
    const Added lowerSkins = AddedSkins(lower);
    EXPECT_EQ(lowerSkins.at("h_head"), (std::vector<std::string>{"common"}));
    EXPECT_EQ(lowerSkins.at("h_neck"), (std::vector<std::string>{"common", "not_for_head"}));
}

// Memory that runs out anywhere in the search or the reading of the files:
// the skins that could be applied are, the load itself still succeeds once
// the model is read, and nothing is left behind.
TEST_F(SkinsTest, AllocationFailuresLeaveNothingBehind) {
    const std::map<std::string, std::string> files = {{"a.skin", "h_head,a\n"}, {"b.skin", "h_neck,b\n"}};
    const Added all = {{"h_head", {"a"}}, {"h_neck", {"b"}}};
    bool reachedTheEnd = false;
    for (long k = 0; k < 200 && !reachedTheEnd; ++k) {
        vekMemLeak_FailAfter(k);
        void* h = LoadWith(files);
        vekMemLeak_FailAfter(-1);
        if (!h) continue;
        const Added got = AddedSkins(h);
        reachedTheEnd = got == all;
        for (const auto& [mesh, skins] : got)
            for (const std::string& skin : skins) EXPECT_TRUE(skin == "a" || skin == "b") << k;
        ASSERT_EQ(vekQModel_DestroyModel(&h), 0);
        EXPECT_EQ(LiveBlocksOutsideMissingList(), 0u) << k << "\n" << DescribeLiveBlocks();
    }
    EXPECT_TRUE(reachedTheEnd);
}

}  // namespace

namespace {

// What the console printed while a model loaded.
class ConsoleText {
public:
    ConsoleText() {
        vekConsole_SetOutput([](const char* text, void* self) { static_cast<std::string*>(self)->append(text); },
                             &text_);
    }
    ~ConsoleText() { vekConsole_SetOutput(nullptr, nullptr); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

TEST_F(SkinsTest, OnlyRegularFilesOfBoundedSizeAreRead) {
    // A FIFO among the skin files must not stop the load (a blocking open or
    // read would hang here for ever), and a file over the limit is skipped
    // with a warning on the console, however large it claims to be.
    const std::string folder = "models/odd";
    dir_->Write(folder + "/body.md3", md3build::Build(Body()));
    ASSERT_EQ(::mkfifo((dir_->path() / folder / "a_fifo.skin").c_str(), 0600), 0);
    dir_->WriteText(folder + "/b.skin", "h_head,kept\n");
    std::string large = "h_neck,from_large\n";
    large.resize(1u << 20 | 1, ';');
    dir_->WriteText(folder + "/c_large.skin", large);
    // Just at the limit: still read.
    std::string limit = "u_torso,at_limit\n";
    limit.resize(1u << 20, '\n');
    dir_->WriteText(folder + "/d_limit.skin", limit);
    const fs::path sparse = dir_->path() / folder / "e_sparse.skin";
    dir_->WriteText(folder + "/e_sparse.skin", "h_head,from_sparse\n");
    fs::resize_file(sparse, 3ull << 30);

    ConsoleText console;
    void* h = Load("models\\odd\\body.md3", 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(AddedSkins(h), (Added{{"h_head", {"kept"}}, {"u_torso", {"at_limit"}}}));
    EXPECT_NE(console.text().find("c_large.skin skipped: larger than 1048576 bytes"), std::string::npos)
        << console.text();
    EXPECT_NE(console.text().find("e_sparse.skin skipped"), std::string::npos) << console.text();
}

TEST_F(SkinsTest, ManyLinesAllBecomeSkinsInOrder) {
    // Tens of thousands of lines, all for one mesh: every one is added, in
    // the order of the file (the arrays grow in steps, not one by one).
    constexpr int kLines = 40000;
    std::string text;
    for (int i = 0; i < kLines; ++i) text += "h_head,s" + std::to_string(i) + "\n";
    void* h = LoadWith({{"many.skin", text}});
    ASSERT_NE(h, nullptr);
    const Added added = AddedSkins(h);
    ASSERT_EQ(added.at("h_head").size(), static_cast<size_t>(kLines));
    for (int i : {0, 1, 7, 8, 9, 12345, kLines - 1}) EXPECT_EQ(added.at("h_head")[i], "s" + std::to_string(i));
}

}  // namespace
