// The path module: folders and file names with either separator, joining,
// the completion of model names and the folder shader names are re-rooted at.
#include "path.h"

#include <gtest/gtest.h>

#include <string>

#include "renderdata.h"

namespace {

using namespace vekq;

TEST(PathTest, FolderAndFileNameWithEitherSeparator) {
    const struct {
        const char* path;
        const char* folder;
        const char* file;
    } cases[] = {
        {"models/a/b.md3", "models/a", "b.md3"},
        {"models\\a\\b.md3", "models\\a", "b.md3"},
        {"models\\a/b.md3", "models\\a", "b.md3"},
        {"models/a\\b.md3", "models/a", "b.md3"},
        {"b.md3", "", "b.md3"},
        {"/b.md3", "/", "b.md3"},
    };
    for (const auto& c : cases) {
        char folder[kPathSize];
        ASSERT_TRUE(FolderOf(c.path, folder, sizeof(folder))) << c.path;
        EXPECT_STREQ(folder, c.folder) << c.path;
        EXPECT_STREQ(FileNamePart(c.path), c.file) << c.path;
    }
    char small[4];
    EXPECT_FALSE(FolderOf("abcd/e", small, sizeof(small)));
    EXPECT_STREQ(small, "");
}

TEST(PathTest, JoinRefusesWhatDoesNotFit) {
    char out[8];
    EXPECT_TRUE(JoinPath(out, sizeof(out), "ab", "cd"));
    EXPECT_STREQ(out, "ab\\cd");
    EXPECT_TRUE(JoinPath(out, sizeof(out), "ab/", "cd"));
    EXPECT_STREQ(out, "ab/cd");
    EXPECT_TRUE(JoinPath(out, sizeof(out), "", "cd"));
    EXPECT_STREQ(out, "cd");
    // Seven characters fit the eight bytes; eight do not, and nothing is cut.
    EXPECT_TRUE(JoinPath(out, sizeof(out), "abc", "def"));
    EXPECT_FALSE(JoinPath(out, sizeof(out), "abcd", "def"));
    EXPECT_STREQ(out, "");
}

TEST(PathTest, ModelNamesAreCompletedAndNormalised) {
    char out[kPathSize];
    ASSERT_TRUE(CompleteModelName("Models/Sarge/UPPER", out, sizeof(out)));
    EXPECT_STREQ(out, "models/sarge/upper.md3");
    ASSERT_TRUE(CompleteModelName("a.b/Head", out, sizeof(out)));  // a '.' anywhere: taken as it stands
    EXPECT_STREQ(out, "a.b/head");
    NormalizeName(out);
    EXPECT_STREQ(out, "a.b\\head");
    // 251 characters and ".md3" fill the buffer; one more is refused.
    EXPECT_TRUE(CompleteModelName(std::string(251, 'a').c_str(), out, sizeof(out)));
    EXPECT_FALSE(CompleteModelName(std::string(252, 'a').c_str(), out, sizeof(out)));
}

TEST(PathTest, ShaderNamesWithADriveAreReRootedAtTheModelsFolder) {
    const struct {
        const char* model;
        const char* shader;
        const char* resolved;
    } cases[] = {
        {"c\\base\\models\\car\\still.md3", "c:\\art\\paint.tga", "models\\car\\paint.tga"},
        {"models\\car\\car.md3", "c:/art/paint.tga", "models\\car/paint.tga"},
        {"models\\car\\car.md3", "c:\\art/sub\\paint.tga", "models\\car\\paint.tga"},
        {"models\\car\\car.md3", "textures/paint", "textures/paint"},  // no drive: as it stands
        {"car.md3", "c:\\art\\paint.tga", "paint.tga"},                // no folder: the current one
    };
    for (const auto& c : cases) {
        char folder[kPathSize];
        ContentFolder(c.model, folder, sizeof(folder));
        char resolved[kPathSize];
        ResolveShaderPath(c.shader, folder, resolved, sizeof(resolved));
        EXPECT_STREQ(resolved, c.resolved) << c.model << " " << c.shader;
    }
}

}  // namespace
