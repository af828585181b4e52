// The command-line tool: `zymodel info` run as a program on files made by the
// builder: its text and JSON output, skin files, the pose of --frame with the
// animated tag matrices and the boxes, its exit status and its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "corpus.h"
#include "libtest.h"
#include "md3_independent.h"
#include "md3builder.h"
#include "tool_run.h"
#include "vekQModel.h"

using md3build::Vec3;
using zytest::Quote;
using zytest::ToolRun;

namespace {

constexpr int kSignificantDigits = 9;
constexpr int kMatrixNumbers = 16;
// The library normalises a tag's first axis with a table lookup good to
// about 0.05%; the other rows and the translation are exact.
constexpr double kRotationTolerance = 1e-3;
constexpr double kExactTolerance = 1e-5;

ToolRun RunTool(const zytest::TempDir& cwd, const std::string& args) {
    return zytest::RunToolIn(cwd.path(), cwd.path(), args);
}

// Two surfaces (one with two shader records), three frames, two tags, and
// coordinates whose box needs all nine digits.
md3build::Model Figure() {
    md3build::Model m;
    m.name = "figure";
    md3build::Surface body =
        md3build::MakeBox("body", "models/figure/body", Vec3{-1.1f, -2.3f, 0.0f}, Vec3{1.7f, 2.9f, 3.3f});
    body.shaders.push_back({"models/figure/body_alt", 0});
    md3build::AppendShiftedFrame(body, Vec3{0, 0, 0.5f});
    md3build::AppendShiftedFrame(body, Vec3{0, 0, 1.0f});
    md3build::Surface head =
        md3build::MakeBox("head", "models/figure/head", Vec3{-0.5f, -0.5f, 3.3f}, Vec3{0.5f, 0.5f, 4.1f});
    md3build::AppendShiftedFrame(head, Vec3{0, 0, 0.5f});
    md3build::AppendShiftedFrame(head, Vec3{0, 0, 1.0f});
    m.surfaces = {body, head};
    for (std::size_t f = 0; f < 3; ++f) {
        m.frames.push_back(md3build::BoundsOfFrame(m, f, "frame"));
        md3build::Tag headTag;
        headTag.name = "tag_head";
        headTag.origin = Vec3{0, 0, 3.3f};
        md3build::Tag weaponTag;
        weaponTag.name = "tag_weapon";
        weaponTag.origin = Vec3{0, -2.5f, 2.0f};
        m.tags.push_back({headTag, weaponTag});
    }
    // A scale that leaves the box with digits to spare.
    m.scaleBlock = md3build::ScaleBlock{"IDP4", 0, 1.1f};
    return m;
}

// Tags only: no surfaces, so no box of any kind.
md3build::Model TagsOnly() {
    md3build::Model m;
    m.name = "hand";
    m.frames.resize(2);
    md3build::Tag tag;
    tag.name = "tag_weapon";
    m.tags = {{tag}, {tag}};
    return m;
}

// ---- A model whose tag and surface move from frame to frame -------------------------

constexpr int kSwingFrames = 3;

struct TagKey {
    Vec3 origin;
    std::array<Vec3, 3> axis;
};

// The arm's records: axes neither of unit length nor at right angles, a
// different middle axis in every frame (which the matrix does not read).
const TagKey kArm[kSwingFrames] = {
    {{1.5f, -2.0f, 3.25f}, {Vec3{2.0f, 0.5f, 0.25f}, Vec3{9, 9, 9}, Vec3{0.1f, -0.3f, 1.5f}}},
    {{2.0f, -1.0f, 3.75f}, {Vec3{1.0f, 1.0f, 0.0f}, Vec3{0, 0, 0}, Vec3{0.5f, 0.2f, 2.0f}}},
    {{4.0f, 0.5f, 2.5f}, {Vec3{0.2f, 3.0f, -0.4f}, Vec3{-7, 1, 2}, Vec3{0.0f, -0.5f, 1.0f}}},
};
const TagKey kFixed = {{0.0f, 0.0f, 5.0f}, {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}};

// The hull's corners in frame 0 and its shift in each frame, all in 1/64
// steps, so that the file holds them exactly.
const Vec3 kHullMin{-1.0f, -2.0f, 0.0f};
const Vec3 kHullMax{1.5f, 2.0f, 3.0f};
const Vec3 kHullShift[kSwingFrames] = {{0, 0, 0}, {0.25f, 0.0f, 0.5f}, {0.5f, -0.75f, 1.0f}};

md3build::Model Swing() {
    md3build::Model m;
    m.name = "swing";
    md3build::Surface hull = md3build::MakeBox("hull", "models/swing/hull", kHullMin, kHullMax);
    for (int f = 1; f < kSwingFrames; ++f) md3build::AppendShiftedFrame(hull, kHullShift[f]);
    m.surfaces = {hull};
    for (int f = 0; f < kSwingFrames; ++f) {
        m.frames.push_back(md3build::BoundsOfFrame(m, static_cast<std::size_t>(f), "swing"));
        md3build::Tag arm{"tag_arm", kArm[f].origin, kArm[f].axis};
        md3build::Tag fixed{"tag_fixed", kFixed.origin, kFixed.axis};
        // The library finds tags by name, without regard to case: this one
        // cannot be told from the first.
        md3build::Tag twin{"TAG_ARM", kFixed.origin, kFixed.axis};
        m.tags.push_back({arm, fixed, twin});
    }
    return m;
}

// The pose the float rewind gives: frame a blended toward b by f; a pose
// whose next frame lies past the last one shows the last frame.
struct Pose {
    int a = 0;
    int b = 1;
    double f = 0.0;
};

Pose PoseAt(double frame, int frames) {
    Pose p;
    p.a = static_cast<int>(frame);
    p.b = p.a + 1;
    p.f = frame - p.a;
    if (p.b > frames - 1) p = Pose{frames - 2, frames - 1, 1.0};
    return p;
}

using Matrix = std::array<double, kMatrixNumbers>;
using Vec = std::array<double, 3>;

template <typename V>
Vec Lerp(const V& a, const V& b, double f) {
    return {(1 - f) * a.x + f * b.x, (1 - f) * a.y + f * b.y, (1 - f) * a.z + f * b.z};
}

Vec Unit(const Vec& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

Vec Cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// From the format: the records of the pose's two frames blended, then read
// with the second and third components exchanged (file axes to drawing axes):
// X the first axis made unit, Z at right angles to X and the third axis, Y
// completing the frame, the origin in the fourth row.
template <typename Record>
Matrix BlendedTagMatrix(const Record& ka, const Record& kb, double f) {
    const Vec o = Lerp(ka.origin, kb.origin, f);
    const Vec a0 = Lerp(ka.axis[0], kb.axis[0], f);
    const Vec a2 = Lerp(ka.axis[2], kb.axis[2], f);
    const Vec x = Unit({a0[0], a0[2], a0[1]});
    const Vec third = Unit({a2[0], a2[2], a2[1]});
    const Vec z = Unit(Cross(x, third));
    const Vec y = Unit(Cross(z, x));
    return {x[0], x[1], x[2], 0, y[0], y[1], y[2], 0, z[0], z[1], z[2], 0, o[0], o[2], o[1], 1};
}

Matrix TagMatrix(const TagKey* keys, const Pose& p) {
    return BlendedTagMatrix(keys[p.a], keys[p.b], p.f);
}

// The hull's box in the pose, in the file's axes: the corners move with the
// blended shift (every vertex of a frame moves alike).
std::pair<Vec, Vec> PosedHullBox(const Pose& p) {
    const Vec shift = Lerp(kHullShift[p.a], kHullShift[p.b], p.f);
    return {Vec{kHullMin.x + shift[0], kHullMin.y + shift[1], kHullMin.z + shift[2]},
            Vec{kHullMax.x + shift[0], kHullMax.y + shift[1], kHullMax.z + shift[2]}};
}

// ---- The library's own answers, to compare the tool's digits with bit for bit -----

struct LibraryBox {
    D3DXVECTOR3 min{}, max{};
};

struct LibraryView {
    std::optional<LibraryBox> box, instBox, posedBox;
    std::vector<D3DXMATRIX> tagMatrices;  // by index; every tag of these files has one
};

std::optional<LibraryBox> AskBox(long (*query)(void*, void*, void*), void* h) {
    LibraryBox b;
    b.min.x = NAN;
    query(h, &b.min, &b.max);
    if (std::isnan(b.min.x)) return std::nullopt;
    return b;
}

LibraryView ViewOf(const std::string& path) {
    LibraryView view;
    EXPECT_EQ(vekQModel_Initialize(), 0);
    std::string name = path;
    void* h = nullptr;
    if (vekQModel_LoadModel(name.data(), &h, 0, 0) == 0) {
        view.box = AskBox(vekQModel_GetModelBox, h);
        view.instBox = AskBox(vekQModel_GetInstBox, h);
        view.posedBox = AskBox(vekQModel_GetInstBoxI, h);
        int tags = 0;
        vekQModel_GetNumTags(h, &tags);
        for (int t = 0; t < tags; ++t) {
            char tagName[256] = {};
            D3DXMATRIX m{};
            vekQModel_GetTagName(h, t, tagName);
            EXPECT_EQ(vekQModel_GetTagAnimated(h, tagName, &m), 0) << tagName;
            view.tagMatrices.push_back(m);
        }
        vekQModel_DestroyModel(&h);
    }
    vekQModel_Finalize();
    return view;
}

std::string Text(const LibraryBox& b) {
    char text[256];
    std::snprintf(text, sizeof text, "min %.9g %.9g %.9g max %.9g %.9g %.9g", b.min.x, b.min.y, b.min.z, b.max.x,
                  b.max.y, b.max.z);
    return text;
}

std::string Text(const D3DXMATRIX& m) {
    std::string text;
    for (int row = 0; row < 4; ++row) {
        char line[160];
        std::snprintf(line, sizeof line, "    %.9g %.9g %.9g %.9g\n", m.m[row][0], m.m[row][1], m.m[row][2],
                      m.m[row][3]);
        text += line;
    }
    return text;
}

std::vector<float> Floats(const nlohmann::json& array) {
    std::vector<float> values;
    for (const auto& v : array) values.push_back(v.get<float>());
    return values;
}

std::vector<float> Floats(const D3DXMATRIX& m) {
    return std::vector<float>(&m.m[0][0], &m.m[0][0] + kMatrixNumbers);
}

std::vector<float> Floats(const D3DXVECTOR3& v) {
    return {v.x, v.y, v.z};
}

class ToolInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(zytest::ToolPath())) GTEST_SKIP() << "tool not built: " << zytest::ToolPath();
        dir_.Write("models/figure/figure.md3", md3build::Build(Figure()));
        dir_.Write("models/hand/hand.md3", md3build::Build(TagsOnly()));
        dir_.Write("models/swing/swing.md3", md3build::Build(Swing()));
    }

    std::string Full(const std::string& relative) const { return (dir_.path() / relative).string(); }

    zytest::TempDir dir_;
};

TEST_F(ToolInfoTest, JsonListsEveryFileAndReportsTheMissingOne) {
    const ToolRun r = RunTool(dir_, "info models/figure/figure.md3 models/nothing/here.md3 models/hand/hand --json");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("zymodel: cannot load models/nothing/here.md3: no such file\n"), std::string::npos) << r.err;

    const nlohmann::json all = nlohmann::json::parse(r.out);
    ASSERT_TRUE(all.is_array());
    ASSERT_EQ(all.size(), 3u);

    const nlohmann::json& figure = all[0];
    EXPECT_EQ(figure["path"], "models/figure/figure.md3");
    EXPECT_TRUE(figure["error"].is_null());
    EXPECT_EQ(figure["frames"], 3);
    ASSERT_EQ(figure["meshes"].size(), 2u);
    const nlohmann::json& body = figure["meshes"][0];
    EXPECT_EQ(body["name"], "body");
    EXPECT_EQ(body["frames"], 3);
    EXPECT_EQ(body["vertices"], 24);
    EXPECT_EQ(body["triangles"], 12);
    EXPECT_EQ(body["skins"], nlohmann::json({"models/figure/body", "models/figure/body_alt"}));
    EXPECT_EQ(figure["meshes"][1]["name"], "head");
    EXPECT_EQ(figure["meshes"][1]["skins"], nlohmann::json({"models/figure/head"}));
    EXPECT_EQ(figure["vertices"], 48);
    EXPECT_EQ(figure["triangles"], 24);

    // The digits read back to the library's own floats, bit for bit.
    const LibraryView view = ViewOf(Full("models/figure/figure.md3"));
    ASSERT_TRUE(view.box && view.instBox && view.posedBox);
    ASSERT_EQ(view.tagMatrices.size(), 2u);
    const char* const tagNames[] = {"tag_head", "tag_weapon"};
    ASSERT_EQ(figure["tags"].size(), 2u);
    for (std::size_t t = 0; t < 2; ++t) {
        EXPECT_EQ(figure["tags"][t]["name"], tagNames[t]);
        EXPECT_EQ(Floats(figure["tags"][t]["matrix"]), Floats(view.tagMatrices[t])) << tagNames[t];
    }
    const std::pair<const char*, const LibraryBox*> boxes[] = {
        {"box", &*view.box}, {"instBox", &*view.instBox}, {"posedBox", &*view.posedBox}};
    for (const auto& [key, box] : boxes) {
        ASSERT_TRUE(figure[key].is_object()) << key;
        EXPECT_EQ(Floats(figure[key]["min"]), Floats(box->min)) << key;
        EXPECT_EQ(Floats(figure[key]["max"]), Floats(box->max)) << key;
    }
    // The scale block stretched the stored box: 2.9 * 1.1 on the y axis.
    EXPECT_NEAR(view.box->max.y, 2.9f * 1.1f, 0.02f);

    const nlohmann::json& missing = all[1];
    EXPECT_EQ(missing["path"], "models/nothing/here.md3");
    EXPECT_EQ(missing["error"], "cannot load models/nothing/here.md3: no such file");
    for (const char* key : {"tags", "meshes", "box", "instBox", "posedBox"}) EXPECT_TRUE(missing[key].is_null()) << key;

    // Found without its extension; a model without surfaces has no box, but
    // its tag still has a matrix: the identity at the origin (X through the
    // fast normalisation).
    const nlohmann::json& hand = all[2];
    EXPECT_TRUE(hand["error"].is_null());
    EXPECT_EQ(hand["frames"], 2);
    ASSERT_EQ(hand["tags"].size(), 1u);
    EXPECT_EQ(hand["tags"][0]["name"], "tag_weapon");
    const std::vector<float> identity = Floats(hand["tags"][0]["matrix"]);
    ASSERT_EQ(identity.size(), static_cast<std::size_t>(kMatrixNumbers));
    for (int i = 0; i < kMatrixNumbers; ++i) EXPECT_NEAR(identity[i], i % 5 == 0 ? 1.0 : 0.0, kRotationTolerance) << i;
    EXPECT_EQ(hand["meshes"], nlohmann::json::array());
    EXPECT_EQ(hand["vertices"], 0);
    for (const char* key : {"box", "instBox", "posedBox"}) EXPECT_TRUE(hand[key].is_null()) << key;

    // No number carries more than nine significant digits.
    const std::regex number(R"((-?)([0-9]+)\.([0-9]+))");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), number); it != std::sregex_iterator(); ++it) {
        std::string digits = (*it)[2].str() + (*it)[3].str();
        digits.erase(0, digits.find_first_not_of('0'));
        EXPECT_LE(digits.size(), static_cast<std::size_t>(kSignificantDigits)) << it->str();
    }
}

TEST_F(ToolInfoTest, TextShowsTheModelWithItsSkinFilesTagMatricesAndBoxes) {
    dir_.WriteText("models/figure/figure_red.skin", "body,models/figure/body_red\n");
    // The one image there: each skin is reported with what the shader library finds for it.
    dir_.WriteText("models/figure/Body_Red.TGA", "not decoded here");
    const ToolRun r = RunTool(dir_, "info --skins models/figure/figure.md3 models/hand/hand.md3");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const LibraryView figure = ViewOf(Full("models/figure/figure.md3"));
    const LibraryView hand = ViewOf(Full("models/hand/hand.md3"));
    ASSERT_TRUE(figure.box && figure.instBox && figure.posedBox);
    ASSERT_EQ(figure.tagMatrices.size(), 2u);
    ASSERT_EQ(hand.tagMatrices.size(), 1u);
    // These tags are not turned: the origin is the fourth row, no angle.
    const std::string unturned = "    angles: yaw 0 pitch 0 roll 0 (degrees)\n";
    const std::string expected =
        "file: models/figure/figure.md3\n"
        "format: IDP3 version 15, IDP4 scale 1.10000002\n"
        "frames: 3\n"
        "tags: 2\n"
        "  tag 0: tag_head\n" +
        Text(figure.tagMatrices[0]) + "    origin: 0 3.29999995 0\n" + unturned + "  tag 1: tag_weapon\n" +
        Text(figure.tagMatrices[1]) + "    origin: 0 2 -2.5\n" + unturned +
        "meshes: 2\n"
        "  mesh 0: body (frames 3, vertices 24, triangles 12, skins 3)\n"
        "    skin 0: models/figure/body\n"
        "    skin 1: models/figure/body_alt\n"
        "    skin 2: models/figure/body_red\n"
        "  mesh 1: head (frames 3, vertices 24, triangles 12, skins 1)\n"
        "    skin 0: models/figure/head\n"
        "vertices: 48\n"
        "triangles: 24\n"
        "box (file axes): " +
        Text(*figure.box) + "\ninstance box (file axes): " + Text(*figure.instBox) +
        "\nposed box (drawing axes): " + Text(*figure.posedBox) +
        "\n"
        "textures: 4\n"
        "  body: models/figure/body -> missing\n"
        "  body: models/figure/body_alt -> missing\n"
        "  body: models/figure/body_red -> models/figure/Body_Red.TGA (" +
        Full("models/figure/") +
        ")\n"
        "  head: models/figure/head -> missing\n"
        "\n"
        "file: models/hand/hand.md3\n"
        "format: IDP3 version 15\n"
        "frames: 2\n"
        "tags: 1\n"
        "  tag 0: tag_weapon\n" +
        Text(hand.tagMatrices[0]) + "    origin: 0 0 0\n" + unturned +
        "meshes: 0\n"
        "vertices: 0\n"
        "triangles: 0\n"
        "box (file axes): none\n"
        "instance box (file axes): none\n"
        "posed box (drawing axes): none\n";
    EXPECT_EQ(r.out, expected);
}

// --skins reads the "*.skin" files of the model's own folder, for every way of
// naming the file; without it only the file's own shader records remain.
TEST_F(ToolInfoTest, SkinsComeFromTheModelsOwnFolderOnlyAndOnlyWhenAsked) {
    dir_.WriteText("models/figure/figure_red.skin", "body,models/figure/body_red\n");
    // Neither a subfolder nor the folder above belongs to the model.
    dir_.WriteText("models/figure/old/figure_old.skin", "body,models/figure/body_old\n");
    dir_.WriteText("models/all.skin", "body,models/body_all\n");
    const nlohmann::json own = {"models/figure/body", "models/figure/body_alt", "models/figure/body_red"};
    const nlohmann::json bare = {"models/figure/body", "models/figure/body_alt"};

    const std::filesystem::path folder = dir_.path() / "models/figure";
    struct Case {
        std::filesystem::path cwd;
        std::string args;
        nlohmann::json skins;
    };
    const Case cases[] = {
        {dir_.path(), "info --json --skins models/figure/figure.md3", own},
        {dir_.path(), "info --json --skins models/figure/figure", own},
        {dir_.path(), "info --json --skins " + Quote(Full("models/figure/figure.md3")), own},
        {folder, "info --json --skins figure.md3", own},  // a bare name: the current folder
        {folder, "info --json --skins figure", own},
        {dir_.path(), "info --json models/figure/figure.md3", bare},
        {folder, "info --json figure", bare},
    };
    for (const Case& c : cases) {
        const ToolRun r = zytest::RunToolIn(c.cwd, dir_.path(), c.args);
        ASSERT_EQ(r.status, 0) << c.args << "\n" << r.err;
        const nlohmann::json all = nlohmann::json::parse(r.out);
        EXPECT_EQ(all[0]["meshes"][0]["skins"], c.skins) << c.args;
        EXPECT_EQ(all[0]["meshes"][1]["skins"], nlohmann::json({"models/figure/head"})) << c.args;
    }
}

// The pose of --frame, checked against a computation from the file's records:
// the animated matrix of each tag and the posed box; the stored boxes stay.
TEST_F(ToolInfoTest, FramePosesTheTagsAndThePosedBox) {
    struct Case {
        std::string option;
        double frame;
    };
    const Case cases[] = {
        {"", 0.0},  // frame 0 without the option
        {"--frame 0", 0.0},
        {"--frame 1", 1.0},
        {"--frame 0.5", 0.5},    // frames 0 and 1, half each
        {"--frame 1.25", 1.25},  // frames 1 and 2
        {"--frame 2", 2.0},      // the last frame: its next one is past the end
        {"--frame 7.5", 7.5},    // far past the end: the last frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const ToolRun r = RunTool(dir_, "info --json " + c.option + " models/swing/swing.md3");
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json swing = nlohmann::json::parse(r.out)[0];
        EXPECT_EQ(swing["frames"], kSwingFrames);
        const Pose pose = PoseAt(c.frame, kSwingFrames);

        ASSERT_EQ(swing["tags"].size(), 3u);
        EXPECT_EQ(swing["tags"][0]["name"], "tag_arm");
        EXPECT_EQ(swing["tags"][1]["name"], "tag_fixed");
        // The twin's name finds the arm: no matrix is shown for it.
        EXPECT_EQ(swing["tags"][2]["name"], "TAG_ARM");
        EXPECT_TRUE(swing["tags"][2]["matrix"].is_null());

        const TagKey fixedKeys[kSwingFrames] = {kFixed, kFixed, kFixed};
        const std::pair<std::size_t, Matrix> expected[] = {{0, TagMatrix(kArm, pose)}, {1, TagMatrix(fixedKeys, pose)}};
        for (const auto& [tag, matrix] : expected) {
            const std::vector<float> got = Floats(swing["tags"][tag]["matrix"]);
            ASSERT_EQ(got.size(), static_cast<std::size_t>(kMatrixNumbers)) << "tag " << tag;
            for (int i = 0; i < kMatrixNumbers; ++i) {
                const double tolerance = i < 12 ? kRotationTolerance : kExactTolerance;
                EXPECT_NEAR(got[i], matrix[i], tolerance) << "tag " << tag << " number " << i;
            }
        }

        const auto [posedMin, posedMax] = PosedHullBox(pose);
        const auto [storedMin, storedMax] = PosedHullBox(Pose{0, 1, 0.0});
        const std::pair<const char*, std::pair<Vec, Vec>> boxes[] = {
            {"box", {storedMin, storedMax}}, {"instBox", {storedMin, storedMax}}, {"posedBox", {posedMin, posedMax}}};
        for (const auto& [key, box] : boxes) {
            ASSERT_TRUE(swing[key].is_object()) << key;
            const std::vector<float> min = Floats(swing[key]["min"]);
            const std::vector<float> max = Floats(swing[key]["max"]);
            // The posed box is in the drawing axes: its y is the file's z.
            const bool drawing = std::string(key) == "posedBox";
            EXPECT_EQ(swing[key]["axes"], drawing ? "drawing" : "file") << key;
            for (int k = 0; k < 3; ++k) {
                const int from = drawing && k > 0 ? 3 - k : k;
                EXPECT_NEAR(min[k], box.first[from], kExactTolerance) << key << " min " << k;
                EXPECT_NEAR(max[k], box.second[from], kExactTolerance) << key << " max " << k;
            }
        }
    }

    // The text shows the same: the twin without a matrix.
    const ToolRun text = RunTool(dir_, "info --frame 1.25 models/swing/swing.md3");
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("  tag 2: TAG_ARM\n    matrix: none (the name of tag 0)\n"), std::string::npos) << text.out;
}

TEST_F(ToolInfoTest, AbsolutePathsLoadAndAFailedFileStillLeavesTheOthers) {
    const std::string figure = Full("models/figure/figure.md3");
    dir_.WriteText("models/broken.md3", "IDP3 but nothing else");
    const ToolRun r = RunTool(dir_, "info " + Quote(figure) + " models/broken.md3");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "zymodel: cannot load models/broken.md3: TRUNCATED: the header needs 108 bytes, the file has 21\n");
    EXPECT_EQ(r.out.rfind("file: " + figure + "\n", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("broken"), std::string::npos) << r.out;
}

TEST_F(ToolInfoTest, UsageAndBadCommandLines) {
    const ToolRun help = RunTool(dir_, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("info"), std::string::npos) << help.out;
    const ToolRun infoHelp = RunTool(dir_, "info --help");
    EXPECT_EQ(infoHelp.status, 0);
    for (const char* option : {"--json", "--skins", "--frame"})
        EXPECT_NE(infoHelp.out.find(option), std::string::npos) << option << "\n" << infoHelp.out;

    // Usage errors: nothing loaded, nothing on standard output.
    const char* const bad[] = {
        "",                                         // no subcommand
        "info",                                     // no file
        "info --frame models/swing/swing.md3",      // no frame number
        "info --frame abc models/swing/swing.md3",  // not a number
        "info --frame -1 models/swing/swing.md3",   // before the first frame
        "info --frame nan models/swing/swing.md3",  // no number at all
        "info --no-skins models/swing/swing.md3",   // skins are off unless asked for
    };
    for (const char* args : bad) {
        const ToolRun r = RunTool(dir_, args);
        EXPECT_NE(r.status, 0) << args;
        EXPECT_EQ(r.out.find("file:"), std::string::npos) << args << "\n" << r.out;
        EXPECT_NE(r.err, "") << args;
    }
}

// ---- The real corpus ------------------------------------------------------------------

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The skins the "*.skin" files of a folder add to a mesh, read from the skin
// file rules: files in the order of their names (case ignored), the text
// lower-cased, lines split at line breaks, leading blanks skipped, ';'
// comments, the pair split at the first ',' (else the first space), the
// shader trimmed; a pattern is the mesh's whole name, or with a '*' the
// start of it. Nothing when a file holds a "$file" line (those gates are
// checked by the library's own tests).
std::optional<std::vector<std::string>> SkinFileSkins(const std::string& folder, const std::string& mesh) {
    std::vector<std::string> files;
    for (const std::string& file : zytest::CorpusFiles((folder + "/*.skin").c_str()))
        if (file.find('/', folder.size() + 1) == std::string::npos) files.push_back(file);
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return Lower(a) < Lower(b); });
    std::vector<std::string> skins;
    const std::string blanks = " \t\v\f";
    for (const auto& file : files) {
        const std::vector<uint8_t> bytes = zytest::ReadGameFile(file);
        std::istringstream text(Lower(std::string(bytes.begin(), bytes.end())));
        std::string line;
        while (std::getline(text, line)) {
            line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
            const std::size_t start = line.find_first_not_of(blanks);
            if (start == std::string::npos) continue;
            line.erase(0, start);
            if (line.rfind("$file", 0) == 0) return std::nullopt;
            if (line[0] == ';') continue;
            std::size_t separator = line.find(',');
            if (separator == std::string::npos) separator = line.find(' ');
            if (separator == std::string::npos) continue;
            const std::string pattern = line.substr(0, separator);
            std::string shader = line.substr(separator + 1);
            shader.erase(0, std::min(shader.size(), shader.find_first_not_of(blanks)));
            shader.erase(shader.find_last_not_of(blanks) + 1);
            if (shader.empty()) continue;
            const std::size_t star = pattern.find('*');
            const bool match =
                star == std::string::npos ? pattern == Lower(mesh) : Lower(mesh).rfind(pattern.substr(0, star), 0) == 0;
            if (match) skins.push_back(shader);
        }
    }
    return skins;
}

// Every part of every corpus player at once, posed with --frame and its skin
// files applied: the skins follow the skin files, the tag matrices and the
// posed box follow the records and vertices of the file as a second reader
// sees them.
TEST_F(ToolInfoTest, CorpusPlayersPosedWithTheirSkins) {
    ZYTEST_NEED_CORPUS();
    zytest::CorpusSearchPath search;
    ASSERT_TRUE(search.ok()) << zytest::CorpusDescription();
    constexpr double kFrame = 3.5;
    std::vector<std::string> files;
    const std::string players = "models/players/";
    for (const std::string& file : zytest::CorpusModels()) {
        const std::size_t slash = file.rfind('/');
        const std::string part = Lower(file.substr(slash + 1));
        if (Lower(file.substr(0, players.size())) == players && file.find('/', players.size()) == slash &&
            (part == "lower.md3" || part == "upper.md3" || part == "head.md3"))
            files.push_back(file);
    }
    ASSERT_FALSE(files.empty());
    std::sort(files.begin(), files.end());
    std::string args = "info " + zytest::CorpusGameArgs() + " --json --skins --frame 3.5";
    for (const std::string& file : files) args += " " + Quote(file);
    const ToolRun r = zytest::RunToolIn(dir_.path(), dir_.path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json all = nlohmann::json::parse(r.out);
    ASSERT_EQ(all.size(), files.size());

    std::size_t checkedTags = 0;
    std::size_t checkedBoxes = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const nlohmann::json& j = all[i];
        std::string error;
        const std::optional<md3indep::Model> model = md3indep::Read(zytest::ReadGameFile(files[i]), &error);
        ASSERT_TRUE(model) << error;
        ASSERT_EQ(j["frames"], model->frameCount);

        // Skins: the file's own shader records, then what the skin files add.
        ASSERT_EQ(j["meshes"].size(), model->meshes.size());
        for (std::size_t m = 0; m < model->meshes.size(); ++m) {
            const md3indep::Mesh& mesh = model->meshes[m];
            // A mesh without vertices gets no shaders at all from the library.
            if (!mesh.HasGeometry()) continue;
            const auto added = SkinFileSkins(files[i].substr(0, files[i].rfind('/')), mesh.name);
            if (!added) continue;
            std::vector<std::string> expected;
            for (const std::string& shader : mesh.shaders) expected.push_back(shader);
            expected.insert(expected.end(), added->begin(), added->end());
            EXPECT_EQ(j["meshes"][m]["skins"].get<std::vector<std::string>>(), expected) << mesh.name;
        }

        // Tags: the pose's two records blended (frame 0 alone for one frame).
        const Pose pose = model->frameCount < 2 ? Pose{0, 0, 0.0} : PoseAt(kFrame, model->frameCount);
        const std::vector<std::string> names = model->TagNames();
        ASSERT_EQ(j["tags"].size(), names.size());
        for (std::size_t t = 0; t < names.size(); ++t) {
            EXPECT_EQ(j["tags"][t]["name"], names[t]);
            const Matrix expected = BlendedTagMatrix(model->TagAt(pose.a, static_cast<int>(t)),
                                                     model->TagAt(pose.b, static_cast<int>(t)), pose.f);
            const std::vector<float> got = Floats(j["tags"][t]["matrix"]);
            ASSERT_EQ(got.size(), static_cast<std::size_t>(kMatrixNumbers)) << names[t];
            for (int k = 0; k < kMatrixNumbers; ++k) {
                const double tolerance = k < 12 ? kRotationTolerance : kExactTolerance * 100;
                EXPECT_NEAR(got[k], expected[k], tolerance) << names[t] << " number " << k;
            }
            ++checkedTags;
        }

        // The posed box: the blended vertices of every mesh in 1/64 units (a
        // mesh of one frame: its frame 0 as stored), in the file's axes.
        Vec lo{1e38, 1e38, 1e38}, hi{-1e38, -1e38, -1e38};
        bool any = false;
        for (std::size_t m = 0; m < model->meshes.size(); ++m) {
            const md3indep::Mesh& mesh = model->meshes[m];
            if (!mesh.HasGeometry()) continue;
            const Pose mp = mesh.frameCount < 2 ? Pose{0, 0, 0.0} : PoseAt(kFrame, mesh.frameCount);
            for (int v = 0; v < mesh.vertexCount; ++v) {
                Vec p;
                if (mesh.frameCount < 2) {
                    const md3indep::Vec3 q = model->Position(static_cast<int>(m), 0, v);
                    p = {q.x, q.y, q.z};
                } else {
                    const md3indep::Vertex& a = mesh.At(mp.a, v);
                    const md3indep::Vertex& b = mesh.At(mp.b, v);
                    p = {((1 - mp.f) * a.x + mp.f * b.x) / 64, ((1 - mp.f) * a.y + mp.f * b.y) / 64,
                         ((1 - mp.f) * a.z + mp.f * b.z) / 64};
                }
                for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
                any = true;
            }
        }
        if (!any) {
            EXPECT_TRUE(j["posedBox"].is_null());
            continue;
        }
        ASSERT_TRUE(j["posedBox"].is_object());
        EXPECT_EQ(j["instBox"], j["box"]);  // nothing hangs on the tags
        const std::vector<float> min = Floats(j["posedBox"]["min"]);
        const std::vector<float> max = Floats(j["posedBox"]["max"]);
        // In the drawing axes: box y = file z, box z = file y.
        for (int k = 0; k < 3; ++k) {
            const int from = k > 0 ? 3 - k : k;
            EXPECT_NEAR(min[k], lo[from], 1e-4) << "min " << k;
            EXPECT_NEAR(max[k], hi[from], 1e-4) << "max " << k;
        }
        ++checkedBoxes;
    }
    EXPECT_GT(checkedTags, 0u);
    EXPECT_GT(checkedBoxes, 0u);
}

}  // namespace
