// zymodel view in a real window: an X server of its own (Xvfb), real key and
// mouse events (xdotool) and the window's pixels as the X server holds them
// (ImageMagick's import).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "corpus.h"
#include "libtest.h"
#include "md3builder.h"
#include "sample.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using zytest::Quote;

bool Have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Output of a shell command, and its exit status.
std::string Capture(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[1 << 16];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int raw = pclose(pipe);
    if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool operator==(const Picture&) const = default;
};
void PrintTo(const Picture& p, std::ostream* os) {
    *os << p.width << "x" << p.height << " picture";
}

// A binary PPM (P6, 8 bits) as import writes it.
bool ParsePpm(const std::string& bytes, Picture* out) {
    int w = 0, h = 0, max = 0, consumed = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &w, &h, &max, &consumed) != 3 || max != 255) return false;
    const size_t start = static_cast<size_t>(consumed) + 1, size = static_cast<size_t>(w) * h * 3;
    if (bytes.size() < start + size) return false;
    out->width = w;
    out->height = h;
    out->rgb.assign(bytes.begin() + static_cast<long>(start), bytes.begin() + static_cast<long>(start + size));
    return true;
}

// Pixels that differ from the viewer's default background (39414A).
long Covered(const Picture& p) {
    long n = 0;
    for (size_t i = 0; i + 2 < p.rgb.size(); i += 3)
        if (std::abs(p.rgb[i] - 0x39) + std::abs(p.rgb[i + 1] - 0x41) + std::abs(p.rgb[i + 2] - 0x4A) > 24) ++n;
    return n;
}

// Pixels of the viewer's default background.
long Background(const Picture& p) {
    return static_cast<long>(p.rgb.size() / 3) - Covered(p);
}

// One X server for the whole program, started on a display it picks itself.
class XServer {
public:
    static XServer& Get() {
        static XServer server;
        return server;
    }
    bool Up() const { return !display_.empty(); }
    const std::string& Display() const { return display_; }
    const std::string& Error() const { return error_; }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    XServer() {
        int fds[2];
        if (pipe(fds) != 0) {
            error_ = "no pipe";
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            error_ = "Xvfb wrote no display number";
            return;
        }
        display_ = ":" + number;
    }
    pid_t pid_ = -1;
    std::string display_, error_;
};

// The viewer running in the background in `cwd`, its window found.
class Viewer {
public:
    Viewer(const fs::path& cwd, const std::string& args, const std::string& env = "")
        : out_(cwd / "view_stdout.txt"), err_(cwd / "view_stderr.txt") {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("DISPLAY", XServer::Get().Display().c_str(), 1);
            const std::string command = "cd " + Quote(cwd.string()) + " && exec " + env + Quote(zytest::ToolPath()) +
                                        " view " + args + " >" + Quote(out_.string()) + " 2>" + Quote(err_.string());
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const std::string found =
            Capture("DISPLAY=" + XServer::Get().Display() + " timeout 60 xdotool search --sync --onlyvisible --pid " +
                    std::to_string(pid_) + " 2>/dev/null | head -n 1");
        window_ = found.substr(0, found.find('\n'));
    }
    ~Viewer() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Window() const { return window_; }
    std::string Out() const { return zytest::Slurp(out_); }
    std::string Err() const { return zytest::Slurp(err_); }

    void Xdo(const std::string& what) const {
        std::system(("DISPLAY=" + XServer::Get().Display() + " xdotool " + what).c_str());
    }
    void Keys(const std::string& keys) const { Xdo("key --window " + window_ + " " + keys); }
    // A key that closes the window: its release finds no window, which xdotool reports.
    void QuitKey(const std::string& key) const { Xdo("key --window " + window_ + " " + key + " 2>/dev/null"); }
    // A drag with `button` from (x0, y0) to (x1, y1) in the window, in steps.
    void Drag(int button, int x0, int y0, int x1, int y1) const {
        const std::string b = std::to_string(button);
        std::string steps =
            "mousemove --window " + window_ + " " + std::to_string(x0) + " " + std::to_string(y0) + " mousedown " + b;
        for (int k = 1; k <= 4; ++k)
            steps += " mousemove --window " + window_ + " " + std::to_string(x0 + (x1 - x0) * k / 4) + " " +
                     std::to_string(y0 + (y1 - y0) * k / 4);
        Xdo(steps + " mouseup " + b);
    }

    Picture Shot() const {
        Picture p;
        const std::string bytes =
            Capture("DISPLAY=" + XServer::Get().Display() + " import -window " + window_ + " -depth 8 ppm:-");
        EXPECT_TRUE(ParsePpm(bytes, &p)) << "import gave no picture of window " << window_;
        return p;
    }
    // The picture once two in a row agree (a still scene after an event has
    // been drawn), or the last one after `seconds`.
    Picture Settled(double seconds = 5) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        Picture last = Shot();
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            Picture next = Shot();
            if (next == last) return next;
            last = std::move(next);
        }
        return last;
    }
    // The first picture with the model in it, settled: the window may be
    // mapped a little before its first frame is drawn.
    Picture FirstPicture(double seconds = 30) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (Picture p = Shot(); std::chrono::steady_clock::now() < until && (Covered(p) == 0 || Background(p) == 0);
             p = Shot())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return Settled();
    }
    // The settled picture once it differs from `from` (events reach the
    // viewer a frame or so after xdotool sends them), or `from` itself when
    // it has not changed within `seconds`.
    Picture ChangedFrom(const Picture& from, double seconds = 5) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (Shot() != from) return Settled();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return from;
    }
    // Whether the picture comes to be `wanted` within `seconds`.
    bool Becomes(const Picture& wanted, double seconds = 5) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (Shot() == wanted) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Waits for the viewer to exit; its status, -1 after `seconds`.
    int Wait(double seconds = 20) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            int raw = 0;
            if (waitpid(pid_, &raw, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

private:
    fs::path out_, err_;
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string window_;
};

class ToolViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The packages install-deps.sh brings; only their absence skips.
        for (const char* program : {"Xvfb", "xdotool", "import"})
            if (!Have(program)) GTEST_SKIP() << program << " is not installed (scripts/install-deps.sh brings it)";
        ASSERT_TRUE(XServer::Get().Up()) << "Xvfb did not start: " << XServer::Get().Error();
        root_ = dir_.path() / "content";
        const std::string error = md3build::WriteSample(root_.string());
        ASSERT_TRUE(error.empty()) << error;
        sample_ = root_ / md3build::kSampleFolder / "sample.md3";
        // A second set: the body in the head's colours and the other way round.
        std::ofstream(root_ / md3build::kSampleFolder / "sample_red.skin")
            << "body,models/sample/head.tga\nhead,models/sample/body.tga\n";
    }
    zytest::TempDir dir_;
    fs::path root_, sample_;
};

TEST_F(ToolViewTest, ShowsPlaysPausesAndFollowsTheMouseAndKeys) {
    // The overlay's rate and clock change by themselves: hidden until asked for.
    Viewer v(dir_.path(), Quote(sample_.string()) + " --size 320x240 --no-overlay");
    ASSERT_FALSE(v.Window().empty()) << "no window: " << v.Err();
    const Picture first = v.FirstPicture();
    ASSERT_EQ(first.width, 320);
    ASSERT_EQ(first.height, 240);
    EXPECT_GT(Covered(first), 320 * 240 / 50) << "the model is not in the window";

    // Playing: the sample bobs through its 8 frames.
    const Picture a = v.Shot();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_NE(v.Shot(), a) << "the animation does not play";

    // Paused and framed again at this pose, the picture is the reference for
    // every change of view that comes back.
    v.Keys("space r");
    const Picture paused = v.Settled();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(v.Shot(), paused) << "paused, the picture still changes";

    v.Keys("Right");
    EXPECT_NE(v.ChangedFrom(paused), paused) << "Right does not step a frame";
    v.Keys("Left");
    EXPECT_TRUE(v.Becomes(paused)) << "Left does not step back to the frame before";

    v.Drag(1, 160, 120, 230, 140);
    const Picture orbited = v.ChangedFrom(paused);
    EXPECT_NE(orbited, paused) << "a left drag does not orbit";
    v.Drag(3, 160, 120, 200, 120);
    EXPECT_NE(v.ChangedFrom(orbited), orbited) << "a right drag does not pan";
    v.Keys("r");
    EXPECT_TRUE(v.Becomes(paused)) << "R does not frame the model as at the start";

    v.Keys("k");
    EXPECT_NE(v.ChangedFrom(paused), paused) << "K does not change the skin set";
    v.Keys("k");
    EXPECT_TRUE(v.Becomes(paused)) << "K does not come back round to the first set";

    v.Keys("3");  // the sample has no levels of detail: the picture stays
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(v.Shot(), paused);
    v.Keys("w");
    EXPECT_NE(v.ChangedFrom(paused), paused) << "W draws no wireframe";
    v.Keys("w b");
    EXPECT_NE(v.ChangedFrom(paused, 1), paused) << "B draws no box";
    v.Keys("b");
    EXPECT_TRUE(v.Becomes(paused));
    v.Keys("h");
    EXPECT_NE(v.ChangedFrom(paused), paused) << "H shows no overlay";
    v.Keys("h");
    EXPECT_TRUE(v.Becomes(paused)) << "H does not hide the overlay again";

    // P: the picture of the window, named on standard output.
    const Picture before = v.Settled();
    v.Keys("p");
    std::string name;
    for (int k = 0; k < 100 && name.empty(); ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string out = v.Out();
        if (out.find('\n') != std::string::npos) name = out.substr(0, out.find('\n'));
    }
    ASSERT_EQ(name.rfind("zymodel-view-", 0), 0u) << v.Out();
    int w = 0, h = 0, n = 0;
    uint8_t* data = stbi_load((dir_.path() / name).string().c_str(), &w, &h, &n, 3);
    ASSERT_NE(data, nullptr) << name;
    Picture written{w, h, std::vector<uint8_t>(data, data + static_cast<size_t>(w) * h * 3)};
    stbi_image_free(data);
    EXPECT_EQ(written, before) << "the written picture is not the window's";

    v.QuitKey("Escape");
    EXPECT_EQ(v.Wait(), 0) << v.Err();
}

TEST_F(ToolViewTest, ReadsAChangedFileAgainAndKeepsTheLastGoodOne) {
    // LeakSanitizer's tracer itself faults now and then at the exit of a
    // viewer that has read its model again (suspending llvmpipe's threads):
    // this run checks what it shows and how it exits, not leaks.
    Viewer v(dir_.path(), Quote(sample_.string()) + " --size 320x240 --paused --no-overlay",
             "env ASAN_OPTIONS=detect_leaks=0 ");
    ASSERT_FALSE(v.Window().empty()) << "no window: " << v.Err();
    const Picture sample = v.FirstPicture();

    // Bytes that are no model: the last good one stays.
    std::ofstream(sample_, std::ios::binary | std::ios::trunc) << "not a model";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const Picture kept = v.Settled();
    EXPECT_EQ(kept, sample) << "a file that no longer loads replaced the model";

    // A wide flat box in place of the figure.
    md3build::Model box;
    box.name = "sample";
    box.surfaces.push_back(md3build::MakeBox("body", "models/sample/body.tga", {-20, -20, 0}, {20, 20, 4}));
    box.frames.push_back(md3build::BoundsOfFrame(box, 0, "frame"));
    ASSERT_TRUE(md3build::WriteFile(box, sample_.string()));
    const auto start = std::chrono::steady_clock::now();
    Picture now = v.Shot();
    while (now == sample && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        now = v.Shot();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << "not read again in time";
    EXPECT_NE(v.Settled(), sample) << "the changed file is not shown";
    v.QuitKey("q");
    EXPECT_EQ(v.Wait(), 0) << v.Err();
}

TEST_F(ToolViewTest, RefusesWithoutAWindow) {
    struct Case {
        const char* what;
        std::string args, env;
        int status;
        const char* message;
    };
    std::ofstream(dir_.path() / "broken.md3") << "IDP3 but nothing after";
    const std::string display = "DISPLAY=" + XServer::Get().Display() + " ";
    const Case cases[] = {
        {"a file that does not load", "broken.md3", display, 1, "cannot load "},
        {"a file that is not there", "missing.md3", display, 1, "cannot load "},
        {"no display", Quote(sample_.string()), "env -u DISPLAY -u WAYLAND_DISPLAY ", 1, "no display"},
        {"a bad option", Quote(sample_.string()) + " --no-such-option", display, 2, ""},
        {"a bad size", Quote(sample_.string()) + " --size 0x5", display, 1, "--size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int status = -1;
        const auto start = std::chrono::steady_clock::now();
        const std::string err = Capture("cd " + Quote(dir_.path().string()) + " && " + c.env +
                                            Quote(zytest::ToolPath()) + " view " + c.args + " 2>&1 >/dev/null",
                                        &status);
        EXPECT_EQ(status, c.status) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "more than one line: " << err;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
    // No window of the viewer ever reached the X server.
    EXPECT_EQ(Capture("DISPLAY=" + XServer::Get().Display() + " xdotool search --name 'zymodel view' 2>/dev/null"), "");
}

TEST_F(ToolViewTest, WalksAPlayersAnimations) {
    if (!zytest::HaveCorpus()) GTEST_SKIP() << "no corpus: " << zytest::CorpusDescription();
    std::string game;
    for (const std::string& f : zytest::CorpusFolders()) game += " --game " + Quote(f);
    Viewer v(dir_.path(), game + " --player models/players/gargoyle --size 320x240 --paused --time 0.3 --no-overlay");
    ASSERT_FALSE(v.Window().empty()) << "no window: " << v.Err();
    const Picture idle = v.FirstPicture();
    EXPECT_GT(Covered(idle), 320 * 240 / 50);
    v.Keys("l");
    const Picture legs = v.ChangedFrom(idle, 20);
    EXPECT_NE(legs, idle) << "L does not change the legs' animation";
    v.Keys("shift+l");
    const Picture back = v.ChangedFrom(legs, 20);
    EXPECT_NE(back, legs) << "Shift+L does not go back";
    v.Keys("t");
    EXPECT_NE(v.ChangedFrom(back, 20), back) << "T does not change the torso's animation";
    v.QuitKey("Escape");
    EXPECT_EQ(v.Wait(), 0) << v.Err();
}

}  // namespace
