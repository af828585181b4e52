// The content rules of zymd3: content sources, the content root, skin files
// and skin sets, shader scripts and images, player folders, the content
// checks over a folder tree, and the safe writer.
#include "zymd3/content.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "check_fixtures.h"
#include "libtest.h"
#include "md3builder.h"
#include "zyFileIO.h"
#include "zyPlayer.h"
#include "zymd3/content_check.h"
#include "zymd3/players.h"
#include "zymd3/save.h"
#include "zymd3/shaders.h"
#include "zymd3/skins.h"
#include "zymd3/text.h"

namespace {

using checkfix::Clean;
using checkfix::Codes;
using checkfix::Describe;
using checkfix::FitFrames;
using checkfix::GameBox;
using checkfix::MakeTag;

namespace fs = std::filesystem;
using md3build::Vec3;
using zymd3::Report;
using zymd3::Severity;

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Opens in binary mode so the bytes compare exactly. A file that cannot be opened reads as an
// empty string, so a wrong path shows up as a text mismatch.
std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- Sources -------------------------------------------------------------------------

// The same files as a folder on disk and in memory; both sources keep one
// contract.
struct Sources {
    // Members are destroyed in reverse order, so the folder source goes before the temporary
    // directory it reads from.
    zytest::TempDir dir;
    zymd3::MemorySource memory;
    std::unique_ptr<zymd3::ContentSource> folder;

    Sources() {
        const std::vector<std::pair<std::string, std::string>> files = {
            {"models/x/Body.TGA", "body"},  {"models/x/head.jpg", "head"}, {"models/x/box.md3", "md3"},
            {"models/x/sub/deep.tga", "d"}, {"scripts/a.shader", "a"},     {"scripts/B.shader", "b"},
            {"scripts/notes.txt", "n"}};
        // Both stores are filled from one list, so a difference between the two sources comes from
        // the source itself and not from the fixture. The mixed spellings Body.TGA and B.shader
        // are there for the checks that ignore letter case.
        for (const auto& [name, text] : files) {
            dir.WriteText(name, text);
            memory.AddText(name, text);
        }
        // Made last, once the files are on disk, so the source is given a complete folder.
        folder = zymd3::FolderSource(dir.str());
    }
};

TEST(ContentSource, FolderAndMemoryKeepOneContract) {
    Sources s;
    const zymd3::ContentSource* both[] = {&s.memory, s.folder.get()};
    for (const zymd3::ContentSource* source : both) {
        // Names the source in a failure message, since both run through the same assertions.
        SCOPED_TRACE(source->Origin("x"));
        zymd3::Findings findings;
        // Letter case and separators aside.
        auto read = source->Read("MODELS\\X\\body.tga", 100, findings);
        // The finding is printed only if there is one; indexing an empty list would be undefined
        // behaviour just when the test is trying to explain itself.
        ASSERT_TRUE(read) << (findings.empty() ? "" : findings[0].message);
        EXPECT_EQ(Text(*read), "body");
        EXPECT_TRUE(source->Exists("models/x/HEAD.jpg"));
        EXPECT_FALSE(source->Exists("models/x"));  // a folder is no file
        EXPECT_FALSE(source->Exists("models/x/none.tga"));
        // Names reaching out or absolute are never found.
        for (const char* bad :
             {"models/../scripts/a.shader", "../x", "/models/x/box.md3", "c:/models/x/box.md3", "models::x/box.md3"}) {
            // Sources append to the findings, so the list is emptied before each read whose count
            // is checked.
            findings.clear();
            EXPECT_FALSE(source->Read(bad, 100, findings)) << bad;
            // A refused name gives one finding with its own message, distinct from "no such file"
            // below. Exists takes no findings and simply answers false for the same name.
            ASSERT_EQ(findings.size(), 1u) << bad;
            EXPECT_EQ(findings[0].code, "FILE");
            EXPECT_EQ(findings[0].message, "refused name") << bad;
            EXPECT_FALSE(source->Exists(bad)) << bad;
        }
        findings.clear();
        EXPECT_FALSE(source->Read("models/x/none.tga", 100, findings));
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0].message, "no such file");
        findings.clear();
        // The limit is in bytes of content: "body" has 4, so a limit of 3 refuses it, while the
        // limit of 100 above let it through. Nothing is returned in part.
        EXPECT_FALSE(source->Read("models/x/body.tga", 3, findings));
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0].message, "larger than 3 bytes");
        EXPECT_EQ(findings[0].severity, Severity::Error);

        // Listing: one folder, not below; pattern case ignored; sorted.
        std::vector<std::string> shaders = source->List("scripts", "*.SHADER");
        // notes.txt fails the pattern, which leaves two. Their order ignores letter case: by plain
        // byte values "B.shader" would come before "a.shader".
        ASSERT_EQ(shaders.size(), 2u);
        // Compared without letter case because the sources differ here: the folder source keeps
        // the spelling on disk, the memory source hands back lower-case names.
        EXPECT_TRUE(zymd3::EqualsNoCase(shaders[0], "scripts/a.shader"));
        EXPECT_TRUE(zymd3::EqualsNoCase(shaders[1], "scripts/b.shader"));
        // One match, Body.TGA; sub/deep.tga also ends in .tga but lies a folder lower.
        EXPECT_EQ(source->List("models/x", "*.tga").size(), 1u);
        // The question mark stands for one character, so Body.TGA matches and box.md3 does not.
        EXPECT_EQ(source->List("models/x", "b?dy.*").size(), 1u);
        const std::vector<std::string> folders = source->Folders("models");
        // Four files lie under models/x, yet the folder is named once, and models/x/sub is left
        // out because it is not directly below models.
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_TRUE(zymd3::EqualsNoCase(folders[0], "models/x"));
        // A folder name that reaches out lists as empty. List has no findings to fill, so the
        // caller cannot tell this from a folder without matches.
        EXPECT_TRUE(source->List("../", "*").empty());
    }
}

TEST(ContentSource, FolderNeverFollowsALinkOutOfItsRoot) {
    zytest::TempDir outside;
    outside.WriteText("secret.tga", "secret");
    zytest::TempDir root;
    root.WriteText("models/x/own.tga", "own");
    // Three kinds of link: a file link to the outside, a folder link to the outside, and a file
    // link whose target stays inside the root. The first two have to be refused by where they
    // lead, because their names look like ordinary relative ones.
    fs::create_symlink(outside.path() / "secret.tga", root.path() / "models/x/leak.tga");
    fs::create_symlink(outside.path(), root.path() / "models/out");
    fs::create_symlink(root.path() / "models/x/own.tga", root.path() / "models/x/alias.tga");
    // Opening a FIFO for reading normally blocks until a writer appears, so a source that opened
    // it plainly would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((root.path() / "models/x/pipe.tga").c_str(), 0600), 0);
    const auto source = zymd3::FolderSource(root.str());
    zymd3::Findings findings;
    EXPECT_FALSE(source->Read("models/x/leak.tga", 100, findings));
    EXPECT_FALSE(source->Exists("models/x/leak.tga"));
    // Here the link is a folder in the middle of the path, so looking at the last component alone
    // would not catch it.
    EXPECT_FALSE(source->Exists("models/out/secret.tga"));
    EXPECT_TRUE(source->List("models/out", "*").empty());
    // A link inside the root is followed.
    const auto alias = source->Read("models/x/alias.tga", 100, findings);
    ASSERT_TRUE(alias);
    EXPECT_EQ(Text(*alias), "own");
    // A FIFO is refused at once, not waited on.
    findings.clear();
    EXPECT_FALSE(source->Read("models/x/pipe.tga", 100, findings));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].message, "not a regular file");
    const std::vector<std::string> listed = source->List("models/x", "*.tga");
    // The listing follows the same rules as Read: leak.tga and pipe.tga match the pattern but are
    // left out, the inner alias stays in.
    EXPECT_EQ(listed, (std::vector<std::string>{"models/x/alias.tga", "models/x/own.tga"}));
}

TEST(ContentRoot, TheFolderAboveTheLastWholeModelsFolder) {
    struct Row {
        const char* path;
        // True when the path names a folder rather than a file. It matters when there is no models
        // component: a file splits into its folder and its own name, a folder becomes the root
        // itself with an empty name.
        bool folder;
        const char* root;
        const char* name;
    };
    // The split is at the last component that is exactly "models" in any letter case, so
    // "mymodels" and "models2" do not count, and a/models/b/models/c gives the root a/models/b.
    // With nothing before it the root is ".". Backslashes become slashes, a trailing slash goes,
    // and dot components are resolved first: game/./models/../models/x reduces to game/models/x
    // and so gives "game", not a root ending in "..". The name keeps its letter case.
    const Row rows[] = {
        {"game/models/x/box.md3", false, "game", "models/x/box.md3"},
        {"game/Models/X/Box.md3", false, "game", "Models/X/Box.md3"},
        {"game/mymodels/x/box.md3", false, "game/mymodels/x", "box.md3"},
        {"game/models2/x/box.md3", false, "game/models2/x", "box.md3"},
        {"a/models/b/models/c/box.md3", false, "a/models/b", "models/c/box.md3"},
        {"loose/box.md3", false, "loose", "box.md3"},
        {"box.md3", false, ".", "box.md3"},
        {"models/x/box.md3", false, ".", "models/x/box.md3"},
        {"/abs/models/x/box.md3", false, "/abs", "models/x/box.md3"},
        {"game\\models\\x\\box.md3", false, "game", "models/x/box.md3"},
        {"game/models/players/major/", true, "game", "models/players/major"},
        {"game/players/major", true, "game/players/major", ""},
        {"game/./models/../models/x/box.md3", false, "game", "models/x/box.md3"},
    };
    for (const Row& row : rows) {
        const zymd3::ContentPath split = zymd3::SplitAtContentRoot(row.path, row.folder);
        EXPECT_EQ(split.root, row.root) << row.path;
        EXPECT_EQ(split.name, row.name) << row.path;
    }
}

// ---- Skin files ----------------------------------------------------------------------

TEST(Skins, LinesAreReadAsTheLibraryReadsThem) {
    struct Row {
        std::string_view text;
        // The model the skin is read for, with or without folders; $file lines are matched against
        // it.
        const char* model;
        // "surface=shader@line" per entry, then "|stop@N" when a $file stopped.
        const char* expected;
    };
    const Row rows[] = {
        {"body,models/x/body.tga\nhead,models/x/head\n", "", "body=models/x/body.tga@1 head=models/x/head@2"},
        {"Body,Models/X/Body.TGA\r\n\r\nHead , x.tga  \t\r\n", "", "body=models/x/body.tga@1 head =x.tga@3"},
        {"  \tbody,a.tga\n; a comment\n\nhead b.tga\n", "", "body=a.tga@1 head=b.tga@4"},
        {"tag_head,\ntag_torso,t.tga\nbody,\nbody,   \n", "", "tag_torso=t.tga@2"},
        {"body,a\rhead,b\r", "", "body=a@1 head=b@2"},
        {"body,a\n$file box*\nhead,b\n", "box.md3", "body=a@1 head=b@3"},
        {"body,a\n$file other*\nhead,b\n", "models/x/box.md3", "body=a@1|stop@2"},
        {"$file !box.md3\nbody,a\n", "BOX.MD3", "|stop@1"},
        {"$file !other.md3\nbody,a\n", "box.md3", "body=a@2"},
        {"$file box*,c\n", "box.md3", "box*=c@1"},
        {std::string_view("body,a\n\0head,b\n", 15), "", "body=a@1"},  // a zero byte ends the text
        {"a_mesh_name_longer_than_31_chars,x\nshort,y\n", "", "short=y@2"},
        {"nocomma\n", "", ""},
    };
    for (const Row& row : rows) {
        // A $file line whose pattern fits the model lets reading go on; one that does not fit ends
        // it there, keeping the entries already read. A leading "!" turns the test round:
        // "!box.md3" stops for BOX.MD3, letter case aside, and "!other.md3" reads on for box.md3.
        // With a comma the same line is an ordinary entry instead, "box*=c".
        const zymd3::SkinFile skin = zymd3::ParseSkin(row.text, row.model);
        std::string got;
        for (const zymd3::SkinEntry& e : skin.entries)
            got += (got.empty() ? "" : " ") + e.surface + "=" + e.shader + "@" + std::to_string(e.line);
        // Lines count from 1, so 0 is free to mean that no $file line stopped the reading.
        if (skin.stoppedAt) got += "|stop@" + std::to_string(skin.stoppedAt);
        EXPECT_EQ(got, row.expected) << row.text;
    }
    const zymd3::SkinFile tags = zymd3::ParseSkin("tag_torso,t.tga\nbody,b.tga\n");
    // Tag lines stay in the entries and are marked, so a caller comparing entries with a model's
    // surfaces can leave them out.
    ASSERT_EQ(tags.entries.size(), 2u);
    EXPECT_TRUE(tags.entries[0].tag);
    EXPECT_FALSE(tags.entries[1].tag);
}

TEST(Skins, SkinSetsOfAnyNameAsThePlayerModuleFindsThem) {
    zytest::TempDir dir;
    // export knew only default, red and blue; check every "NAME_*.skin".
    for (const char* name : {"lower_default.skin", "lower_red.skin", "lower_Dark.skin", "lower_blue_team.skin",
                             "lower_.skin", "upper_green.skin", "lower_x.txt", "head_default.skin"})
        dir.WriteText(name, "body,a.tga\n");
    const auto source = zymd3::FolderSource(dir.str());
    // "lower_.skin" has no set name and lower_x.txt is no skin, so both are dropped; the set name
    // is everything after the first underscore, as in blue_team. Sorting ignores letter case, or
    // "Dark" would come before "blue_team".
    const std::vector<std::string> sets = zymd3::SkinSets(*source, "", "lower");
    EXPECT_EQ(sets, (std::vector<std::string>{"blue_team", "Dark", "default", "red"}));
    // The player module's own listing agrees.
    EXPECT_EQ(sets, zyplayer::SkinSets(dir.str()));
    EXPECT_EQ(zymd3::SkinSets(*source, "", "upper"), std::vector<std::string>{"green"});
    // An empty set name stands for "default".
    EXPECT_EQ(zymd3::SkinSetFile("lower", ""), "lower_default.skin");
    EXPECT_EQ(zymd3::SkinSetFile("head", "red"), "head_red.skin");

    // The skin files of a model: its stem without a level suffix.
    zymd3::MemorySource memory;
    for (const char* name : {"p/lower.skin", "p/lower_red.skin", "p/lowerx.skin", "p/upper_red.skin", "p/box_9.skin"})
        memory.AddText(name, "");
    // lower_3 loses its level suffix, so the skins are lower.skin and those beginning with
    // "lower_". lowerx.skin lacks the underscore and belongs to another stem.
    EXPECT_EQ(zymd3::SkinFilesOf(memory, "p/lower_3.md3"),
              (std::vector<std::string>{"p/lower.skin", "p/lower_red.skin"}));
    // 9 is above the highest detail level, so "_9" is part of the stem here and not a level.
    EXPECT_EQ(zymd3::SkinFilesOf(memory, "p/box_9.md3"), std::vector<std::string>{"p/box_9.skin"});
}

TEST(Skins, AFileOverTheLibrarysLimitIsPassedOverWithOneWarning) {
    zymd3::MemorySource memory;
    std::string big;
    while (big.size() <= zymd3::kMaxSkinFile) big += "nomesh,models/x/none.tga\n";
    // The loop stops at the first size above the limit, so this file is over it by less than one
    // line.
    memory.AddText("models/x/box_big.skin", big);
    zymd3::Findings findings;
    // Every line names a surface and an image that do not exist, so parsing the file anyway could
    // flood a later check with findings.
    EXPECT_FALSE(zymd3::ReadSkin(memory, "models/x/box_big.skin", "box.md3", findings));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].code, "SKIN_SIZE");
    EXPECT_EQ(findings[0].severity, Severity::Warning);
    // Cut to exactly the limit, which is still accepted. The cut may fall inside a line; ReadSkin
    // does not compare names with surfaces or images, so that yields no finding.
    memory.AddText("models/x/box_ok.skin", big.substr(0, zymd3::kMaxSkinFile));
    findings.clear();
    EXPECT_TRUE(zymd3::ReadSkin(memory, "models/x/box_ok.skin", "box.md3", findings));
    EXPECT_TRUE(findings.empty());
}

// ---- Shaders and images --------------------------------------------------------------

TEST(Shaders, ImagesAreLookedUpAsTheRendererLooks) {
    zymd3::MemorySource memory;
    for (const char* name :
         {"models/x/body.tga", "models/x/head.jpg", "models/x/plain", "models/x/face.png", "textures/Caps/Wall.TGA"})
        memory.AddText(name, "");
    struct Row {
        const char* name;
        const char* found;  // null: not found
    };
    // The name as given comes first, then the same name with its extension exchanged, or with one
    // added if it had none. An empty name and one with ".." are not found, even where the path
    // would resolve to an existing file.
    const Row rows[] = {
        {"models/x/body.tga", "models/x/body.tga"},            // as given
        {"models/x/head.tga", "models/x/head.jpg"},            // another extension in place of its own
        {"models/x/face", "models/x/face.png"},                // one added
        {"models/x/plain", "models/x/plain"},                  // no extension, as given
        {"\\models\\x\\body.tga", "models/x/body.tga"},        // leading separator, backslashes
        {"textures/caps/wall.jpg", "textures/caps/wall.tga"},  // letter case ignored
        {"models/x/none.tga", nullptr},
        {"models/../models/x/body.tga", nullptr},
        {"", nullptr},
    };
    for (const Row& row : rows) {
        const std::optional<std::string> found = zymd3::FindImageFile(memory, row.name);
        if (!row.found) {
            EXPECT_FALSE(found) << row.name;
        } else {
            ASSERT_TRUE(found) << row.name;
            EXPECT_TRUE(zymd3::EqualsNoCase(*found, row.found)) << row.name << " -> " << *found;
        }
    }
    zymd3::ShaderLibrary library(memory);
    for (const char* white : {"white", "WHITE", "$whiteimage", "*white"}) {
        ASSERT_TRUE(library.ImageFor(white)) << white;
        // An empty string means the built-in white image, which needs no file; a missing image is
        // an empty optional. Callers have to test the optional and not the string.
        EXPECT_EQ(*library.ImageFor(white), "") << white;
    }
    EXPECT_FALSE(library.ImageFor("models/x/none"));
    // With no scripts in this source, ImageFor falls back to the file lookup. The "-" default
    // keeps "not found" apart from the empty string for white.
    EXPECT_EQ(library.ImageFor("models/x/head").value_or("-"), "models/x/head.jpg");
}

TEST(Shaders, TheLaterDefinitionWinsAsInTheRenderer) {
    // Two script files define one shader: the one read later (name order)
    // counts, as in the shader library; the first-read used to.
    zymd3::MemorySource memory;
    // Only late.tga is there, so taking the earlier definition would also make the image lookup
    // fail.
    memory.AddText("models/x/late.tga", "");
    memory.AddText("scripts/a_first.shader", "models/x/head\n{\n  {\n    map models/x/early.tga\n  }\n}\n");
    // The capital B matters: by byte values B_second would sort before a_first and lose. Name
    // order ignores letter case, so it is read second and wins.
    memory.AddText("scripts/B_second.shader", "models/x/head\n{\n  {\n    map models/x/late.tga\n  }\n}\n");
    memory.AddText("scripts/c.shader", "membranecray\n{\n  {\n    map $whiteimage\n  }\n}\n");
    zymd3::ShaderLibrary library(memory);
    EXPECT_EQ(library.DefinedIn("models/x/head"), "scripts/b_second.shader");
    // FirstImage gives the image name as the script writes it; ImageFor on the next line goes on
    // to look for the file.
    EXPECT_EQ(library.FirstImage("models/x/head").value_or("-"), "models/x/late.tga");
    EXPECT_EQ(library.ImageFor("models/x/head").value_or("-"), "models/x/late.tga");
    // A name with an image extension finds the script without it.
    ASSERT_NE(library.Find("membranecray.tga"), nullptr);
    // The script maps $whiteimage, so the result is the empty string for white although no image
    // file of that name exists.
    EXPECT_EQ(library.ImageFor("membranecray.tga").value_or("-"), "");
    EXPECT_EQ(library.Find("nothing"), nullptr);
    EXPECT_TRUE(library.Warnings().empty());
    // Files are listed in the order in which they count, which is also how DefinedIn can be
    // understood: the last file in this list that defines a name is the one reported.
    const std::vector<std::string> files = library.Files();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[1], "scripts/b_second.shader");
}

TEST(Shaders, FilesParsedAsNamesAskStillLetTheLaterDefinitionWin) {
    // Scripts are parsed only once a name asked for occurs in them, so the
    // files of one game are parsed out of their order: whichever name is
    // asked first, the definition of the file last in name order counts.
    auto script = [](const std::string& name, const std::string& image) {
        return name + "\n{\n  {\n    map " + image + "\n  }\n}\n";
    };
    zymd3::MemorySource memory;
    // The second name is written with backslashes and capitals, so the search for a name in the
    // script text has to ignore both, or this file would be passed over when models/x/two is asked
    // for.
    memory.AddText("scripts/a.shader", script("models/x/one", "a1.tga") + script("Models\\X\\Two", "a2.tga"));
    memory.AddText("scripts/b.shader", script("models/x/two", "b2.tga") + script("models/x/three", "b3.tga"));
    // models/x/three is defined twice in this one file and once in b.shader, so the later place
    // within a file counts too: c3b.tga wins over c3.tga and b3.tga. The last definition is left
    // open on purpose to cause a warning.
    memory.AddText("scripts/c.shader", script("models/x/three", "c3.tga") + script("models/x/three", "c3b.tga") +
                                           script("models/x/one", "c1.tga") + "models/x/broken\n{\n");
    struct Row {
        std::vector<const char*> asked;  // in this order, before the checks
    };
    // Each row fixes a different parsing order. Asking for three first brings in b and c; asking
    // for one afterwards brings in a, whose a1.tga must not replace c1.tga. The empty row is the
    // plain order of the checks below.
    const Row rows[] = {{{}}, {{"models/x/one"}}, {{"models/x/three.tga"}}, {{"MODELS/X/TWO.jpg", "models/x/one"}}};
    for (const Row& row : rows) {
        // A new library per row, because one that has already parsed the scripts would hide the
        // effect of the asking order.
        zymd3::ShaderLibrary library(memory);
        for (const char* name : row.asked) library.Find(name);
        // No such image is in the source: FirstImage reads the script and does not check that the
        // file is there.
        EXPECT_EQ(library.FirstImage("models/x/one").value_or("-"), "c1.tga");
        EXPECT_EQ(library.DefinedIn("models/x/one"), "scripts/c.shader");
        EXPECT_EQ(library.FirstImage("models/x/two.tga").value_or("-"), "b2.tga");
        EXPECT_EQ(library.FirstImage("models/x/three").value_or("-"), "c3b.tga");
        // This name occurs in the text as the start of models/x/three, so its script may be
        // parsed, but only a whole name counts as a definition.
        EXPECT_EQ(library.Find("models/x/thr"), nullptr);
        // One warning however many names were asked for: the unclosed block is reported once and
        // not again by each later lookup.
        ASSERT_EQ(library.Warnings().size(), 1u);
        EXPECT_NE(library.Warnings()[0].message.find("scripts/c.shader"), std::string::npos);
    }
}

// ---- Players -------------------------------------------------------------------------

TEST(Players, LevelsAreThePlayerModulesOwn) {
    struct Row {
        const char* file;
        const char* stem;
        int level;
    };
    // The suffixes _1 to _4 are levels. _0 and _5 stay in the stem at level 0, so head_5.md3 is a
    // model of its own name and not a level of head. Folders and the .md3 extension are dropped,
    // the letter case of the stem is kept, and the extension may be absent, as in "box_1".
    const Row rows[] = {{"lower.md3", "lower", 0},     {"lower_1.md3", "lower", 1},     {"Upper_2.MD3", "Upper", 2},
                        {"head_3.md3", "head", 3},     {"head_4.md3", "head", 4},       {"head_5.md3", "head_5", 0},
                        {"lower_0.md3", "lower_0", 0}, {"p/q/lower_2.md3", "lower", 2}, {"box_1", "box", 1}};
    for (const Row& row : rows) {
        const zymd3::LevelName split = zymd3::SplitLevel(row.file);
        EXPECT_EQ(split.stem, row.stem) << row.file;
        EXPECT_EQ(split.level, row.level) << row.file;
    }
    // Tied to the player module's constant, so raising the limit in one place alone fails here.
    EXPECT_EQ(zymd3::MaxPlayerLevel(), zyplayer::kMaxDetailLevel);
    EXPECT_EQ(zymd3::PlayerPartFile(0, 0), "lower.md3");
    // Parts are numbered lower 0, upper 1, head 2. A part or level outside the range gives an
    // empty name instead of an error.
    EXPECT_EQ(zymd3::PlayerPartFile(2, 4), "head_4.md3");
    EXPECT_EQ(zymd3::PlayerPartFile(1, 5), "");
    EXPECT_EQ(zymd3::PlayerPartFile(3, 0), "");

    zymd3::MemorySource memory;
    for (const char* name : {"p/lower.md3", "p/lower_3.md3", "p/Upper.md3", "p/head_0.md3", "p/animation.cfg",
                             "p/lower_red.skin", "p/lower_7.md3"})
        memory.AddText(name, "");
    const zymd3::PlayerFiles files = zymd3::ListPlayer(memory, "p");
    // Indexed by part, then level. An absent file leaves an empty string in its slot, so the slots
    // between levels 0 and 3 need no filling. lower_7 is above the highest level and goes in no
    // slot.
    EXPECT_EQ(files.parts[0][0], "p/lower.md3");
    EXPECT_EQ(files.parts[0][3], "p/lower_3.md3");
    EXPECT_EQ(files.parts[1][0], "p/upper.md3");
    EXPECT_EQ(files.parts[2][0], "");  // head_0 is no level
    EXPECT_EQ(files.animation, "p/animation.cfg");
    EXPECT_EQ(files.skins, std::vector<std::string>{"p/lower_red.skin"});
    // A folder counts as a player even with its head missing, which lets the content check report
    // the missing part instead of passing the folder over.
    EXPECT_TRUE(files.IsPlayer());
    EXPECT_FALSE(zymd3::ListPlayer(memory, "q").IsPlayer());
}

struct Tree {
    zytest::TempDir dir;
    fs::path Root() const { return dir.path(); }
    // Builds the model's bytes and writes them; a second call with the same name replaces the
    // file, which the player cases rely on.
    void Model(const std::string& relative, const md3build::Model& m) const { dir.Write(relative, md3build::Build(m)); }
    void Text(const std::string& relative, const std::string& text) const { dir.WriteText(relative, text); }
};

// Content for Clean(): one image found directly, one through a script.
void AddImages(const Tree& t) {
    // The text is no image, so a clean result shows that the check asks whether the file is there
    // and does not read its contents. The capitals test the lookup on disk.
    t.Text("models/x/BODY.TGA", "not decoded");
    t.Text("models/x/head_skin.jpg", "not decoded");
    // The script says .tga while the file is a .jpg, so this name needs two steps: the shader
    // definition, then the exchange of the extension.
    t.Text("scripts/x.shader", "// comment\nmodels/x/head\n{\n  {\n    map models/x/head_skin.tga\n  }\n}\n");
}

// Runs the check on one file from disk again at each call, so a test can change the tree and call
// it once more. Without a game folder, the content root comes from the file's own path.
Report CheckIn(const Tree& t, const std::string& relative, const std::string& game = {}) {
    zymd3::CheckRequest request;
    request.files = {(t.Root() / relative).string()};
    request.game = game;
    std::vector<zymd3::FileReport> reports = zymd3::CheckPaths(request);
    return reports.empty() ? Report{} : reports[0].report;
}

TEST(ContentCheck, ImagesAreFoundAsTheShaderLibraryFindsThem) {
    Tree t;
    AddImages(t);
    t.Model("models/x/box.md3", Clean());
    EXPECT_TRUE(CheckIn(t, "models/x/box.md3").findings.empty()) << Describe(CheckIn(t, "models/x/box.md3"));
    // Elsewhere, with the content given as the game folder.
    t.Model("elsewhere/box.md3", Clean());
    EXPECT_TRUE(CheckIn(t, "elsewhere/box.md3", t.Root().string()).findings.empty());
    // Without the script, the head's image is not found.
    fs::remove(t.Root() / "scripts/x.shader");
    // The script is gone and no image is called models/x/head, so the name is reported as the
    // model gives it.
    const Report report = CheckIn(t, "models/x/box.md3");
    ASSERT_EQ(Codes(report), std::vector<std::string>{"IMAGE_MISSING"}) << Describe(report);
    EXPECT_NE(report.findings[0].message.find("models/x/head"), std::string::npos);
}

TEST(ContentCheck, TheCheckAndTheLookAgreeOnAShaderDefinedTwice) {
    // The earlier file names an image that is missing, the later one an
    // image there: the renderer draws the later, so nothing is missing.
    Tree t;
    AddImages(t);
    // a.shader comes before x.shader from AddImages in name order, so its missing gone.tga is
    // overruled.
    t.Text("scripts/a.shader", "models/x/head\n{\n  {\n    map models/x/gone.tga\n  }\n}\n");
    t.Model("models/x/box.md3", Clean());
    Report report = CheckIn(t, "models/x/box.md3");
    EXPECT_TRUE(report.findings.empty()) << Describe(report);
    // The other way round, the later definition's missing image is reported.
    t.Text("scripts/z.shader", "models/x/head\n{\n  {\n    map models/x/gone.tga\n  }\n}\n");
    report = CheckIn(t, "models/x/box.md3");
    ASSERT_EQ(Codes(report), std::vector<std::string>{"IMAGE_MISSING"}) << Describe(report);
    // A library built over the same folder has to name z.shader as the source of the definition;
    // otherwise the check and a viewer could disagree on which image is meant.
    const auto source = zymd3::FolderSource(t.Root().string());
    zymd3::ShaderLibrary library(*source);
    EXPECT_EQ(library.DefinedIn("models/x/head"), "scripts/z.shader");
}

TEST(ContentCheck, SkinFilesOfTheModel) {
    Tree t;
    AddImages(t);
    t.Model("models/x/box.md3", Clean());
    // A skin that should give nothing: both surfaces and images exist, and "tag_a," has no shader
    // and so no entry.
    t.Text("models/x/box_default.skin", "body,models/x/body.tga\r\ntag_a,\nhead,models/x/head\n");
    t.Text("models/x/box_red.skin", "nomesh,models/x/body.tga\nhead,models/x/red.tga\n");
    t.Text("models/x/other_default.skin", "nomesh,models/x/none.tga\n");  // another model's
    const Report report = CheckIn(t, "models/x/box.md3");
    ASSERT_EQ(Codes(report), (std::vector<std::string>{"SKIN_MESH", "SKIN_IMAGE"})) << Describe(report);
    // where[0] holds the skin's file name without its folder, where[1] the line counted from 1.
    // std::get throws if the value is of another type, so the types are checked along with the
    // values.
    EXPECT_EQ(std::get<std::string>(report.findings[0].where[0].value), "box_red.skin");
    EXPECT_EQ(std::get<long long>(report.findings[0].where[1].value), 1);
    EXPECT_EQ(std::get<long long>(report.findings[1].where[1].value), 2);

    // A skin file over the library's limit: one warning, not one per line.
    std::string big;
    while (big.size() <= zymd3::kMaxSkinFile) big += "nomesh,models/x/none.tga\n";
    t.Text("models/x/box_big.skin", big);
    const Report large = CheckIn(t, "models/x/box.md3");
    // Skins are checked in name order, so box_big comes first, before box_red with its two
    // findings as before.
    ASSERT_EQ(Codes(large), (std::vector<std::string>{"SKIN_SIZE", "SKIN_MESH", "SKIN_IMAGE"})) << Describe(large);
}

// A player of one-frame parts whose rows all play frame 0, and one change.
struct PlayerCase {
    // The one code the change should cause; an empty string means that no finding is expected.
    const char* code;
    // Run on a tree that WritePlayer has already filled.
    std::function<void(const Tree&)> change;
};

void WritePlayer(const Tree& t) {
    AddImages(t);
    md3build::Model lower = Clean(), upper = Clean(), head = Clean();
    // These tags let the unchanged player pass: lower carries tag_torso and upper tag_head. The
    // PLAYER_TAG case goes back to the tags of Clean() to break this.
    lower.tags = {{MakeTag("tag_torso")}};
    upper.tags = {{MakeTag("tag_head"), MakeTag("tag_weapon")}};
    head.tags = {{MakeTag("tag_head")}};
    t.Model("models/players/p/lower.md3", lower);
    // Level 1 is the same model as level 0, so the levels agree until a case changes one of them.
    t.Model("models/players/p/lower_1.md3", lower);
    t.Model("models/players/p/Upper.md3", upper);
    t.Model("models/players/p/head.md3", head);
    std::string cfg = "sex m\n";
    // An animation.cfg needs 25 rows here. Each starts at frame 0 and has one frame; since the
    // rows start alike, the legs rule moves nothing.
    for (int r = 0; r < 25; ++r) cfg += "0 1 0 15\n";
    t.Text("models/players/p/animation.cfg", cfg);
}

TEST(ContentCheck, PlayerFolders) {
    const std::vector<PlayerCase> cases = {
        {"", [](const Tree&) {}},
        {"PLAYER_PART", [](const Tree& t) { fs::remove(t.Root() / "models/players/p/head.md3"); }},
        {"PLAYER_TAG",
         [](const Tree& t) {
             // Both levels are replaced together. Changing lower.md3 alone would also make it
             // differ from lower_1.md3 and add a second code, while the case expects exactly one.
             md3build::Model lower = Clean();
             t.Model("models/players/p/lower.md3", lower);
             t.Model("models/players/p/lower_1.md3", lower);
         }},
        {"ANIM_FILE", [](const Tree& t) { t.Text("models/players/p/animation.cfg", "0 1 0 15\n"); }},
        {"ANIM_FILE", [](const Tree& t) { fs::remove(t.Root() / "models/players/p/animation.cfg"); }},
        {"ANIM_RANGE",
         [](const Tree& t) {
             // LEGS_WALK runs past lower's one frame once the legs rule moves
             // it back by LEGS_WALKCR - TORSO_GESTURE = 5.
             std::string cfg;
             // Rows from 13 on start at 5, which less the shift of 5 is frame 0, the one frame
             // there is. Row 14 has two frames and so needs 0 and 1, and frame 1 is past the end.
             // Only that row may be reported.
             for (int r = 0; r < 25; ++r) cfg += r == 14 ? "5 2 0 15\n" : r >= 13 ? "5 1 0 15\n" : "0 1 0 15\n";
             t.Text("models/players/p/animation.cfg", cfg);
         }},
        {"LOD_MISMATCH",
         [](const Tree& t) {
             // Only level 1 gets the other tag. lower.md3 keeps tag_torso, so the player check
             // still finds it there and the mismatch is the sole finding.
             md3build::Model lod = Clean();
             lod.tags = {{MakeTag("tag_other")}};
             t.Model("models/players/p/lower_1.md3", lod);
         }},
        // Level 3 is a level of the player module (the check knew 1 and 2).
        {"LOD_MISMATCH",
         [](const Tree& t) {
             // Levels 1 and 2 of the head do not exist; level 3 is compared all the same.
             md3build::Model lod = Clean();
             lod.tags = {{MakeTag("tag_other")}};
             t.Model("models/players/p/head_3.md3", lod);
         }},
    };
    for (const PlayerCase& c : cases) {
        // A fresh tree for each case, so the removed and replaced files of one do not reach the
        // next.
        Tree t;
        WritePlayer(t);
        c.change(t);
        zymd3::CheckRequest request;
        request.players = {(t.Root() / "models/players/p").string()};
        const auto reports = zymd3::CheckPaths(request);
        std::vector<std::string> codes;
        std::string text;
        // A player check returns several reports, so the codes are joined over all of them and a
        // stray finding in another file fails the case too.
        for (const auto& r : reports) {
            for (const std::string& code : Codes(r.report)) codes.push_back(code);
            text += r.name + ":\n" + Describe(r.report);
        }
        EXPECT_EQ(codes, c.code[0] ? std::vector<std::string>{c.code} : std::vector<std::string>{}) << c.code << "\n"
                                                                                                    << text;
    }
}

TEST(ContentCheck, OverMemory) {
    // The same checks with no disk at all: a binding or a test hands bytes.
    zymd3::MemorySource memory;
    memory.AddText("models/x/body.tga", "");
    memory.AddText("models/x/box_default.skin", "body,models/x/body.tga\nhead,models/x/none.tga\n");
    const std::vector<uint8_t> bytes = md3build::Build(Clean());
    memory.Add("models/x/box.md3", bytes);
    // The second argument is the label that messages use for the place searched, as the check for
    // "under memory" shows.
    zymd3::ContentChecker checker(memory, "memory");
    const Report report = checker.CheckModel("models/x/box.md3");
    EXPECT_EQ(Codes(report), (std::vector<std::string>{"IMAGE_MISSING", "SKIN_IMAGE"})) << Describe(report);
    EXPECT_NE(report.findings[0].message.find("under memory"), std::string::npos);
    const Report missing = checker.CheckModel("models/x/none.md3");
    ASSERT_EQ(Codes(missing), std::vector<std::string>{"FILE"});
    // An unreadable model still gives a report, with its finding marked as refusing, instead of an
    // empty report that would look like a pass.
    EXPECT_TRUE(missing.findings[0].refuses);
}

// ---- The safe writer -----------------------------------------------------------------

TEST(SaveFile, WritesThroughTheExclusiveTemporaryAndSaysWhyNot) {
    zytest::TempDir dir;
    const std::vector<uint8_t> bytes = {'n', 'e', 'w'};
    const std::string target = (dir.path() / "out.md3").string();
    zymd3::Findings findings;

    // A new file; then an existing one keeps its mode.
    ASSERT_TRUE(zymd3::SaveFile(target, bytes, findings));
    EXPECT_EQ(FileText(target), "new");
    // 0604 is unlike the modes a new file usually gets, so it survives only if the writer carries
    // it over to the file that replaces the old one.
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    ASSERT_TRUE(zymd3::SaveFile(target, std::vector<uint8_t>{'x'}, findings));
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask strips the file type from st_mode and leaves the permission bits, including the
    // set-id and sticky ones.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(FileText(target), "x");
    EXPECT_TRUE(findings.empty());

    // Links planted at temporary names are neither written through nor
    // removed as abandoned temporaries.
    zytest::TempDir elsewhere;
    const std::string victim = elsewhere.WriteText("victim", "keep");
    // One link with an empty suffix and two with six letters, so names that merely resemble a
    // temporary are covered along with complete ones.
    for (const char* name : {"out.md3.saving-aaaaaa", "out.md3.saving-", "out.md3.saving-zzzzzz"})
        fs::create_symlink(victim, dir.path() / name);
    ASSERT_TRUE(zymd3::SaveFile(target, bytes, findings));
    // The victim lies in another folder; had a link been opened for writing, its text would now be
    // "new".
    EXPECT_EQ(FileText(victim), "keep");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "out.md3.saving-aaaaaa"));
    EXPECT_EQ(FileText(target), "new");

    struct Refused {
        // Creates the obstacle and returns its path. It runs inside the loop, just before the save
        // it belongs to.
        std::function<std::string()> make;
        // The end of the message, compared word for word after the path.
        const char* reason;
    };
    const Refused cases[] = {
        {[&] {
             const std::string fifo = (dir.path() / "pipe.md3").string();
             ::mkfifo(fifo.c_str(), 0600);
             return fifo;
         },
         "a FIFO"},
        {[&] {
             fs::create_directory(dir.path() / "folder.md3");
             return (dir.path() / "folder.md3").string();
         },
         "a directory"},
        {[&] { return (dir.path() / "nofolder/out.md3").string(); }, "no such folder"},
        {[&] {
             // The link exists but its target does not, so a plain existence test, which follows
             // links, would take the target for a new file.
             fs::create_symlink(dir.path() / "nothing", dir.path() / "dangling.md3");
             return (dir.path() / "dangling.md3").string();
         },
         "a link that leads nowhere"},
    };
    for (const Refused& c : cases) {
        const std::string path = c.make();
        findings.clear();
        EXPECT_FALSE(zymd3::SaveFile(path, bytes, findings)) << path;
        ASSERT_EQ(findings.size(), 1u) << path;
        EXPECT_EQ(findings[0].code, "WRITE");
        EXPECT_EQ(findings[0].message, "cannot write " + path + ": " + c.reason);
    }
    // The refused FIFO is still a FIFO: it was not replaced by a regular file of the same name.
    EXPECT_EQ(fs::status(dir.path() / "pipe.md3").type(), fs::file_type::fifo);

    // A full disk: the old file stays, no temporary is left.
    vekFileIO_FailWritesAfter(1);
    findings.clear();
    EXPECT_FALSE(zymd3::SaveFile(target, std::vector<uint8_t>(100, 'y'), findings));
    // The setting outlives the call, so it is put back before the assertions. A failing ASSERT
    // returns from the test at once and would otherwise leave writes failing for the tests that
    // follow.
    vekFileIO_FailWritesAfter(-1);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].message, "cannot write " + target + ": write failed (disk full?)");
    // "new" dates from the save beside the planted links; the 100 bytes of the failed save did not
    // touch it.
    EXPECT_EQ(FileText(target), "new");
    // The planted links share the prefix of real temporaries, so they are left out of the count.
    // symlink_status looks at the link itself; status would follow it to the victim and count it
    // as a file.
    int temporaries = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().starts_with("out.md3.saving-") && !fs::is_symlink(e.symlink_status()))
            ++temporaries;
    EXPECT_EQ(temporaries, 0);

    // A folder that may not be written.
    if (::geteuid() != 0) {
        fs::create_directory(dir.path() / "locked");
        ::chmod((dir.path() / "locked").c_str(), 0500);
        const std::string locked = (dir.path() / "locked/out.md3").string();
        findings.clear();
        EXPECT_FALSE(zymd3::SaveFile(locked, bytes, findings));
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0].message, "cannot write " + locked + ": permission denied");
        ::chmod((dir.path() / "locked").c_str(), 0700);
    }
}

}  // namespace
