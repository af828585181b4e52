// Shader names against a base folder: the image a name resolves to, names
// kept inside the base folder, and what the "*.shader" scripts say.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "zyFileIO.h"
#include "zyTestHooks.h"
#include "zysh.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own folder tree in /tmp, with the base folder one level below the root so
// that files can also lie outside it. Shaders made through Info are kept in a list and destroyed
// in TearDown, before the folder is unset and the tree deleted. Image builds on Info and turns the
// absolute path it reports into one that the tables can spell out.
class ShaderNameTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zysh_names_XXXXXX";
        // mkdtemp writes the final name into its argument, so the pattern must be a writable array
        // and not a pointer to a literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        base_ = root_ / "base";
        fs::create_directories(base_);
        vekFileIO_SetFolder((base_.string() + "/").c_str());
        zysh_Reset();
    }
    void TearDown() override {
        // By reference, because the destroy call takes the address of the handle.
        for (void*& s : shaders_) vekQShader_DestroyShader(&s);
        vekFileIO_SetFolder(nullptr);
        zysh_Reset();
        // With an error code, remove_all reports a failed deletion there instead of throwing out
        // of TearDown.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    void Write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the next call looks for it.
        std::ofstream(path, std::ios::binary) << text;
    }
    // The content is no real image: these tests look only at which path is chosen.
    void File(const std::string& relative) { Write(base_ / relative, "not decoded here"); }
    zyshShaderInfo Info(const char* name) {
        void* shader = nullptr;
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and this function
        // has to return one. After a failure the caller gets the empty info.
        EXPECT_EQ(vekQShader_CreateShader(name, 0, 3, &shader, 0), 0);
        shaders_.push_back(shader);
        zyshShaderInfo info{};
        EXPECT_TRUE(zysh_GetShaderInfo(shader, &info));
        return info;
    }
    // The image path relative to the base folder, "" when none.
    std::string Image(const char* name) {
        const std::string path = Info(name).imagePath;
        if (path.empty()) return path;
        return fs::relative(fs::path(path), base_).generic_string();
    }

    fs::path root_, base_;
    std::vector<void*> shaders_;
};

TEST_F(ShaderNameTest, NameResolvesToAnImageUnderTheBaseFolder) {
    File("models/bot/skin.jpg");
    File("models/bot/Face.PNG");
    File("models/bot/exact.tga");
    File("models/bot/both.tga");
    File("models/bot/both.jpg");
    File("models/bot/double.skin.png");
    // A folder with an image's extension, so a check for mere existence would wrongly accept it.
    fs::create_directories(base_ / "models/bot/folder.tga");
    struct Case {
        const char* name;
        const char* image;
    };
    // Expected names carry the spelling on disk, not the one asked for: "face.tga" gives
    // "Face.PNG".
    const Case cases[] = {
        {"models/bot/exact.tga", "models/bot/exact.tga"},
        {"models/bot/skin.tga", "models/bot/skin.jpg"},            // ".tga" that ships as ".jpg"
        {"models/bot/skin", "models/bot/skin.jpg"},                // extension added
        {"MODELS\\Bot\\face.tga", "models/bot/Face.PNG"},          // letter case and '\\'
        {"models/bot/both.tga", "models/bot/both.tga"},            // as given comes first
        {"models/bot/double.skin", "models/bot/double.skin.png"},  // after the extension
        {"/models/bot/skin.tga", "models/bot/skin.jpg"},           // leading separator dropped
        {"\\\\models\\bot\\exact.tga", "models/bot/exact.tga"},
        {"models/bot/folder.tga", ""},  // a folder is no image
        {"models/bot/missing.tga", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Image(c.name), c.image) << c.name;
}

TEST_F(ShaderNameTest, NamesWithParentComponentsAreNotOpened) {
    // The file really exists one level above the base folder, so an empty result below means the
    // name was refused, not that nothing was there.
    Write(root_ / "secret.png", "outside the base folder");
    File("inside.png");
    File("models/inside.png");
    EXPECT_EQ(Image("inside.png"), "inside.png");
    EXPECT_EQ(Image("../secret.png"), "");
    EXPECT_EQ(Image("..\\secret"), "");
    EXPECT_EQ(Image("models/../inside.png"), "");  // even when it would land inside
    EXPECT_EQ(Image("/../secret.png"), "");
    // "..x" is an ordinary component, but the ".." after it is not. models/inside.png exists, so
    // collapsing the name would have found it.
    EXPECT_EQ(Image("models/..x/../inside"), "");
    // Not a parent component: a name that merely holds two dots.
    File("models/a..b.png");
    EXPECT_EQ(Image("models/a..b"), "models/a..b.png");
}

TEST_F(ShaderNameTest, ScriptsGiveTheFirstMapAndAutosprite) {
    Write(base_ / "scripts/a.shader", R"(// sprites and skins
textures/flare
{
    deformVertexes autosprite
    surfaceparm nolightmap
    {
        map $lightmap
    }
    {
        map textures/flare_img.tga   // ships as .jpg
        blendFunc add
    }
    {
        map textures/second.tga
    }
}
Models/B/Skin
{
	{ clampmap models/b/real.jpg
	  alphaFunc GE128 }
}
/* not read:
textures/commented { deformVertexes autosprite }
*/
textures/sprite2 { deformVertexes autosprite2 { animMap 10 textures/s2.png textures/s3.png } }
textures/wave
{
    deformVertexes wave 100 sin 0 1 0 1
    { map textures/wave.png }
}
)");
    Write(base_ / "scripts/b.shader", "textures/flare\n{\n  { map textures/other.png }\n}\n");
    Write(base_ / "scripts/c.txt", "textures/wave\n{\n deformVertexes autosprite\n}\n");
    // models/b/skin.png matches a shader's own name, so the table shows that the script's map wins
    // over it. textures/flare_img.jpg exists too, so other.png is not chosen for want of the
    // earlier image.
    for (const char* image : {"textures/flare_img.jpg", "textures/second.tga", "models/b/real.jpg", "models/b/skin.png",
                              "textures/s2.png", "textures/other.png", "textures/wave.png"}) {
        File(image);
    }
    struct Case {
        const char* name;
        int autosprite;
        const char* image;
    };
    // For "textures/flare" the autosprite of a.shader is lost along with its maps, as entries are
    // not merged. autosprite2 counts as autosprite, and animMap gives its first frame, after the
    // number.
    const Case cases[] = {
        {"textures/flare.tga", 0, "textures/other.png"},  // the later file replaces the whole entry
        {"models\\b\\skin", 0, "models/b/real.jpg"},      // script names ignore case
        {"textures/sprite2", 1, "textures/s2.png"},
        {"textures/wave", 0, "textures/wave.png"},  // c.txt is no script
        {"textures/commented", 0, ""},
        {"models/b/other", 0, ""},
    };
    for (const Case& c : cases) {
        void* shader = nullptr;
        ASSERT_EQ(vekQShader_CreateShader(c.name, 0, 3, &shader, 0), 0);
        shaders_.push_back(shader);
        EXPECT_EQ(vekQShader_IsAutosprite(shader), c.autosprite) << c.name;
        // Image makes a second shader of the same name, so the path comes from another handle than
        // the autosprite flag.
        EXPECT_EQ(Image(c.name), c.image) << c.name;
    }
}

TEST_F(ShaderNameTest, ScriptsWrittenLaterAreSeenByShadersMadeLater) {
    File("textures/late.png");
    // Looked up before any script exists. No reset follows, so an answer remembered from here
    // would make the second check fail.
    EXPECT_EQ(Info("textures/late").autosprite, 0);
    Write(base_ / "scripts/late.shader",
          "textures/late\n{\n deformVertexes autosprite\n { map textures/late.png }\n}\n");
    EXPECT_EQ(Info("textures/late").autosprite, 1);
}

TEST_F(ShaderNameTest, ShaderKeepsTheBaseFolderItWasMadeIn) {
    File("models/kept.png");
    void* shader = nullptr;
    ASSERT_EQ(vekQShader_CreateShader("models/kept", 0, 3, &shader, 0), 0);
    shaders_.push_back(shader);
    // The new folder has no models/kept.png, so resolving against it could not give the expected
    // path.
    vekFileIO_SetFolder((root_.string() + "/").c_str());  // resolved after the folder changed
    zyshShaderInfo info;
    ASSERT_TRUE(zysh_GetShaderInfo(shader, &info));
    EXPECT_EQ(fs::path(info.imagePath), base_ / "models/kept.png");
}

// A folder handed in stands for the base folder; null takes the one in force.
TEST_F(ShaderNameTest, ShaderMadeInAGivenFolderResolvesThere) {
    File("models/here.png");
    Write(root_ / "models/there.png", "not decoded here");
    // The table below stores root.c_str(), so this string has to outlive it and stay unchanged.
    const std::string root = root_.string() + "/";
    const struct {
        const char* name;
        const char* folder;
        fs::path image;
    } cases[] = {
        {"models/there", root.c_str(), root_ / "models/there.png"},
        {"models/here", root.c_str(), fs::path()},
        {"models/here", nullptr, base_ / "models/here.png"},
    };
    // The base folder in force stays the same throughout. "models/here" exists only there, so its
    // empty result under root shows that a given folder is not backed up by the base folder.
    for (const auto& c : cases) {
        void* shader = nullptr;
        ASSERT_EQ(vekQShader_CreateShaderInFolder(c.name, c.folder, 0, 3, &shader), 0);
        shaders_.push_back(shader);
        zyshShaderInfo info;
        ASSERT_TRUE(zysh_GetShaderInfo(shader, &info));
        EXPECT_EQ(fs::path(info.imagePath), c.image) << c.name << " in " << (c.folder ? c.folder : "null");
    }
    // Without a place to store the handle the call fails, even though its other arguments are the
    // ones accepted above.
    EXPECT_EQ(vekQShader_CreateShaderInFolder("models/here", root.c_str(), 0, 3, nullptr), E_FAIL);
}

}  // namespace
