// A whole game at once, run as the tool: `export --all` over a small test
// game (a pack of a few corpus models and one corpus player, and loose files
// beside it) writes every .glb, skips what is up to date on a second run,
// makes again what a changed source fed, gives the same bytes from one
// process as from several, and reports a damaged model while writing the
// rest; `gallery` writes a site that headless Chromium plays (index, search,
// a player's and a model's page), served on 127.0.0.1 by `gallery --serve`,
// which keeps requests inside the site.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "corpus.h"
#include "libtest.h"
#include "pack_fixture.h"
#include "tool_run.h"

using namespace zytest;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

const char kPlayer[] = "models/players/sergei";
// The player's files that the game reads (its levels of detail left out,
// to keep the pack small), and a few small models.
const std::vector<std::string> kPlayerFiles = {
    "animation.cfg",      "head.md3",           "head_default.skin", "head_blue.skin", "head_red.skin",
    "lower.md3",          "lower_default.skin", "lower_blue.skin",   "lower_red.skin", "upper.md3",
    "upper_default.skin", "upper_blue.skin",    "upper_red.skin",    "skin.tga",       "skinblue.tga",
    "skinred.tga",        "face.tga",           "faceblue.tga",      "facered.tga",    "hairs.tga",
    "hairsblue.tga",      "hairsred.tga"};
const std::vector<std::string> kModels = {"models/ammo/hook/hook.md3", "models/dpoints/a_blue.md3",
                                          "models/dpoints/a_red.md3", "models/dpoints/a_white.md3"};

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Glb(const std::string& md3) {
    return md3.substr(0, md3.size() - 4) + ".glb";
}

struct TestGame {
    fs::path folder;
    std::vector<std::string> models;  // every .md3 of the pack, sorted as the search path sorts
};

// The test game, made once from the corpus: its pack holds the models and
// the player; nothing loose yet.
const TestGame& Game() {
    static const TestGame game = [] {
        TestGame g;
        g.folder = fs::temp_directory_path() / ("zymodel_gallery_game_" + std::to_string(getpid()));
        fs::remove_all(g.folder);
        CorpusSearchPath search;
        std::vector<packtest::PackEntry> entries;
        auto add = [&](const std::string& name) {
            const std::vector<uint8_t> bytes = ReadGameFile(name);
            entries.push_back({name, std::string(bytes.begin(), bytes.end())});
            if (name.ends_with(".md3")) g.models.push_back(name);
        };
        for (const std::string& m : kModels) add(m);
        for (const std::string& f : kPlayerFiles) add(std::string(kPlayer) + "/" + f);
        std::sort(g.models.begin(), g.models.end(), [](auto& a, auto& b) { return Lower(a) < Lower(b); });
        EXPECT_TRUE(packtest::WritePack(g.folder / "test.pk3", entries));
        return g;
    }();
    // Registered once the game is made, so it runs before the game goes.
    static const bool removed = std::atexit([] { fs::remove_all(Game().folder); }) == 0;
    (void)removed;
    return game;
}

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveCorpus()) {
            if (CorpusRequired()) FAIL() << "corpus missing: " << CorpusDescription();
            GTEST_SKIP() << "no corpus: " << CorpusDescription();
        }
        scratch_ = fs::temp_directory_path() / ("zymodel_gallery_" + std::to_string(getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(scratch_);
        fs::create_directories(scratch_);
        game_ = scratch_ / "game";
        fs::create_directories(game_);
        fs::copy_file(Game().folder / "test.pk3", game_ / "test.pk3");
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(scratch_);
    }
    ToolRun Run(const std::string& args) {
        return RunToolIn(scratch_, scratch_, "--game " + Quote(game_.string()) + " " + args);
    }
    // Every output a full export of the test game writes: the models, then
    // the player.
    std::vector<std::string> Outputs() const {
        std::vector<std::string> out;
        for (const std::string& m : Game().models) out.push_back(Glb(m));
        out.push_back(std::string(kPlayer) + ".glb");
        return out;
    }
    std::map<std::string, fs::file_time_type> Times(const fs::path& folder) const {
        std::map<std::string, fs::file_time_type> times;
        for (const std::string& o : Outputs())
            if (fs::exists(folder / o)) times[o] = fs::last_write_time(folder / o);
        return times;
    }
    // A loose copy of a model in the game folder, under another name.
    void Loose(const std::string& name, std::vector<uint8_t> bytes) {
        const fs::path path = game_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static std::vector<uint8_t> CorpusBytes(const std::string& name) {
        CorpusSearchPath search;
        return ReadGameFile(name);
    }

    fs::path scratch_, game_;
};

std::string Summary(std::size_t written, std::size_t skipped, std::size_t failed) {
    return std::to_string(written) + " written, " + std::to_string(skipped) + " up to date, " + std::to_string(failed) +
           " failed";
}

// The summary line without what it says of warnings.
std::string FirstLine(const std::string& out) {
    return out.substr(0, std::min(out.find(" ("), out.find('\n')));
}

TEST_F(BatchTest, ExportAllWritesEverythingThenSkipsWhatIsUpToDate) {
    const fs::path out = scratch_ / "out";
    const std::vector<std::string> outputs = Outputs();
    ToolRun r = Run("export --all -o out --jobs 3");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FirstLine(r.out), Summary(outputs.size(), 0, 0)) << r.out;
    // No failure listed, and no progress line when standard error is no terminal.
    EXPECT_EQ(r.err, "");
    for (const std::string& o : outputs) {
        ASSERT_TRUE(fs::is_regular_file(out / o)) << o;
        EXPECT_EQ(Slurp(out / o).substr(0, 4), "glTF") << o;
    }
    // The player is the whole player: its three parts and its skin sets.
    const std::string player = Slurp(out / (std::string(kPlayer) + ".glb"));
    for (const char* part :
         {"\"lower\"", "\"upper\"", "\"head\"", "KHR_materials_variants", "LEGS_WALK", "TORSO_GESTURE"})
        EXPECT_NE(player.find(part), std::string::npos) << part;

    const auto before = Times(out);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a rewrite would show in the times
    r = Run("export --all -o out");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Summary(0, outputs.size(), 0) + "\n");
    EXPECT_EQ(Times(out), before) << "an up-to-date file was written again";

    r = Run("export --all -o out --force --jobs 2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FirstLine(r.out), Summary(outputs.size(), 0, 0));

    // On a terminal, a progress line counts up to the last file.
    const std::string terminal = "script -qec " +
                                 Quote(Quote(ToolPath()) + " --game " + Quote(game_.string()) + " export --all -o " +
                                       Quote((scratch_ / "tty").string()) + " --jobs 2") +
                                 " /dev/null > " + Quote((scratch_ / "tty.txt").string());
    EXPECT_EQ(std::system(terminal.c_str()), 0);
    const std::string shown = Slurp(scratch_ / "tty.txt");
    const std::string last = "[" + std::to_string(outputs.size()) + "/" + std::to_string(outputs.size()) + "] ";
    EXPECT_NE(shown.find("\r\033[K" + last), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;

    // Other settings make other files: none is up to date for them.
    r = Run("export --all -o out --float --players-only");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FirstLine(r.out), Summary(1, 0, 0));
}

TEST_F(BatchTest, ExportAllMakesAgainWhatAChangedSourceFed) {
    ToolRun r = Run("export --all -o out --jobs 2");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t all = Outputs().size();
    // A loose file that shadows a model of the pack: that model alone is
    // stale (it is found elsewhere now).
    const std::string shadowed = Game().models.front();
    Loose(shadowed, CorpusBytes(shadowed));
    r = Run("export --all -o out --jobs 2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FirstLine(r.out), Summary(1, all - 1, 0));
    // The loose file made newer than its output: that one again.
    // (Just after the newest output: the next export writes later still.)
    auto newest = [&] {
        fs::file_time_type t = fs::file_time_type::min();
        for (const auto& [name, time] : Times(scratch_ / "out")) t = std::max(t, time);
        return t + std::chrono::milliseconds(1);
    };
    fs::last_write_time(game_ / shadowed, newest());
    r = Run("export --all -o out");
    EXPECT_EQ(FirstLine(r.out), Summary(1, all - 1, 0));
    // The pack made newer: everything in it again.
    fs::last_write_time(game_ / "test.pk3", newest());
    r = Run("export --all -o out --jobs 4");
    EXPECT_EQ(FirstLine(r.out), Summary(all - 1, 1, 0));
}

TEST_F(BatchTest, ExportAllGivesTheSameBytesFromOneProcessAsFromSeveral) {
    ToolRun one = Run("export --all -o one --jobs 1");
    ToolRun many = Run("export --all -o many --jobs 4");
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(many.status, 0) << many.err;
    for (const std::string& o : Outputs()) EXPECT_EQ(Slurp(scratch_ / "one" / o), Slurp(scratch_ / "many" / o)) << o;
}

TEST_F(BatchTest, ExportAllReportsADamagedModelAndWritesTheRest) {
    std::vector<uint8_t> cut = CorpusBytes(kModels[0]);
    cut.resize(cut.size() - 100);
    Loose("models/broken/cut.md3", cut);
    Loose("models/broken/empty.md3", {});
    for (const char* jobs : {"1", "3"}) {
        const std::string folder = std::string("out") + jobs;
        const ToolRun r = Run("export --all -o " + folder + " --jobs " + jobs);
        EXPECT_EQ(r.status, 1) << jobs;
        EXPECT_EQ(FirstLine(r.out), Summary(Outputs().size(), 0, 2)) << jobs;
        EXPECT_NE(r.err.find("zymodel: models/broken/cut.md3: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("zymodel: models/broken/empty.md3: "), std::string::npos) << r.err;
        for (const std::string& o : Outputs()) EXPECT_TRUE(fs::is_regular_file(scratch_ / folder / o)) << o;
        EXPECT_FALSE(fs::exists(scratch_ / folder / "models/broken/cut.glb"));
    }
    // A failure is not up to date the next time.
    const ToolRun again = Run("export --all -o out1");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(FirstLine(again.out), Summary(0, Outputs().size(), 2));
}

TEST_F(BatchTest, ExportAllRefusals) {
    const struct {
        const char* args;
        const char* error;
    } cases[] = {
        {"export --all", "-o"},
        {"export --all -o out --jobs -2", "--jobs"},
        {"export models/ammo/hook/hook.md3 --all -o out", "--all"},
    };
    for (const auto& c : cases) {
        const ToolRun r = Run(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.args << ": " << r.err;
    }
    const ToolRun r = RunToolIn(scratch_, scratch_, "export --all -o out");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--game"), std::string::npos) << r.err;
}

// ---- The gallery ---------------------------------------------------------------------

// `gallery --serve` running for the life of the object.
class Server {
public:
    explicit Server(const fs::path& site) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(ToolPath().c_str(), "zymodel", "gallery", "--serve", site.c_str(), "--port", "0", nullptr);
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        line_ = line;
        const std::size_t at = line.find("http://127.0.0.1:");
        if (at != std::string::npos) port_ = std::stoi(line.substr(at + 17));
    }
    ~Server() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int Port() const { return port_; }
    const std::string& Line() const { return line_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

    // The status line of a GET of `target`, sent as given.
    std::string StatusOf(const std::string& target) const {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string answer;
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
            if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
                char buffer[512];
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n > 0) answer.assign(buffer, static_cast<std::size_t>(n));
            }
        }
        close(fd);
        return answer.substr(0, answer.find("\r\n"));
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string line_;
};

TEST_F(BatchTest, GalleryPlaysInABrowser) {
    ASSERT_TRUE(fs::exists("/usr/bin/chromium")) << "chromium is missing: scripts/install-deps.sh installs it";
    const fs::path npm = fs::path(ZYMODEL_SOURCE_DIR) / "build/npm/node_modules";
    ASSERT_TRUE(fs::exists(npm / "puppeteer-core")) << "puppeteer-core is missing: scripts/install-deps.sh installs it";
    const ToolRun r = Run("gallery -o site --jobs 2");
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path site = scratch_ / "site";
    for (const std::string& m : Game().models) {
        const std::string stem = m.substr(0, m.size() - 4);
        EXPECT_TRUE(fs::is_regular_file(site / "view" / (stem + ".html"))) << m;
        EXPECT_TRUE(fs::is_regular_file(site / "glb" / (stem + ".glb"))) << m;
    }
    EXPECT_TRUE(fs::is_regular_file(site / "assets/three/build/three.module.js"));

    const Server server(site);
    ASSERT_GT(server.Port(), 0) << server.Line();
    EXPECT_EQ(server.StatusOf("/index.html"), "HTTP/1.1 200 OK");
    for (const char* outside : {"/../game/test.pk3", "/%2e%2e/game/test.pk3", "/assets/..%2f..%2fgame/test.pk3"})
        EXPECT_EQ(server.StatusOf(outside), "HTTP/1.1 403 Forbidden") << outside;
    EXPECT_EQ(server.StatusOf("/nothing.html"), "HTTP/1.1 404 Not Found");

    // What the index should list: the player, then every model.
    Json cases = {{"names", Json::array({kPlayer})},
                  {"search", "dpoints"},
                  {"player", std::string("view/") + kPlayer + ".html"},
                  {"model", std::string("view/") + kPlayer + "/lower.html"}};
    for (const std::string& m : Game().models) cases["names"].push_back(m);
    const fs::path casesFile = scratch_ / "cases.json";
    std::ofstream(casesFile) << cases.dump();
    const std::string command = "NODE_PATH=" + Quote(npm.string()) + " node " +
                                Quote(std::string(ZYMODEL_SOURCE_DIR) + "/tests/tool/gallery_browser.js") + " " +
                                Quote(server.Url()) + " " + Quote(casesFile.string()) + " > " +
                                Quote((scratch_ / "browser.txt").string()) + " 2>&1";
    const int status = std::system(command.c_str());
    const std::string log = Slurp(scratch_ / "browser.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_NE(log.find(" passed, 0 failed"), std::string::npos) << log;
}

}  // namespace
