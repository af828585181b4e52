// The command-line tool's editing commands run as a program: `zymodel edit`
// writes what the library's own operations make of the model, in the order
// given; bad arguments and refused operations give one line on standard
// error and write nothing; `zymodel analyze` prints the console lines;
// `zymodel backup` makes the dated copy under the base folder.
#include <gtest/gtest.h>

#include <functional>

#include "edit_support.h"
#include "libtest.h"
#include "md3_independent.h"
#include "md3builder.h"
#include "tool_run.h"
#include "vekQModel.h"

using namespace zytest;
namespace fs = std::filesystem;

namespace {

// Pi / 180 as a float, for example 90 * 0.017453292 = 1.5708. The rotate case is compared byte for
// byte, so a factor rounded differently could already change the saved coordinates.
constexpr float kRadiansPerDegree = 0.017453292f;

// Three frames of two boxes with the same shader (so that they merge once
// static) and a third box of its own shader.
md3build::Model Subject() {
    md3build::Model m = AnimatedBoxes(3);
    m.surfaces[1].shaders = m.surfaces[0].shaders;
    return m;
}

// The same surfaces with a single frame, used by the optimize case: meshes can merge by shader
// only when the model is static.
md3build::Model StaticSubject() {
    md3build::Model m = AnimatedBoxes(1);
    m.surfaces[1].shaders = m.surfaces[0].shaders;
    return m;
}

// A last line without its line feed still counts, so "a\nb" gives 2, "a\n" gives 1 and "" gives 0.
// A check for exactly 1 therefore fails on a silent tool as well as on a chatty one.
int CountLines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n + (!text.empty() && text.back() != '\n');
}

class ToolEditTest : public LibraryTest {
protected:
    // Relative names in `args` resolve against the test's own folder, the one the tests write
    // their models to.
    ToolRun Run(const std::string& args) { return RunToolIn(dir_->path(), dir_->path(), args); }

    // What the library itself makes of `model` with `edit`, as saved bytes.
    std::vector<uint8_t> Expected(const md3build::Model& model, const std::function<void(void*)>& edit) {
        // The counter gives every call in a test its own file name, so a second expected model
        // does not land on the first one's file.
        const std::string name = "models/expected" + std::to_string(counter_++) + ".md3";
        void* h = LoadBytes(name, md3build::Build(model));
        // The ASSERT macros return without a value and cannot be used in a function that returns
        // bytes, hence a plain check and an explicit return. The empty result then fails the
        // caller's comparison too.
        EXPECT_NE(h, nullptr);
        if (!h) return {};
        edit(h);
        // Taken while the handle is still alive; the destroy call after it ends the model's life.
        std::vector<uint8_t> bytes = SavedBytes(h, dir_->path());
        vekQModel_DestroyModel(&h);
        return bytes;
    }
    int counter_ = 0;
};

// One edit told twice: `args` for the tool and `edit` for the library calls that must give the
// same bytes. `staticModel` picks the one-frame subject.
struct EditCase {
    const char* label;
    bool staticModel;
    std::string args;
    std::function<void(void*)> edit;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EditCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const EditCase& c, std::ostream* out) {
    *out << c.label;
}

D3DXMATRIX Translation(float x, float y, float z) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

D3DXMATRIX Scaling(float x, float y, float z) {
    D3DXMATRIX m;
    D3DXMatrixScaling(&m, x, y, z);
    return m;
}

// The matrix comes by value so that callers can pass a temporary and the library still gets an
// address. A failed ASSERT leaves only this function; a caller with a second transform goes on to
// it.
void Transform(void* h, D3DXMATRIX m) {
    ASSERT_EQ(vekQModel_Transform(h, &m), 0);
}

class ToolEditCaseTest : public ToolEditTest, public ::testing::WithParamInterface<EditCase> {};

// The same model goes through the tool in a process of its own and through the library in this
// one, and the two files must agree in every byte. That makes the order of operations and the
// float rounding part of what is tested.
TEST_P(ToolEditCaseTest, WritesWhatTheLibraryMakesOfTheModel) {
    const EditCase& c = GetParam();
    const md3build::Model model = c.staticModel ? StaticSubject() : Subject();
    dir_->Write("in.md3", md3build::Build(model));
    const ToolRun r = Run("edit in.md3 -o out.md3 " + c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadBytes(dir_->path() / "out.md3"), Expected(model, c.edit));
    // The result loads back.
    void* h = Load("out.md3");
    EXPECT_NE(h, nullptr);
}

// The labels become test names, so they must be unique and hold only letters, digits and
// underscores. Success is 0 for transform, compress and resample, but 1 for the optimize call.
INSTANTIATE_TEST_SUITE_P(
    Operations, ToolEditCaseTest,
    ::testing::Values(
        EditCase{"normals", false, "--recompute-normals", [](void* h) { vekQModel_RecomputeNormals(h); }},
        // Y of --translate moves the third stored coordinate: the drawing axes.
        EditCase{"translate", false, "--translate 0,1,0.5", [](void* h) { Transform(h, Translation(0, 1, 0.5f)); }},
        EditCase{"transformRowByRow", false, "--transform '1 0 0 0, 0 1 0 0, 0 0 1 0, 3 1 0.5 1'",
                 [](void* h) { Transform(h, Translation(3, 1, 0.5f)); }},
        EditCase{"scaleOne", false, "--scale 2", [](void* h) { Transform(h, Scaling(2, 2, 2)); }},
        EditCase{"scaleThree", false, "--scale=1,2,-1", [](void* h) { Transform(h, Scaling(1, 2, -1)); }},
        EditCase{"rotate", false, "--rotate 90,10,-5",
                 [](void* h) {
                     // The three values are yaw, pitch and roll in degrees: 90 about the first, 10
                     // and -5 for the others.
                     D3DXMATRIX m;
                     D3DXMatrixRotationYawPitchRoll(&m, 90 * kRadiansPerDegree, 10 * kRadiansPerDegree,
                                                    -5 * kRadiansPerDegree);
                     Transform(h, m);
                 }},
        // In the order given: scaled after the move, and the other way round.
        EditCase{"moveThenScale", false, "--translate 1,0,0 --scale 2",
                 [](void* h) {
                     // A point at x = 1 ends at (1 + 1) * 2 = 4 here, but at 1 * 2 + 1 = 3 in the
                     // next case, so swapped steps cannot pass unnoticed.
                     Transform(h, Translation(1, 0, 0));
                     Transform(h, Scaling(2, 2, 2));
                 }},
        EditCase{"scaleThenMove", false, "--scale 2 --translate 1,0,0",
                 [](void* h) {
                     Transform(h, Scaling(2, 2, 2));
                     Transform(h, Translation(1, 0, 0));
                 }},
        // A set: order and repeats do not matter.
        EditCase{"keepFrames", false, "--keep-frames 2,0,0-0",
                 [](void* h) {
                     // One flag per frame, not a list of indices: frames 0 and 2 of the three
                     // stay, frame 1 goes.
                     int keep[] = {1, 0, 1};
                     ASSERT_EQ(vekQModel_Compress(h, keep, 3), 0);
                 }},
        EditCase{"resample", false, "--resample 0:3:2", [](void* h) { ASSERT_EQ(vekQModel_Resample(h, 0, 3, 2), 0); }},
        EditCase{"optimize", true, "--optimize", [](void* h) { ASSERT_EQ(vekQModel_OptimizeModel(h), 1); }}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(ToolEditTest, WithoutAnOutputTheModelIsWrittenOverItsFile) {
    const md3build::Model model = Subject();
    const std::vector<uint8_t> original = md3build::Build(model);
    dir_->Write("models/self.md3", original);
    // The name is given without its extension; the tool finds models/self.md3 and reports it by
    // that full name.
    const ToolRun r = Run("edit models/self --scale 2");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> scaled = Expected(model, [](void* h) { Transform(h, Scaling(2, 2, 2)); });
    EXPECT_EQ(ReadBytes(dir_->path() / "models/self.md3"), scaled);
    // The old file went first into the dated backup beside it, which the
    // message names.
    std::vector<fs::path> backups;
    // The folder name carries a date, so only its start is matched: rfind with position 0 is a
    // prefix test. Files directly in models, such as the model itself, do not count.
    for (const auto& e : fs::recursive_directory_iterator(dir_->path() / "models"))
        if (e.path().parent_path().filename().string().rfind("backup_", 0) == 0) backups.push_back(e.path());
    ASSERT_EQ(backups.size(), 1u);
    // Equal to the bytes from before the edit, which shows the copy was made before the file was
    // overwritten.
    EXPECT_EQ(ReadBytes(backups[0]), original);
    EXPECT_EQ(r.out, "wrote models/self.md3: 3 frames (scale 2); the old file is in " +
                         fs::relative(backups[0], dir_->path()).string() + "\n");
    // A bare name in the current folder is backed up beside it too; with
    // --no-backup nothing is.
    dir_->Write("bare.md3", original);
    const ToolRun bare = Run("edit bare.md3 --translate 1,0,0 --recompute-normals");
    ASSERT_EQ(bare.status, 0) << bare.err;
    EXPECT_NE(bare.out.find("(translate 1,0,0, normals recomputed); the old file is in backup_"), std::string::npos)
        << bare.out;
    const ToolRun none = Run("edit models/self.md3 --no-backup --scale 0.5");
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "wrote models/self.md3: 3 frames (scale 0.5)\n");
    // Emptied before the second scan, or the first backup would be counted twice. One entry must
    // remain, the one from the first run; the backup of bare.md3 lies outside models and is not
    // seen.
    backups.clear();
    for (const auto& e : fs::recursive_directory_iterator(dir_->path() / "models"))
        if (e.path().parent_path().filename().string().rfind("backup_", 0) == 0) backups.push_back(e.path());
    EXPECT_EQ(backups.size(), 1u);
}

// Status 1 stands for an operation refused on this model, status 2 for a command line that is
// wrong in itself.
TEST_F(ToolEditTest, ACollapsingOperationNeedsForce) {
    dir_->Write("in.md3", md3build::Build(Subject()));
    const ToolRun refused = Run("edit in.md3 -o out.md3 --scale 0");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "zymodel: --scale 0 would collapse the model (its 3x3 part has determinant 0); --force does it\n");
    const ToolRun forced = Run("edit in.md3 -o out.md3 --scale 0 --force");
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(fs::exists(dir_->path() / "out.md3"));
    const ToolRun usage = Run("edit in.md3 --disable-mesh head");
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("it is an option of render"), std::string::npos) << usage.err;
}

// No expected status is kept, because the cases mix usage errors with refused operations; the test
// asks only for a nonzero one.
struct BadCase {
    const char* label;
    std::string args;
};

void PrintTo(const BadCase& c, std::ostream* out) {
    *out << c.label;
}

class ToolEditRefusalTest : public ToolEditTest, public ::testing::WithParamInterface<BadCase> {};

// The input is compared as well, which matters most for the case without -o, where the model
// itself would be the output.
TEST_P(ToolEditRefusalTest, OneLineOnStandardErrorAndNothingWritten) {
    const std::vector<uint8_t> original = md3build::Build(Subject());
    dir_->Write("in.md3", original);
    const ToolRun r = Run(GetParam().args);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(CountLines(r.err), 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir_->path() / "out.md3"));
    EXPECT_EQ(ReadBytes(dir_->path() / "in.md3"), original);
}

// In frameOutside the scale is valid and only the later step fails (frames run from 0 to 2), so an
// edit must not be written halfway. The 3x3 part of singularMatrix has determinant 1 * 4 - 2 * 2 =
// 0, and flatScale gives 1 * 0 * 1 = 0.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ToolEditRefusalTest,
    ::testing::Values(BadCase{"frameOutside", "edit in.md3 -o out.md3 --scale 2 --keep-frames 0,3"},
                      BadCase{"backwardsRange", "edit in.md3 -o out.md3 --keep-frames 2-1"},
                      BadCase{"resampleUp", "edit in.md3 -o out.md3 --resample 0:2:3"},
                      BadCase{"resampleShape", "edit in.md3 -o out.md3 --resample 0:2"},
                      BadCase{"resampleNegative", "edit in.md3 -o out.md3 --resample -1:2:2"},
                      BadCase{"disableMeshIsNoEdit", "edit in.md3 -o out.md3 --recompute-normals --disable-mesh head"},
                      BadCase{"noOperation", "edit in.md3 -o out.md3"}, BadCase{"noOperationInPlace", "edit in.md3"},
                      BadCase{"scaleByZero", "edit in.md3 -o out.md3 --scale 0"},
                      BadCase{"flatScale", "edit in.md3 -o out.md3 --scale 1,0,1"},
                      BadCase{"singularMatrix", "edit in.md3 -o out.md3 --transform '1 2 0 0 2 4 0 0 0 0 1 0 0 0 0 1'"},
                      BadCase{"shortMatrix", "edit in.md3 -o out.md3 --transform '1 2 3'"},
                      BadCase{"notNumbers", "edit in.md3 -o out.md3 --translate a,b,c"},
                      BadCase{"scaleOfTwo", "edit in.md3 -o out.md3 --scale 1,2"},
                      BadCase{"rotateOfTwo", "edit in.md3 -o out.md3 --rotate 1,2"},
                      BadCase{"unknownOption", "edit in.md3 -o out.md3 --bogus"},
                      BadCase{"missingValue", "edit in.md3 -o out.md3 --scale"},
                      BadCase{"missingOutput", "edit in.md3 -o"}, BadCase{"noFile", "edit -o out.md3 --optimize"},
                      BadCase{"missingFile", "edit nosuchfile_tooledit.md3 -o out.md3"},
                      BadCase{"twoFiles", "edit in.md3 in.md3 -o out.md3"}),
    [](const auto& param) { return std::string(param.param.label); });

// The percentage is the unique share of the total: 16 of 48 is 33.3, printed as 33.
TEST_F(ToolEditTest, AnalyzePrintsTheConsoleLines) {
    dir_->Write("in.md3", md3build::Build(Subject()));
    const ToolRun r = Run("analyze in.md3");
    ASSERT_EQ(r.status, 0) << r.err;
    // Two boxes of 24 vertices at 8 corners each; then the ACMR: each face
    // has 4 vertices of its own, so its 2 triangles cost 4 in any order.
    EXPECT_EQ(r.out,
              "Total  vertices = 48\nUnique vertices = 16\nPercentage      = 33%\n"
              "ACMR: 2.000 as stored, 2.000 in vertex cache order (edit --optimize-cache)\n");
    const ToolRun bad = Run("analyze nosuchfile_toolanalyze.md3");
    EXPECT_NE(bad.status, 0);
    EXPECT_EQ(CountLines(bad.err), 1);
}

TEST_F(ToolEditTest, BackupCopiesUnderTheBaseFolder) {
    const std::vector<uint8_t> original = md3build::Build(Subject());
    dir_->Write("game/models/bot/bot.md3", original);
    const ToolRun r = Run("backup game/models/bot/bot.md3 --base game");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<fs::path> copies;
    // The copy is named bot.md3 plus a dot and a suffix, so leaving out the exact name bot.md3
    // drops just the original.
    for (const auto& e : fs::recursive_directory_iterator(dir_->path() / "game/models/bot"))
        if (e.is_regular_file() && e.path().filename() != "bot.md3") copies.push_back(e.path());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadBytes(copies[0]), original);
    EXPECT_EQ(copies[0].parent_path().filename().string().rfind("backup_", 0), 0u);
    EXPECT_EQ(copies[0].filename().string().rfind("bot.md3.", 0), 0u);

    // The base here is a folder below the model's own, so the model does not lie under it and the
    // backup is refused.
    const ToolRun outside = Run("backup game/models/bot/bot.md3 --base game/models/bot/sub");
    EXPECT_NE(outside.status, 0);
    EXPECT_EQ(CountLines(outside.err), 1);
}

}  // namespace
