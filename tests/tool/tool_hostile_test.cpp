// Crafted inputs against every subcommand that reads them: each runs the
// tool as a child process, with its time and peak memory measured (the
// child's own rusage, from wait4), and must stay inside the bounds the
// README gives (under 10 s and 256 MiB for any input under 1 MiB) and either
// succeed or refuse with its reason, writing nothing it should not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "libtest.h"
#include "md3builder.h"
#include "support/pack_fixture.h"
#include "support/player_parts.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;

namespace {

constexpr double kMaxSeconds = 10.0;
constexpr long kMaxPeakKiB = 256 * 1024;
// Under the address sanitizer every block carries shadow and redzones and
// freed blocks wait in quarantine: the same run takes more room than the
// release build it stands for, so the child gets a small quarantine and
// the bound is the tool's own footprint doing nothing (its usage text)
// plus twice the release bound.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct Measured {
    int status = -1;
    double seconds = 0;
    long peakKiB = 0;
    std::string out, err;
};

// Runs the tool with `args` in `cwd`, its output in files beside, and
// measures the child alone.
Measured Spawn(const fs::path& cwd, const std::vector<std::string>& args) {
    const fs::path out = cwd / "stdout_txt", err = cwd / "stderr_txt";
    std::vector<std::string> argv{zytest::ToolPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
        std::string asan = "quarantine_size_mb=16:";
        if (const char* given = std::getenv("ASAN_OPTIONS")) asan += given;
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        _exit(127);
    }
    Measured m;
    int status = 0;
    struct rusage usage {};
    // A child past three times the bound is stopped, so that a hang fails
    // the case instead of the whole run.
    const auto deadline = start + std::chrono::duration<double>(3 * kMaxSeconds);
    while (pid > 0) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m.peakKiB = usage.ru_maxrss;
            break;
        }
        if (done < 0) break;
        if (std::chrono::steady_clock::now() > deadline) kill(pid, SIGKILL);
        usleep(5000);
    }
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.out = zytest::Slurp(out);
    m.err = zytest::Slurp(err);
    return m;
}

void Put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Repeat(const std::string& item, std::size_t n, const std::string& between = ",") {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += (i ? between : "") + item;
    return text;
}

// A whole .gltf from its top-level members after "asset".
std::string Gltf(const std::string& members) {
    return R"({"asset":{"version":"2.0"})" + (members.empty() ? "" : "," + members) + "}";
}

// One triangle, its positions in buffer 0 (`uri`, 36 bytes), as a .gltf.
std::string TriangleGltf(const std::string& uri, const std::string& extra = {}) {
    return Gltf(R"("buffers":[{"uri":")" + uri +
                R"(","byteLength":36}],)"
                R"("bufferViews":[{"buffer":0,"byteLength":36}],)"
                R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],)"
                R"("meshes":[{"name":"tri","primitives":[{"attributes":{"POSITION":0}}]}],)"
                R"("nodes":[{"mesh":0)" +
                extra + "}]");
}

std::string TriangleBytes() {
    const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    return std::string(reinterpret_cast<const char*>(v), sizeof v);
}

std::string DataUri(const std::string& bytes) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text = "data:application/octet-stream;base64,";
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
        text += a[(v >> 18) & 63];
        text += a[(v >> 12) & 63];
        text += i + 1 < bytes.size() ? a[(v >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? a[v & 63] : '=';
    }
    return text;
}

// Keyframe times 0, 1, 2 … as floats.
std::string Times(int n) {
    std::string bytes;
    for (int i = 0; i < n; ++i) {
        const auto t = static_cast<float>(i);
        bytes.append(reinterpret_cast<const char*>(&t), 4);
    }
    return bytes;
}

// `n` floats of 1.
std::string Ones(int n) {
    std::string bytes;
    const float one = 1.0f;
    for (int i = 0; i < n; ++i) bytes.append(reinterpret_cast<const char*>(&one), 4);
    return bytes;
}

// The triangle with its accessor changed by `accessor` (JSON of accessor 0)
// and a second accessor (1) as given.
std::string TriangleWith(const std::string& accessor0, const std::string& accessor1, const std::string& attributes,
                         const std::string& primitive = {}) {
    return Gltf(R"("buffers":[{"uri":")" + DataUri(TriangleBytes() + std::string(60, '\0')) +
                R"(","byteLength":96}],)"
                R"("bufferViews":[{"buffer":0,"byteLength":96}],)"
                R"("accessors":[)" +
                accessor0 + "," + accessor1 + R"(],"meshes":[{"primitives":[{"attributes":{"POSITION":0)" + attributes +
                "}" + primitive + R"(}]}],"nodes":[{"mesh":0}])");
}

// A pack at `path` whose entry `name` (deflated) says it inflates to `claimed`
// bytes, in both its local and its central header.
void ForgeSize(const fs::path& path, const std::string& name, const std::string& bytes, uint32_t claimed) {
    ASSERT_TRUE(packtest::WritePack(path, {{name, bytes}}));
    std::string zip = zytest::Slurp(path);
    auto patch = [&](const char* signature, std::size_t sizeAt) {
        for (std::size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 1))
            std::memcpy(zip.data() + at + sizeAt, &claimed, 4);
    };
    patch("PK\x03\x04", 22);
    patch("PK\x01\x02", 24);
    Put(path, zip);
}

// A pack whose `count` entries scripts/sNNNN.shader all name the one
// compressed stream of `text` (the first entry's).
void SharedStream(const fs::path& path, const std::string& text, int count) {
    ASSERT_TRUE(packtest::WritePack(path, {{"scripts/s0000.shader", text}}));
    const std::string zip = zytest::Slurp(path);
    const std::size_t cd = zip.find("PK\x01\x02");
    const std::size_t eocd = zip.find("PK\x05\x06");
    ASSERT_NE(cd, std::string::npos);
    ASSERT_NE(eocd, std::string::npos);
    const std::string entry = zip.substr(cd, eocd - cd);
    std::string dir;
    for (int i = 0; i < count; ++i) {
        std::string e = entry;
        char number[16];
        std::snprintf(number, sizeof number, "%04d", i % 10000);
        const std::size_t at = e.find("s0000.shader");
        e.replace(at + 1, 4, number);
        dir += e;
    }
    std::string end = zip.substr(eocd, 22);
    const auto n = static_cast<uint16_t>(count);
    const auto size = static_cast<uint32_t>(dir.size());
    const auto offset = static_cast<uint32_t>(cd);
    std::memcpy(end.data() + 8, &n, 2);
    std::memcpy(end.data() + 10, &n, 2);
    std::memcpy(end.data() + 12, &size, 4);
    std::memcpy(end.data() + 16, &offset, 4);
    Put(path, zip.substr(0, cd) + dir + end);
}

std::string Part(int frames, const std::vector<std::string>& tags, const char* mesh) {
    return zytest::FileBytes(zytest::PlayerPart(frames, tags, mesh, 2.0f, 0.0f));
}

std::string Rows(int frames = 1) {
    std::string text = "sex m\n";
    for (int i = 0; i < 25; ++i) text += "0 " + std::to_string(frames) + " 0 10\n";
    return text;
}

// A lower part of 32 surfaces l0 … l31 of 256 shaders each, the most the
// format holds: a skin-set chooser that walks them all for each line of a
// skin file takes minutes over a long one.
std::string ManySkinnedLower() {
    md3build::Model m = zytest::PlayerPart(2, {"tag_torso"}, "l", 2.0f, 0.0f);
    md3build::Surface s = m.surfaces.at(0);
    m.surfaces.clear();
    s.shaders.clear();
    // Names appended to rather than "s" + number: GCC 12 warns of an overlap
    // in the latter that cannot happen.
    for (int k = 0; k < 256; ++k) {
        std::string name = "s";
        name += std::to_string(k);
        s.shaders.push_back({name, k});
    }
    for (int i = 0; i < 32; ++i) {
        s.name = "l";
        s.name += std::to_string(i);
        m.surfaces.push_back(s);
    }
    return zytest::FileBytes(m);
}

// A player folder of parts, its animation.cfg and a default skin set of
// `skin` for the lower part.
void Player(const fs::path& dir, const std::string& skin, bool withLower = true) {
    const fs::path p = dir / "models/players/p";
    if (withLower) Put(p / "lower.md3", ManySkinnedLower());
    Put(p / "upper.md3", Part(2, {"tag_head"}, "u"));
    Put(p / "head.md3", Part(1, {}, "h"));
    Put(p / "animation.cfg", Rows());
    Put(p / "lower_default.skin", skin);
}

struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::vector<std::string> args;
    int status;
    std::string expect;                    // in standard error, or standard output when it starts with "out:"
    std::vector<std::string> absent = {};  // files that must not be there afterwards
};

const std::string kGltfRefused = "zymodel: in.gltf: ";

std::vector<Case> Cases() {
    const std::vector<std::string> import = {"import", "g/in.gltf", "-o", "out.md3"};
    auto gltf = [](std::string text) {
        return [text](const fs::path& d) {
            Put(d / "g/in.gltf", text);
            Put(d / "secret.bin", TriangleBytes());
        };
    };
    std::vector<Case> cases = {
        // A buffer's file is the glTF folder's or below, whatever the
        // separator or escape, and never reached through a link out.
        {"uri up with backslashes",
         gltf(TriangleGltf(R"(..\\secret.bin)")),
         import,
         1,
         "leaves the file's folder",
         {"out.md3"}},
        {"uri up percent-encoded",
         gltf(TriangleGltf("%2e%2e/secret.bin")),
         import,
         1,
         "leaves the file's folder",
         {"out.md3"}},
        {"uri up with an encoded backslash",
         gltf(TriangleGltf("%2E%2E%5Csecret.bin")),
         import,
         1,
         "leaves the file's folder",
         {"out.md3"}},
        {"uri through a link out",
         [](const fs::path& d) {
             Put(d / "g/in.gltf", TriangleGltf("link.bin"));
             Put(d / "secret.bin", TriangleBytes());
             fs::create_symlink(d / "secret.bin", d / "g/link.bin");
         },
         import,
         1,
         "a link out of the content folder",
         {"out.md3"}},
        {"uri beside, percent-encoded, reads",
         [](const fs::path& d) {
             Put(d / "g/in.gltf", TriangleGltf("sub/my%20tri.bin"));
             Put(d / "g/sub/my tri.bin", TriangleBytes());
         },
         import, 0, ""},
        // Memory out of proportion.
        {"accessor without a view of 66 million",
         gltf(Gltf(R"("accessors":[{"componentType":5126,"count":66000000,"type":"VEC3"}],)"
                   R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"nodes":[{"mesh":0}])")),
         import,
         1,
         "without a buffer view at most 1048576",
         {"out.md3"}},
        {"32 nodes of 1000 targets each",
         gltf(Gltf(R"("accessors":[{"componentType":5126,"count":4095,"type":"VEC3"}],)"
                   R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"targets":[)" +
                   Repeat(R"({"POSITION":0})", 1000) + R"(]}]}],"nodes":[)" + Repeat(R"({"mesh":0})", 32) + "]")),
         import,
         1,
         "the accessors read may still come to",
         {"out.md3"}},
        {"300,000 empty nodes",
         gltf(Gltf(R"("nodes":[)" + Repeat("{}", 300000) + "]")),
         import,
         1,
         "300000 nodes, an import reads at most 65536",
         {"out.md3"}},
        // Stack: brackets alone, 110,000 deep.
        {"arrays nested 110,000 deep",
         gltf(std::string(110000, '[') + std::string(110000, ']')),
         import,
         1,
         "nests deeper than 512 levels",
         {"out.md3"}},
        // Time: 16,000 nodes on one mesh, and frames of many targets.
        {"16,000 nodes on one mesh",
         gltf(TriangleGltf(DataUri(TriangleBytes()), "}," + Repeat(R"({"mesh":0)", 15999, "},"))),
         import,
         1,
         "more than 32 surfaces",
         {"out.md3"}},
        {"32 surfaces of 64 targets over 1024 frames",
         gltf(Gltf(R"("buffers":[{"uri":")" + DataUri(Times(1024)) +
                   R"(","byteLength":4096}],)"
                   R"("bufferViews":[{"buffer":0,"byteLength":4096}],)"
                   R"("accessors":[{"componentType":5126,"count":300,"type":"VEC3"},)"
                   R"({"bufferView":0,"componentType":5126,"count":1024,"type":"SCALAR"},)"
                   R"({"componentType":5126,"count":65536,"type":"SCALAR"}],)"
                   R"("meshes":[{"primitives":[)" +
                   Repeat(R"({"attributes":{"POSITION":0},"targets":[)" + Repeat(R"({"POSITION":0})", 64) + "]}", 32) +
                   R"(]}],"nodes":[{"mesh":0}],)"
                   R"("animations":[{"samplers":[{"input":1,"output":2}],)"
                   R"("channels":[{"sampler":0,"target":{"node":0,"path":"weights"}}]}])")),
         import,
         1,
         "an import writes at most 33554432",
         {"out.md3"}},
        {"8 surfaces of 1000 targets over 64 frames",
         gltf(Gltf(R"("buffers":[{"uri":")" + DataUri(Times(64) + Ones(64000)) +
                   R"(","byteLength":256256}],)"
                   R"("bufferViews":[{"buffer":0,"byteLength":256},{"buffer":0,"byteOffset":256,"byteLength":256000}],)"
                   R"("accessors":[{"componentType":5126,"count":300,"type":"VEC3"},)"
                   R"({"bufferView":0,"componentType":5126,"count":64,"type":"SCALAR"},)"
                   R"({"bufferView":1,"componentType":5126,"count":64000,"type":"SCALAR"}],)"
                   R"("meshes":[{"primitives":[)" +
                   Repeat(R"({"attributes":{"POSITION":0},"targets":[)" + Repeat(R"({"POSITION":0})", 1000) + "]}", 8) +
                   R"(]}],"nodes":[{"mesh":0}],)"
                   R"("animations":[{"samplers":[{"input":1,"output":2}],)"
                   R"("channels":[{"sampler":0,"target":{"node":0,"path":"weights"}}]}])")),
         import,
         1,
         "units of work (vertices times morph targets weighed in)",
         {"out.md3"}},
        // Wrong success: what import writes loads and checks clean.
        {"a 1 GB MD3 from a few bytes",
         gltf(Gltf(R"("buffers":[{"uri":")" + DataUri(Times(1024)) +
                   R"(","byteLength":4096}],)"
                   R"("bufferViews":[{"buffer":0,"byteLength":4096}],)"
                   R"("accessors":[{"componentType":5126,"count":4095,"type":"VEC3"},)"
                   R"({"bufferView":0,"componentType":5126,"count":1024,"type":"SCALAR"},)"
                   R"({"componentType":5126,"count":1024,"type":"VEC3"}],)"
                   R"("meshes":[{"primitives":[)" +
                   Repeat(R"({"attributes":{"POSITION":0}})", 32) +
                   R"(]}],"nodes":[{"mesh":0}],)"
                   R"("animations":[{"samplers":[{"input":1,"output":2}],)"
                   R"("channels":[{"sampler":0,"target":{"node":0,"path":"translation"}}]}])")),
         import,
         1,
         "an import writes at most 33554432",
         {"out.md3"}},
        {"an IDP5 size that is a lie",
         gltf(TriangleGltf(DataUri(TriangleBytes()),
                           R"(,"extras":{"md3":{"idp5":{"word":1,"data":"AAAA","size":999}}})")),
         import,
         1,
         "the \"IDP5\" block says 999 bytes, it holds 15",
         {"out.md3"}},
        {"a scale block of another ident",
         gltf(TriangleGltf(DataUri(TriangleBytes()),
                           R"(,"extras":{"md3":{"scale":{"ident":"IDPX","reserved":0,"value":2}}})")),
         import,
         1,
         "the \"IDP4\" block has ident \"IDPX\"",
         {"out.md3"}},
        {"float joints",
         gltf(TriangleWith(R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"})",
                           R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC4"})", R"(,"JOINTS_0":1)")),
         import,
         1,
         "JOINTS_0 of component type 5126",
         {"out.md3"}},
        {"float indices",
         gltf(TriangleWith(R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"})",
                           R"({"bufferView":0,"componentType":5126,"count":3,"type":"SCALAR"})", "",
                           R"(,"indices":1)")),
         import,
         1,
         "indices of component type 5126",
         {"out.md3"}},
        {"a stride shorter than its element",
         gltf(Gltf(R"("buffers":[{"uri":")" + DataUri(TriangleBytes()) +
                   R"(","byteLength":36}],)"
                   R"("bufferViews":[{"buffer":0,"byteLength":36,"byteStride":4}],)"
                   R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],)"
                   R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"nodes":[{"mesh":0}])")),
         import,
         1,
         "byteStride 4 is less than its 12-byte elements",
         {"out.md3"}},
        // Packs: an entry that claims more than its bytes can inflate to, and
        // thousands of entries naming one stream.
        {"a pack entry of a forged size",
         [](const fs::path& d) {
             ForgeSize(d / "base/pak0.pk3", "models/x.md3", Part(1, {}, "x") + std::string(4096, '\0'), 60u << 20);
         },
         {"check", "--game", "base", "models/x.md3"},
         1,
         "out:claims more than its compressed bytes can hold"},
        {"2000 scripts sharing one stream",
         [](const fs::path& d) {
             SharedStream(d / "base/pak0.pk3", Repeat("// " + std::string(200, 'x'), 20000, "\n"), 2000);
             Put(d / "base/models/x.md3", Part(1, {}, "x"));
         },
         {"check", "--game", "base", "models/x.md3"},
         0,
         ""},
        {"a pack with a 64 MiB skin, as JSON",
         [](const fs::path& d) {
             ASSERT_TRUE(packtest::WritePack(
                 d / "base/pak0.pk3",
                 {{"models/x/x.md3", Part(1, {}, "x")}, {"models/x/x_big.skin", std::string(64u << 20, ';')}}));
         },
         {"check", "--game", "base", "--json", "models/x/x.md3"},
         0,
         "out:x_big.skin is larger than 1048576 bytes: the model library passes it over"},
        // An image of 16384 x 16384 run-length packets: a few kilobytes
        // deflated, a gigabyte decoded. It is passed over before decoding.
        {"a 16384-square image in a pack",
         [](const fs::path& d) {
             std::string tga(18, '\0');
             tga[2] = 10;  // run-length true colour
             tga[13] = tga[15] = 0x40;
             tga[16] = 24;
             const std::string packet = "\xff\x80\x80\x80";
             std::string pixels;
             pixels.reserve(packet.size() * (16384u * 16384u / 128u));
             for (std::size_t i = 0; i < 16384u * 16384u / 128u; ++i) pixels += packet;
             ASSERT_TRUE(packtest::WritePack(
                 d / "base/pak0.pk3", {{"models/x/x.md3", Part(1, {}, "x")}, {"textures/plain.tga", tga + pixels}}));
         },
         {"export", "--game", "base", "models/x/x.md3", "-o", "out.glb"},
         0,
         "no image for shader \"textures/plain\""},
        // Players: a long skin file, a part that does not load.
        {"a skin file of 120,000 lines",
         [](const fs::path& d) { Player(d, Repeat("l7,s255", 120000, "\n")); },
         {"info", "--game", ".", "--player", "models/players/p"},
         0,
         ""},
        {"a player without its lower part",
         [](const fs::path& d) { Player(d, "l,textures/plain\n", false); },
         {"info", "--game", ".", "--player", "models/players/p"},
         1,
         "cannot load models/players/p/lower.md3: no such file"},
        {"a player without its lower part, as JSON",
         [](const fs::path& d) { Player(d, "l,textures/plain\n", false); },
         {"info", "--game", ".", "--player", "models/players/p", "--json"},
         1,
         R"(out:"error": "cannot load models/players/p/lower.md3: no such file")"},
        // Names from files are escaped wherever they are printed.
        {"control bytes in skin file and image names",
         [](const fs::path& d) {
             Put(d / "models/x/x.md3", Part(1, {}, "x"));
             Put(d / "models/x/x_\x1b]0;t\x07.skin", "x,\x1b[2Jgone.tga\n");
         },
         {"check", "models/x/x.md3"},
         0,
         "out:x_\\x1b]0;t\\x07.skin line 1: no image for \"\\x1b[2jgone.tga\""},
    };
    return cases;
}

TEST(ToolHostile, EveryCraftedInputRunsWithinItsBoundsOrIsRefusedWithItsReason) {
    long peakBound = kMaxPeakKiB;
    if (kSanitized) {
        zytest::TempDir idle;
        peakBound = Spawn(idle.path(), {"--help"}).peakKiB + 2 * kMaxPeakKiB;
    }
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        zytest::TempDir dir;
        c.make(dir.path());
        const Measured m = Spawn(dir.path(), c.args);
        EXPECT_EQ(m.status, c.status) << m.err << m.out;
        EXPECT_LT(m.seconds, kMaxSeconds);
        EXPECT_LT(m.peakKiB, peakBound);
        if (c.expect.rfind("out:", 0) == 0)
            EXPECT_NE(m.out.find(c.expect.substr(4)), std::string::npos) << m.out;
        else
            EXPECT_NE(m.err.find(c.expect), std::string::npos) << m.err;
        // Nothing raw from a file reaches the terminal.
        EXPECT_EQ(m.out.find('\x1b'), std::string::npos) << m.out;
        EXPECT_EQ(m.err.find('\x1b'), std::string::npos) << m.err;
        for (const std::string& f : c.absent) EXPECT_FALSE(fs::exists(dir.path() / f)) << f;
        std::printf("%-46s %6.2f s %7ld KiB exit %d\n", c.name, m.seconds, m.peakKiB, m.status);
    }
}

// animation.cfg rows of a million frames: the export keys no more frames than
// the parts hold (an 89 MB file from a few hundred bytes before).
TEST(ToolHostile, RowsOfAMillionFramesMakeASmallExport) {
    zytest::TempDir dir;
    Player(dir.path(), "l,textures/plain\n");
    Put(dir.path() / "models/players/p/animation.cfg", Rows(1000000));
    const Measured m = Spawn(dir.path(), {"export", "--game", ".", "--player", "models/players/p", "-o", "p.glb"});
    ASSERT_EQ(m.status, 0) << m.err;
    EXPECT_LT(fs::file_size(dir.path() / "p.glb"), 1u << 20);
}

}  // namespace
