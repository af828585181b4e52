// The desktop's part of the tool, run as a file manager runs it: the
// thumbnailer's own Exec line on a corpus model, a player pack and a map pack
// made from corpus files, and damaged files; the MIME types in a database
// built for the test; GNOME's thumbnail factory running the installed
// thumbnailer in its sandbox; and a batch over a game folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "corpus.h"
#include "host_scratch.h"
#include "md3builder.h"
#include "pack_fixture.h"
#include "player_parts.h"
#include "tool_run.h"
#include "zyFileIO.h"

namespace fs = std::filesystem;

namespace {

// Both macros must be string literals supplied by the build. Checked-in inputs such as the desktop
// entries are read under kSource; the built tool, the drawn icon and the install step come from
// kBinary.
const fs::path kSource = ZYMODEL_SOURCE_DIR;
const fs::path kBinary = ZYMODEL_BINARY_DIR;

// A status of -1 means the command did not exit normally, for instance because a signal ended it,
// so a crash can never match the 0, 1 or 2 a test expects.
struct Shell {
    int status = -1;
    std::string out;
};

// Runs a shell command line; its standard output (and error, with `both`).
Shell Sh(const std::string& command, bool both = true) {
    Shell r;
    // The name depends on the process id alone, so every call in one test process reuses the same
    // file. Calls must therefore run one after another; each reads the file and removes it before
    // returning.
    const fs::path out = fs::temp_directory_path() / ("zythumb" + std::to_string(::getpid()) + ".txt");
    // The redirection is appended to the text, so in an && list it binds to the last command only.
    // With `both` false, standard error goes to the test's own and r.out holds nothing but
    // standard output, which exact comparisons need.
    const int raw = std::system((command + " >" + zytest::Quote(out.string()) + (both ? " 2>&1" : "")).c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = zytest::Slurp(out);
    fs::remove(out);
    return r;
}

bool Have(const std::string& program) {
    return Sh("command -v " + program).status == 0;
}

// The pixels are four bytes each, row after row from the top, without padding. Alpha checks no
// bounds, so callers keep x below width and y below height. At width 128, pixel (1, 2) has its
// alpha at (2 * 128 + 1) * 4 + 3 = 1031.
struct Png {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    int Alpha(int x, int y) const { return rgba[(static_cast<size_t>(y) * width + x) * 4 + 3]; }
    // The test is a plain function pointer, so it cannot carry state; its bool result adds 0 or 1.
    // An empty picture counts 0, because i + 3 is already past the end.
    int Count(bool (*test)(const uint8_t*)) const {
        int n = 0;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4) n += test(&rgba[i]);
        return n;
    }
};

bool ReadPng(const fs::path& path, Png* png) {
    int channels = 0;
    // The final 4 makes the loader expand every picture to RGBA whatever the file holds, which the
    // size in assign and the stride in Png rely on. A picture without alpha comes back fully
    // opaque.
    stbi_uc* data = stbi_load(path.c_str(), &png->width, &png->height, &channels, 4);
    if (!data) return false;
    png->rgba.assign(data, data + static_cast<size_t>(png->width) * png->height * 4);
    stbi_image_free(data);
    return true;
}

// Partly transparent edge pixels are neither Clear nor Opaque, so the two counts need not add up
// to the whole picture.
bool Clear(const uint8_t* p) {
    return p[3] == 0;
}
bool Opaque(const uint8_t* p) {
    return p[3] == 255;
}
// Colour is judged by the spread between the strongest and weakest channel: (120, 110, 100)
// spreads 20 and passes as grey, (150, 120, 100) spreads 50 and counts as coloured.
bool Coloured(const uint8_t* p) {
    return p[3] == 255 && std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 24;
}
// The missing-image checker's magenta, however lit.
bool Magenta(const uint8_t* p) {
    // Red and blue must each exceed green by more than 60, so (100, 20, 100) counts and no grey
    // can. Any alpha above 0 is enough, which also catches blended edge pixels.
    return p[3] > 0 && p[0] > p[1] + 60 && p[2] > p[1] + 60;
}

// The key = value lines of a desktop-entry file's one group.
std::map<std::string, std::string> DesktopEntry(const fs::path& path, const std::string& group) {
    std::map<std::string, std::string> keys;
    std::istringstream in(zytest::Slurp(path));
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        // Each line starting with a bracket opens or closes the wanted group, so keys of other
        // groups are dropped.
        if (!line.empty() && line[0] == '[') inGroup = line == "[" + group + "]";
        // The split is at the first equals sign, so a value may contain more of them. Nothing is
        // trimmed, and a repeated key keeps its last value.
        const std::size_t eq = line.find('=');
        if (inGroup && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// The thumbnailer's Exec line with its fields filled as a file manager fills
// them: %i the input path, %o the output, %s the size.
std::string FillExec(std::string exec, const fs::path& in, const fs::path& out, int size) {
    // The paths are quoted before they go in, so one with spaces stays a single argument. The
    // template then reads: zymodel thumbnail, the input, the output, --size 128.
    const std::map<std::string, std::string> fields = {
        {"%i", zytest::Quote(in.string())}, {"%o", zytest::Quote(out.string())}, {"%s", std::to_string(size)}};
    // Every search starts again at the beginning and so also scans text already put in. The paths
    // handed over must not contain %i, %o or %s themselves.
    for (const auto& [field, value] : fields)
        for (std::size_t at; (at = exec.find(field)) != std::string::npos;) exec.replace(at, field.size(), value);
    return exec;
}

// Returns an assignment to put in front of a command, so it holds for that command alone. The
// build's bin folder comes first, so the bare name zymodel in the Exec line finds the built tool
// before an installed one.
std::string PathWithTool() {
    const char* path = std::getenv("PATH");
    return "PATH=" + zytest::Quote((kBinary / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
}

std::string Bytes(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Corpus files put into small packs and loose files of the test's own.
class ThumbnailCorpusTest : public ::testing::Test {
protected:
    // A missing corpus is a failure where the corpus is required and a skip elsewhere; either way
    // the test body does not run. The search path is opened here because the helpers below look up
    // and read game files through it.
    void SetUp() override {
        if (!zytest::HaveCorpus()) {
            if (zytest::CorpusRequired()) FAIL() << "no corpus in " << zytest::CorpusDescription();
            GTEST_SKIP() << "no corpus";
        }
        search_ = std::make_unique<zytest::CorpusSearchPath>();
        ASSERT_TRUE(search_->ok());
    }
    void TearDown() override { search_.reset(); }

    // The largest corpus model outside the player folders.
    std::string Model() const {
        std::string best;
        // Starting at 0 with a strict comparison means a model whose size stays 0 is never chosen,
        // and the first of equal sizes wins. The result is empty if nothing qualifies, so callers
        // that depend on it should check.
        unsigned long long bestSize = 0;
        for (const std::string& m : zytest::CorpusModels()) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            if (m.rfind("models/players/", 0) == 0) continue;
            unsigned long long size = 0;
            vekFileIO_FindFile(m.c_str(), nullptr, 0, nullptr, 0, &size);
            if (size > bestSize) best = m, bestSize = size;
        }
        return best;
    }
    // Every file of the first corpus player, as pack entries.
    std::vector<packtest::PackEntry> PlayerEntries() const {
        std::vector<packtest::PackEntry> entries;
        const std::vector<std::string> players = zytest::CorpusPlayers();
        // No player gives an empty list rather than a failure, and the test asserts on it.
        // Otherwise each file keeps its full game path as its entry name, so the pack has the
        // layout of a game folder.
        if (players.empty()) return entries;
        for (const std::string& file : zytest::CorpusFiles((players.front() + "/*").c_str()))
            entries.push_back({file, Bytes(zytest::ReadGameFile(file))});
        return entries;
    }
    std::vector<packtest::PackEntry> MapEntries() const {
        std::vector<packtest::PackEntry> entries;
        for (const std::string& shot : zytest::CorpusFiles("levelshots/*")) {
            // The lower-case copy serves only the extension test, so that .TGA and .jpg both
            // match; the entry keeps the name as found.
            const std::string lower = [&] {
                std::string l = shot;
                // The cast to unsigned char is needed because tolower is undefined for negative
                // values, which bytes above 127 can be in a plain char.
                for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                return l;
            }();
            // The length test comes first because size() - 4 would wrap round on a shorter name
            // and make substr throw.
            if (lower.size() < 4 ||
                (lower.substr(lower.size() - 4) != ".tga" && lower.substr(lower.size() - 4) != ".jpg"))
                continue;
            entries.push_back({shot, Bytes(zytest::ReadGameFile(shot))});
            // The map's content is plain text, so the level shot is the only picture in the pack.
            // The loop stops after one shot; with none, the list stays empty.
            entries.push_back({"maps/arena.bsp", "IBSP not really a map"});
            break;
        }
        return entries;
    }

    hosttest::ScratchFolder scratch_;
    std::unique_ptr<zytest::CorpusSearchPath> search_;
};

TEST(ThumbnailerEntryTest, NamesTheToolAndTheTypesItDraws) {
    const std::map<std::string, std::string> entry =
        DesktopEntry(kSource / "data/desktop/zymodel.thumbnailer", "Thumbnailer Entry");
    // at() throws when a key is missing, which the test framework reports as a failure, so a lost
    // key cannot pass unnoticed.
    EXPECT_EQ(entry.at("TryExec"), "zymodel");
    // The exact text matters to the corpus test too, which takes this line from the file and
    // replaces its three fields.
    EXPECT_EQ(entry.at("Exec"), "zymodel thumbnail %i %o --size %s");
    EXPECT_EQ(entry.at("MimeType"), "model/x-md3;application/x-md3;application/x-pk3;");
    const std::map<std::string, std::string> view =
        DesktopEntry(kSource / "data/desktop/zymodel-view.desktop", "Desktop Entry");
    EXPECT_EQ(view.at("Exec"), "zymodel view %f");
    // Compared with the thumbnailer's list rather than a literal, so the two files cannot drift
    // apart: a type that gets a thumbnail also opens in the viewer.
    EXPECT_EQ(view.at("MimeType"), entry.at("MimeType"));
    EXPECT_EQ(view.at("Icon"), "zymodel");
    // The icon the build drew with the tool from its built-in model.
    Png icon;
    ASSERT_TRUE(ReadPng(kBinary / "share/icons/hicolor/256x256/apps/zymodel.png", &icon));
    EXPECT_EQ(icon.width, 256);
    EXPECT_EQ(icon.height, 256);
    // A clear corner shows the background is transparent, and more than 8192 opaque pixels, an
    // eighth of the picture, show that something was drawn.
    EXPECT_EQ(icon.Alpha(0, 0), 0);
    EXPECT_GT(icon.Count(Opaque), 256 * 256 / 8);
    EXPECT_EQ(icon.Count(Magenta), 0);
}

TEST_F(ThumbnailCorpusTest, TheExecLineDrawsModelsAndPacksAndRefusesDamage) {
    const std::string exec = DesktopEntry(kSource / "data/desktop/zymodel.thumbnailer", "Thumbnailer Entry").at("Exec");
    const fs::path dir = scratch_.path();
    const std::string model = Model();
    ASSERT_FALSE(model.empty());
    const std::string modelBytes = Bytes(zytest::ReadGameFile(model));
    // Alone, as a file manager's sandbox hands it over: no images found.
    std::ofstream(dir / "model.md3", std::ios::binary) << modelBytes;
    const std::vector<packtest::PackEntry> player = PlayerEntries(), map = MapEntries();
    ASSERT_FALSE(player.empty());
    ASSERT_FALSE(map.empty());
    ASSERT_TRUE(packtest::WritePack(dir / "player.pk3", player));
    std::vector<packtest::PackEntry> bare;  // the same player without its images
    for (const packtest::PackEntry& e : player) {
        // Four characters are compared, so the five of .skin are matched without the dot. The test
        // is case-sensitive and needs names of at least four characters.
        const std::string ext = e.name.substr(e.name.size() - 4);
        if (ext == ".md3" || ext == ".cfg" || ext == "skin") bare.push_back(e);
    }
    // If nothing had been left out, the two player packs would be equal and the comparison at the
    // end of the test would mean nothing.
    ASSERT_LT(bare.size(), player.size());
    ASSERT_TRUE(packtest::WritePack(dir / "bare.pk3", bare));
    ASSERT_TRUE(packtest::WritePack(dir / "map.pk3", map));
    // 300 bytes keep the whole 108-byte MD3 header but cut off the data it points to, so a look at
    // the header alone would not reveal the damage. The temporary stream closes at the end of the
    // statement, so the file is complete before the tool runs.
    std::ofstream(dir / "short.md3", std::ios::binary) << modelBytes.substr(0, 300);
    // The first four bytes are the signature of a ZIP entry and the other 500 are filler, so the
    // refusal has to come from reading the archive further than its signature.
    std::ofstream(dir / "broken.pk3", std::ios::binary) << "PK\3\4" + std::string(500, '\x7F');
    std::ofstream(dir / "notes.md3", std::ios::binary) << "a text file named like a model\n";

    struct Case {
        const char* what;
        const char* file;
        bool made;
        bool cutOut;  // a subject on a transparent ground (else a level shot, opaque)
        bool images;  // images of its own to draw
    };
    const Case cases[] = {
        {"a corpus model alone: grey, never the checker", "model.md3", true, true, false},
        {"a player pack", "player.pk3", true, true, true},
        {"a player pack without images: grey", "bare.pk3", true, true, false},
        {"a map pack: its level shot", "map.pk3", true, false, true},
        {"a model cut short", "short.md3", false, false, false},
        {"a pack that is no archive", "broken.pk3", false, false, false},
        {"text named like a model", "notes.md3", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = dir / (std::string(c.file) + ".png");
        // Starting in / keeps the tool from finding game files relative to the test's working
        // folder. The PATH assignment stands directly before the tool's name so that it applies to
        // that command.
        const Shell r = Sh("cd / && " + PathWithTool() + " " + FillExec(exec, dir / c.file, out, 128));
        if (!c.made) {
            // Exactly 1 separates an orderly refusal from a crash, which gives -1, and from a tool
            // the shell did not find, which gives 127.
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_FALSE(fs::exists(out)) << "no output file for a failure";
            EXPECT_NE(r.out.find("zymodel: "), std::string::npos) << r.out;
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.out;
        Png png;
        ASSERT_TRUE(ReadPng(out, &png));
        // Only the longer side has to equal the requested size; the shorter one follows the shape
        // of what is drawn.
        EXPECT_EQ(std::max(png.width, png.height), 128);
        if (c.cutOut) {
            EXPECT_EQ(png.Count(Magenta), 0);
            EXPECT_GT(png.Count(Clear), 0);
            EXPECT_GT(png.Count(Opaque), png.width * png.height / 10);
            // Framed tight: the subject reaches all four edges.
            bool top = false, bottom = false, left = false, right = false;
            // Any alpha above 0 counts as reaching the edge, so a softened outline is enough. One
            // wholly transparent row or column at the border leaves its flag false.
            for (int x = 0; x < png.width; ++x) top |= png.Alpha(x, 0) > 0, bottom |= png.Alpha(x, png.height - 1) > 0;
            for (int y = 0; y < png.height; ++y) left |= png.Alpha(0, y) > 0, right |= png.Alpha(png.width - 1, y) > 0;
            EXPECT_TRUE(top && bottom && left && right);
        } else {
            EXPECT_EQ(png.Count(Opaque), png.width * png.height);
        }
        // A hundredth is allowed rather than none: at 128 by 128, fewer than 163 coloured pixels
        // still pass as grey.
        if (!c.images) {
            EXPECT_LT(png.Count(Coloured), png.width * png.height / 100);
        }
        // Only the level shot must show colour here. The textured player is checked after the
        // loop, against its grey twin.
        if (!c.cutOut) {
            EXPECT_GT(png.Count(Coloured), png.width * png.height / 20);
        }
    }
    // The player drawn with the pack's own images, not as without them.
    Png textured, grey;
    ASSERT_TRUE(ReadPng(dir / "player.pk3.png", &textured));
    ASSERT_TRUE(ReadPng(dir / "bare.pk3.png", &grey));
    // The pixels are compared index by index, so both pictures must have the same dimensions or
    // the second read could run past its end.
    ASSERT_EQ(textured.width, grey.width);
    ASSERT_EQ(textured.height, grey.height);
    int differ = 0;
    // A pixel counts once, when any of red, green or blue is more than 24 apart; the break stops a
    // second channel from counting it again. Alpha is left out, so the difference has to lie in
    // the colours.
    for (size_t i = 0; i + 3 < textured.rgba.size(); i += 4)
        for (int k = 0; k < 3; ++k)
            if (std::abs(textured.rgba[i + k] - grey.rgba[i + k]) > 24) {
                ++differ;
                break;
            }
    EXPECT_GT(differ, textured.Count(Opaque) / 5);
}

TEST_F(ThumbnailCorpusTest, TheMimeDatabaseNamesModelsAndPacks) {
    if (!Have("update-mime-database") || !Have("xdg-mime") || !Have("gio"))
        GTEST_SKIP() << "shared-mime-info, xdg-utils or gio not installed (scripts/install-deps.sh installs them)";
    const fs::path data = scratch_.path() / "data";
    // The definition must lie in mime/packages before the update runs, because the update compiles
    // what it finds there into the files beside that folder.
    fs::create_directories(data / "mime/packages");
    fs::copy_file(kSource / "data/desktop/zymodel-mime.xml", data / "mime/packages/zymodel.xml");
    ASSERT_EQ(Sh("update-mime-database " + zytest::Quote((data / "mime").string())).status, 0);
    const std::string modelBytes = Bytes(zytest::ReadGameFile(Model()));
    std::ofstream(scratch_.path() / "a.md3", std::ios::binary) << modelBytes;
    // The same bytes without an extension can be recognised only by their content, so this case
    // tests the database's content rule and a.md3 the usual name.
    std::ofstream(scratch_.path() / "no_extension", std::ios::binary) << modelBytes;
    ASSERT_TRUE(packtest::WritePack(scratch_.path() / "a.pk3", {{"models/a.md3", modelBytes}}));
    // Both archives hold the same entry and differ only in name. The pack type must go by the
    // extension, and an ordinary .zip must keep its own type.
    ASSERT_TRUE(packtest::WritePack(scratch_.path() / "a.zip", {{"models/a.md3", modelBytes}}));
    // xdg-mime asks gio on a GNOME desktop; without one it asks file(1),
    // which knows nothing of the shared database.
    const std::string env = "XDG_DATA_HOME=" + zytest::Quote(data.string()) + " XDG_CURRENT_DESKTOP=GNOME ";
    const std::pair<const char*, const char*> cases[] = {
        {"a.md3", "model/x-md3"},
        {"no_extension", "model/x-md3"},
        {"a.pk3", "application/x-pk3"},
        {"a.zip", "application/zip"},
    };
    for (const auto& [file, type] : cases) {
        // Standard error is left out because the output is compared exactly, down to the newline.
        const Shell r = Sh(env + "xdg-mime query filetype " + zytest::Quote((scratch_.path() / file).string()), false);
        EXPECT_EQ(r.out, std::string(type) + "\n") << file;
    }
    // An alias line gives the other name first and the real type second; a subclass line gives the
    // type first and its parent second.
    EXPECT_NE(zytest::Slurp(data / "mime/aliases").find("application/x-md3 model/x-md3"), std::string::npos);
    EXPECT_NE(zytest::Slurp(data / "mime/subclasses").find("application/x-pk3 application/zip"), std::string::npos);
}

// GNOME's factory runs a thumbnailer in a bubblewrap sandbox that binds only
// /usr: one installed under another prefix is found (its entry and types
// read through XDG_DATA_DIRS) but cannot run, so the whole chain is shown
// with a prefix under /usr/local, where the machine lets the test make one.
TEST_F(ThumbnailCorpusTest, GnomesThumbnailFactoryRunsTheInstalledThumbnailer) {
    const std::string python = "/usr/bin/python3";
    if (Sh(python + " -c 'import gi; gi.require_version(\"GnomeDesktop\", \"3.0\")'").status != 0 || !Have("bwrap") ||
        !Have("update-mime-database"))
        GTEST_SKIP() << "python3-gi, gir1.2-gnomedesktop-3.0 or bubblewrap not installed (scripts/install-deps.sh)";
    const std::string modelBytes = Bytes(zytest::ReadGameFile(Model()));
    const fs::path input = scratch_.path() / "model.md3";
    std::ofstream(input, std::ios::binary) << modelBytes;

    // The prefix under /usr/local goes with the test, however it ends.
    struct Removed {
        fs::path path;
        ~Removed() {
            // The error_code form keeps remove_all from throwing out of a destructor. The path
            // stays empty when no folder was made, and then nothing is removed.
            std::error_code ec;
            if (!path.empty()) fs::remove_all(path, ec);
        }
    } local;
    std::vector<fs::path> prefixes = {scratch_.path() / "prefix"};
    // mkdtemp replaces the six X characters in place, so this must be a writable string;
    // afterwards it holds the real folder name. If the access check fails, mkdtemp is not called.
    std::string made = "/usr/local/lib/zymodel-thumbtest-XXXXXX";
    const bool underUsr = ::access("/usr/local/lib", W_OK) == 0 && ::mkdtemp(made.data()) != nullptr;
    if (underUsr) {
        local.path = made;
        prefixes.push_back(made);
    }
    for (const fs::path& prefix : prefixes) {
        // This decides which result is expected: a thumbnail when the prefix lies under /usr/, a
        // failed run otherwise. Type and thumbnailer must be found in both cases.
        const bool sandboxSeesIt = prefix.string().rfind("/usr/", 0) == 0;
        SCOPED_TRACE(prefix.string());
        const Shell install =
            Sh("cmake --install " + zytest::Quote(kBinary.string()) + " --prefix " + zytest::Quote(prefix.string()));
        ASSERT_EQ(install.status, 0) << install.out;
        const fs::path share = prefix / "share";
        for (const char* file : {"thumbnailers/zymodel.thumbnailer", "mime/packages/zymodel.xml",
                                 "applications/zymodel-view.desktop", "icons/hicolor/256x256/apps/zymodel.png"})
            EXPECT_TRUE(fs::is_regular_file(share / file)) << file;
        // Type lookup reads the compiled database, not the installed XML, so this has to come
        // before the factory runs.
        ASSERT_EQ(Sh("update-mime-database " + zytest::Quote((share / "mime").string())).status, 0);
        // A cache of its own: the factory never retries a failure it cached.
        const fs::path cache = scratch_.path() / ("cache-" + prefix.filename().string());
        fs::remove_all(cache);
        // The sandbox cannot see the leak checker's suppressions (they lie
        // outside /usr): a sanitised tool checks no leaks there.
        const std::string env =
            "ASAN_OPTIONS=detect_leaks=0 LSAN_OPTIONS= HOME=" + zytest::Quote(scratch_.path().string()) +
            " XDG_CACHE_HOME=" + zytest::Quote(cache.string()) +
            " XDG_DATA_DIRS=" + zytest::Quote(share.string() + ":/usr/share") +
            " PATH=" + zytest::Quote((prefix / "bin").string() + ":/usr/bin:/bin") + " ";
        // Only standard output is captured, since the script's result lines are searched for below
        // and library warnings would mix with them.
        const Shell r = Sh(env + python + " " + zytest::Quote((kSource / "tests/tool/thumbnail_factory.py").string()) +
                               " " + zytest::Quote(input.string()),
                           false);
        EXPECT_NE(r.out.find("mime model/x-md3\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("can 1\n"), std::string::npos) << r.out;
        if (!sandboxSeesIt) {
            EXPECT_NE(r.out.find("failed "), std::string::npos) << "the sandbox has only /usr: " << r.out;
            continue;
        }
        EXPECT_NE(r.out.find("made "), std::string::npos) << r.out;
        const std::size_t saved = r.out.find("saved ");
        ASSERT_NE(saved, std::string::npos) << r.out;
        // Cuts out the path between the six characters of the marker and the end of its line. With
        // the marker at 20 and the newline at 34, it takes 34 - 20 - 6 = 8 characters from
        // position 26.
        const fs::path thumbnail = r.out.substr(saved + 6, r.out.find('\n', saved) - saved - 6);
        Png png;
        ASSERT_TRUE(ReadPng(thumbnail, &png)) << thumbnail;
        EXPECT_EQ(std::max(png.width, png.height), 128) << "the factory's normal size";
        EXPECT_GT(png.Count(Clear), 0);
        EXPECT_GT(png.Count(Opaque), 0);
        EXPECT_EQ(png.Count(Magenta), 0);
        fs::remove_all(cache);
    }
    // A failure rather than a skip: without the second prefix the loop has seen only the run that
    // is expected to fail.
    if (!underUsr) ADD_FAILURE() << "/usr/local/lib is not writable: the factory's sandbox run was not shown";
}

TEST(ThumbnailBatchTest, DrawsEveryPlayerAndModelAndSumsUpFailures) {
    hosttest::ScratchFolder scratch;
    std::string rows;
    for (int i = 0; i < 25; ++i) rows += "0 1 0 10\n";
    md3build::Model prop;
    prop.surfaces.push_back(md3build::MakeBox("prop", "textures/prop", {-1, -1, 0}, {1, 1, 2}));
    // The frame's bounds are worked out from the model, so the box has to be in it first.
    prop.frames.push_back(md3build::BoundsOfFrame(prop, 0, "f"));
    prop.tags.resize(1);
    const std::string propBytes = zytest::FileBytes(prop);
    const std::string dir = "models/players/box/";
    // Seven entries make four pictures: the three body parts and the animation file together give
    // one player, and each of the three props gives its own.
    const std::vector<packtest::PackEntry> entries = {
        {dir + "lower.md3", zytest::FileBytes(zytest::PlayerPart(1, {"tag_torso"}, "l_legs", 2.0f, 0.0f))},
        {dir + "upper.md3", zytest::FileBytes(zytest::PlayerPart(1, {"tag_head"}, "u_torso", 2.0f, 0.0f))},
        {dir + "head.md3", zytest::FileBytes(zytest::PlayerPart(1, {}, "h_head", 0.0f, 0.0f))},
        {dir + "animation.cfg", rows},
        {"models/a/one.md3", propBytes},
        {"models/b/two.md3", propBytes},
        {"models/c/three.md3", propBytes},
    };
    ASSERT_TRUE(packtest::WritePack(scratch.path() / "game/pak0.pk3", entries));
    const std::string game = "--game " + zytest::Quote((scratch.path() / "game").string());
    // Each picture keeps its model's game path with .png as the extension; the player's is named
    // after its folder, not after a part.
    const std::vector<std::string> pictures = {"models/players/box.png", "models/a/one.png", "models/b/two.png",
                                               "models/c/three.png"};
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        // Each job count writes to its own folder, so the second run cannot pass on pictures left
        // by the first.
        const fs::path out = scratch.path() / (std::string("out") + jobs);
        const zytest::ToolRun r = zytest::RunToolIn(
            scratch.path(), scratch.path(),
            "thumbnail " + game + " --all -o " + zytest::Quote(out.string()) + " --size 48 --jobs " + jobs);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no progress line off a terminal";
        for (const std::string& picture : pictures) {
            Png png;
            ASSERT_TRUE(ReadPng(out / picture, &png)) << picture;
            EXPECT_EQ(std::max(png.width, png.height), 48);
        }
    }
    // A damaged model among them: the others are drawn, the failure summed up.
    fs::create_directories(scratch.path() / "game/models/b");
    // A loose file beside the pack brings the count from four to five, which the summary has to
    // show. 120 bytes are the MD3 header and 12 bytes more.
    std::ofstream(scratch.path() / "game/models/b/broken.md3", std::ios::binary) << propBytes.substr(0, 120);
    const fs::path out = scratch.path() / "damaged";
    const std::string args = "thumbnail " + game + " --all -o " + zytest::Quote(out.string()) + " --size 48";
    const std::string command = zytest::Quote(zytest::ToolPath()) + " " + args;
    const zytest::ToolRun r = zytest::RunToolIn(scratch.path(), scratch.path(), args);
    // One failure is enough for status 1, although the other four pictures must still be written.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("1 of 5 thumbnails failed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("models/b/broken.md3: cannot load"), std::string::npos) << r.err;
    for (const std::string& picture : pictures) EXPECT_TRUE(fs::exists(out / picture)) << picture;
    EXPECT_FALSE(fs::exists(out / "models/b/broken.png"));
    // On a terminal, a progress line.
    if (Have("script")) {
        // script runs the command on a pseudo-terminal, which a redirected run lacks, and passes
        // its output on to be captured. The command is quoted a second time because script takes
        // it as one argument. The count reaches 5 of 5 because the failed model is counted too.
        const Shell tty = Sh("script -qec " + zytest::Quote(command) + " /dev/null");
        EXPECT_NE(tty.out.find("thumbnails: 5 of 5"), std::string::npos) << tty.out;
    }
    // No search path: nothing to draw from.
    const Shell none = Sh("ZYMODEL_GAME= " + zytest::Quote(zytest::ToolPath()) + " thumbnail --all -o x");
    EXPECT_EQ(none.status, 2) << none.out;
}

}  // namespace
