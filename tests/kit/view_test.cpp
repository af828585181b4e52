// The view library through its public headers: the posed box of a model with
// attachments through the tag chain against a second computation, cameras
// that hold the box, sheet cells that tile the picture, pictures that read
// back to their pixels, writes that fail whole, a player posed by animation
// names, and a drawing framed tight on a transparent background.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>

#include "gl_required.h"
#include "libtest.h"
#include "md3builder.h"
#include "player_parts.h"
#include "sample.h"
#include "tag_reference.h"
#include "vekQModel.h"
#include "zyPlayer.h"
#include "zymd3/players.h"
#include "zymd3/png.h"
#include "zysh.h"
#include "zyview/draw.h"
#include "zyview/framing.h"
#include "zyview/picture.h"
#include "zyview/scene.h"
#include "zyview/sheet.h"

namespace fs = std::filesystem;
using md3build::Vec3;

namespace {

// A model of one box per frame, `shift` added to frame f's box f times, and
// a tag per name with the given origin and axes in every frame.
struct TagSpec {
    std::string name;
    std::vector<Vec3> origins;  // per frame
    std::vector<std::array<Vec3, 3>> axes;
};
md3build::Model BoxModel(const std::string& mesh, const Vec3& lo, const Vec3& hi, int frames, const Vec3& shift,
                         const std::vector<TagSpec>& tags) {
    md3build::Model m;
    m.name = mesh;
    md3build::Surface s = md3build::MakeBox(mesh, "textures/plain", lo, hi);
    for (int f = 1; f < frames; ++f) md3build::AppendShiftedFrame(s, {shift.x * f, shift.y * f, shift.z * f});
    m.surfaces.push_back(s);
    for (int f = 0; f < frames; ++f) {
        m.frames.push_back(md3build::BoundsOfFrame(m, static_cast<std::size_t>(f), "f"));
        std::vector<md3build::Tag> row;
        for (const TagSpec& t : tags)
            row.push_back(
                md3build::Tag{t.name, t.origins[static_cast<std::size_t>(f)], t.axes[static_cast<std::size_t>(f)]});
        m.tags.push_back(row);
    }
    return m;
}

constexpr std::array<Vec3, 3> kIdentityAxes = {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
// A quarter turn about the file's z axis (up).
constexpr std::array<Vec3, 3> kQuarterTurn = {Vec3{0, 1, 0}, Vec3{-1, 0, 0}, Vec3{0, 0, 1}};

tagref::Mat TagOf(const Vec3& o, const std::array<Vec3, 3>& a) {
    const float origin[3] = {o.x, o.y, o.z};
    const float axes[3][3] = {{a[0].x, a[0].y, a[0].z}, {a[1].x, a[1].y, a[1].z}, {a[2].x, a[2].y, a[2].z}};
    return tagref::TagMatrix(origin, axes);
}

tagref::Box FileBox(const Vec3& lo, const Vec3& hi) {
    tagref::Box b;
    const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    b.Add(l);
    b.Add(h);
    return b;
}

// A box in the drawing axes against one in the file's (y and z exchanged).
::testing::AssertionResult SameBox(const zyview::Box& drawn, const tagref::Box& file, float tolerance = 1e-3f) {
    const float lo[3] = {drawn.lo.x, drawn.lo.z, drawn.lo.y}, hi[3] = {drawn.hi.x, drawn.hi.z, drawn.hi.y};
    for (int k = 0; k < 3; ++k)
        if (std::fabs(lo[k] - file.lo[k]) > tolerance || std::fabs(hi[k] - file.hi[k]) > tolerance)
            return ::testing::AssertionFailure()
                   << "axis " << k << ": " << lo[k] << ".." << hi[k] << " is not " << file.lo[k] << ".." << file.hi[k];
    return ::testing::AssertionSuccess();
}

class ViewTest : public zytest::LibraryTest {
protected:
    std::string Write(const std::string& relative, const md3build::Model& m) {
        const fs::path path = dir_->path() / relative;
        fs::create_directories(path.parent_path());
        EXPECT_TRUE(md3build::WriteFile(m, path.string()));
        return relative;
    }
    zymd3::Findings findings_;
};

// The base moves up a unit a frame and turns its hold tag a quarter in frame
// 1; the sword on the hold carries a gem on its tip: every part is measured
// in its own pose and moved by the matrices above it.
TEST_F(ViewTest, PosedBoxFollowsTheTagChain) {
    const Vec3 holdAt[2] = {{4, 0, 1}, {4, 0, 3}};
    const std::array<Vec3, 3> holdAxes[2] = {kIdentityAxes, kQuarterTurn};
    const Vec3 tipAt = {3, 0, 0};
    Write("models/t/base.md3", BoxModel("base", {0, 0, 0}, {2, 2, 2}, 2, {0, 0, 1},
                                        {{"tag_hold", {holdAt[0], holdAt[1]}, {holdAxes[0], holdAxes[1]}}}));
    Write("models/t/sword.md3",
          BoxModel("blade", {0, -0.5f, -0.5f}, {3, 0.5f, 0.5f}, 1, {}, {{"tag_tip", {tipAt}, {kIdentityAxes}}}));
    Write("models/t/gem.md3", BoxModel("gem", {0, 0, 0}, {1, 1, 1}, 1, {}, {}));

    zyview::Scene scene;
    ASSERT_TRUE(scene.LoadModel({"models/t/base", ""}, false, findings_));
    ASSERT_TRUE(scene.Attach("tag_hold", {"models/t/sword", ""}, false, findings_));
    // The base has no tip: the gem goes on the sword's.
    ASSERT_TRUE(scene.Attach("tag_tip", {"models/t/gem", ""}, false, findings_));
    ASSERT_EQ(scene.Hangings().size(), 2u);
    EXPECT_EQ(scene.Hangings()[1].parent, scene.Hangings()[0].child);

    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        scene.SetFrame(static_cast<float>(frame));
        const tagref::Mat hold = TagOf(holdAt[frame], holdAxes[frame]);
        const tagref::Mat tip = tagref::Multiply(TagOf(tipAt, kIdentityAxes), hold);
        tagref::Box expected = FileBox({0, 0, 1.0f * frame}, {2, 2, 2.0f + frame});
        expected.Add(tagref::MovedByDrawingMatrix(FileBox({0, -0.5f, -0.5f}, {3, 0.5f, 0.5f}), hold));
        expected.Add(tagref::MovedByDrawingMatrix(FileBox({0, 0, 0}, {1, 1, 1}), tip));
        const std::optional<zyview::Box> box = zyview::PosedBox(scene);
        ASSERT_TRUE(box);
        EXPECT_TRUE(SameBox(*box, expected));
    }
    // Failures leave the scene as it was.
    EXPECT_FALSE(scene.Attach("tag_none", {"models/t/gem", ""}, false, findings_));
    EXPECT_EQ(zymd3::FirstError(findings_)->message, "no model has the tag tag_none");
    EXPECT_FALSE(scene.Attach("tag_hold", {"models/t/absent", ""}, false, findings_));
    EXPECT_FALSE(scene.LoadModel({"models/t/gem", ""}, false, findings_));
    EXPECT_FALSE(scene.DisableMesh("nosuch", findings_));
    EXPECT_EQ(scene.Handles().size(), 3u);
    EXPECT_EQ(scene.Hangings().size(), 2u);
}

// Pixel position (x right, y down) and depth of a point seen by a camera.
struct Seen {
    float x, y, depth;
};
Seen Project(const D3DXVECTOR3& p, const D3DXMATRIX& view, const D3DXMATRIX& projection) {
    D3DXMATRIX both;
    D3DXMatrixMultiply(&both, &view, &projection);
    const float x = p.x * both._11 + p.y * both._21 + p.z * both._31 + both._41;
    const float y = p.x * both._12 + p.y * both._22 + p.z * both._32 + both._42;
    const float z = p.x * both._13 + p.y * both._23 + p.z * both._33 + both._43;
    const float w = p.x * both._14 + p.y * both._24 + p.z * both._34 + both._44;
    return {x / w, y / w, z / w};
}

TEST(ViewFramingTest, TheFramedBoxFillsTheViewWithoutLeavingIt) {
    struct Case {
        zyview::Box box;
        float yaw, pitch, aspect;
    };
    const Case cases[] = {
        {{{-1, 0, -1}, {1, 4, 1}}, 30, 12, 1.0f},     // a tall figure
        {{{-20, -1, -3}, {20, 1, 3}}, 0, 0, 0.5f},    // a long one in a narrow picture
        {{{5, 5, 5}, {6, 9, 30}}, 135, -40, 2.0f},    // away from the origin, seen from below
        {{{-1, -1, -1}, {1, 1, 1}}, -90, 89, 1.33f},  // nearly from above
        {{{2, 2, 2}, {2, 2, 2}}, 10, 10, 1.0f},       // a point
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "yaw " << c.yaw << " pitch " << c.pitch << " aspect " << c.aspect);
        const zyview::Camera camera = zyview::FrameBox(c.box, c.yaw, c.pitch, c.aspect);
        float reach = 0;
        for (int i = 0; i < 8; ++i) {
            const D3DXVECTOR3 corner = {i & 1 ? c.box.hi.x : c.box.lo.x, i & 2 ? c.box.hi.y : c.box.lo.y,
                                        i & 4 ? c.box.hi.z : c.box.lo.z};
            const Seen s = Project(corner, camera.view, camera.projection);
            EXPECT_LE(std::fabs(s.x), 1.0f) << i;
            EXPECT_LE(std::fabs(s.y), 1.0f) << i;
            EXPECT_GT(s.depth, 0.0f) << i;
            EXPECT_LT(s.depth, 1.0f) << i;
            reach = std::max({reach, std::fabs(s.x), std::fabs(s.y)});
        }
        // Framed tight: some corner comes within the margin of an edge.
        if (c.box.hi.x > c.box.lo.x) {
            EXPECT_GT(reach, 0.85f);
        }
    }
    // At a set distance the origin is the centre of the picture, whatever
    // the model.
    const zyview::Camera fixed = zyview::FrameAtDistance(50, 30, 12, 1.5f);
    const Seen origin = Project({0, 0, 0}, fixed.view, fixed.projection);
    EXPECT_NEAR(origin.x, 0, 1e-5f);
    EXPECT_NEAR(origin.y, 0, 1e-5f);
}

// Each cell's projection maps the whole view onto its own part of the
// picture; together the cells cover it once.
TEST(ViewFramingTest, CellProjectionsTileThePicture) {
    const int width = 300, height = 200;
    for (const auto& [cols, rows] : std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {1, 4}, {5, 1}}) {
        SCOPED_TRACE(::testing::Message() << cols << "x" << rows);
        std::vector<int> covered(static_cast<std::size_t>(width * height), 0);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < cols; ++col) {
                const D3DXMATRIX cell = zyview::CellProjection(identity, col, row, cols, rows);
                const Seen a = Project({-1, 1, 0.5f}, identity, cell), b = Project({1, -1, 0.5f}, identity, cell);
                const float x0 = (a.x + 1) / 2 * width, x1 = (b.x + 1) / 2 * width;
                const float y0 = (1 - a.y) / 2 * height, y1 = (1 - b.y) / 2 * height;
                EXPECT_NEAR(x0, static_cast<float>(col * width) / cols, 1e-3f);
                EXPECT_NEAR(x1, static_cast<float>((col + 1) * width) / cols, 1e-3f);
                EXPECT_NEAR(y0, static_cast<float>(row * height) / rows, 1e-3f);
                EXPECT_NEAR(y1, static_cast<float>((row + 1) * height) / rows, 1e-3f);
                for (int y = static_cast<int>(std::lround(y0)); y < static_cast<int>(std::lround(y1)); ++y)
                    for (int x = static_cast<int>(std::lround(x0)); x < static_cast<int>(std::lround(x1)); ++x)
                        ++covered[static_cast<std::size_t>(y * width + x)];
            }
        EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](int n) { return n == 1; }));
    }
}

TEST_F(ViewTest, SheetsSpreadWholeFramesFromFirstToLast) {
    Write("models/t/walk.md3", BoxModel("walk", {0, 0, 0}, {1, 1, 1}, 8, {0, 0, 1}, {}));
    zyview::Scene scene;
    ASSERT_TRUE(scene.LoadModel({"models/t/walk", ""}, false, findings_));
    struct Case {
        int cells;
        std::vector<float> poses;
    };
    const Case cases[] = {{1, {0}}, {2, {0, 7}}, {3, {0, 3, 7}}, {0, {0, 1, 2, 3, 4, 5, 6, 7}}, {-1, {}}};
    for (const Case& c : cases) EXPECT_EQ(zyview::SpreadPoses(scene, c.cells, 2.0f), c.poses) << c.cells;
    // An animation shows each frame for one frame's time.
    const std::vector<float> seconds = zyview::PoseDurations(scene, {0, 3, 7});
    ASSERT_EQ(seconds.size(), 3u);
    EXPECT_NEAR(seconds[0], 3 / zyview::kFramesPerSecond, 1e-6f);
    EXPECT_NEAR(seconds[2], 4 / zyview::kFramesPerSecond, 1e-6f);
}

// Pixels of every kind: colours, and alpha from clear to opaque.
std::vector<uint8_t> TestPixels(int width, int height, int seed) {
    std::vector<uint8_t> rgba(static_cast<std::size_t>(width * height * 4));
    for (std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>((i * 37 + static_cast<std::size_t>(seed) * 11) ^ (i >> 5));
    return rgba;
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t U32(const std::vector<uint8_t>& b, std::size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

TEST_F(ViewTest, PicturesReadBackToTheirPixels) {
    const int width = 37, height = 21;
    const std::vector<uint8_t> rgba = TestPixels(width, height, 1);
    const fs::path png = dir_->path() / "out" / "a.png";
    fs::create_directories(png.parent_path());
    ASSERT_TRUE(zyview::WritePicture(png.string(), rgba, width, height, zyview::PictureFormat::Png, findings_));
    int w = 0, h = 0, channels = 0;
    const std::vector<uint8_t> bytes = ReadBytes(png);
    unsigned char* back = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), back));
    stbi_image_free(back);

    // JPEG keeps the size (and drops alpha).
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(zyview::EncodePicture(rgba, width, height, zyview::PictureFormat::Jpeg, &jpeg, findings_));
    ASSERT_TRUE(stbi_info_from_memory(jpeg.data(), static_cast<int>(jpeg.size()), &w, &h, &channels));
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);

    // An animation: its first frame is the still picture readers show, and
    // every frame is announced with its delay in order.
    const std::vector<std::vector<uint8_t>> frames = {rgba, TestPixels(width, height, 2), TestPixels(width, height, 3)};
    std::vector<uint8_t> apng;
    ASSERT_TRUE(zyview::EncodeAnimation(frames, width, height, {0.1f, 0.25f, 2.0f}, &apng, findings_));
    back = stbi_load_from_memory(apng.data(), static_cast<int>(apng.size()), &w, &h, &channels, 4);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), back));
    stbi_image_free(back);
    std::vector<uint32_t> delays, sequence;
    uint32_t announced = 0;
    for (std::size_t at = 8; at + 12 <= apng.size();) {
        const uint32_t length = U32(apng, at);
        const std::string type(reinterpret_cast<const char*>(&apng[at + 4]), 4);
        if (type == "acTL") announced = U32(apng, at + 8);
        if (type == "fcTL") delays.push_back(static_cast<uint32_t>(apng[at + 28] << 8 | apng[at + 29]));
        if (type == "fcTL" || type == "fdAT") sequence.push_back(U32(apng, at + 8));
        at += 12 + length;
    }
    EXPECT_EQ(announced, 3u);
    EXPECT_EQ(delays, (std::vector<uint32_t>{100, 250, 2000}));
    for (std::size_t i = 0; i < sequence.size(); ++i) EXPECT_EQ(sequence[i], i);
    EXPECT_TRUE(findings_.empty());

    // Pixels that do not match the size, or no frames, are refused.
    std::vector<uint8_t> untouched = {1, 2, 3};
    EXPECT_FALSE(zyview::EncodePicture(rgba, width + 1, height, zyview::PictureFormat::Png, &untouched, findings_));
    EXPECT_FALSE(zyview::EncodePicture({}, 0, 0, zyview::PictureFormat::Png, &untouched, findings_));
    EXPECT_FALSE(zyview::EncodeAnimation({}, width, height, {}, &untouched, findings_));
    EXPECT_FALSE(zyview::EncodeAnimation(frames, width, height, {1.0f}, &untouched, findings_));
    EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(zymd3::CountOf(findings_, zymd3::Severity::Error), 4);

    // The kit's encoder keeps every channel count an export embeds (grey and
    // RGB textures too), and refuses what it cannot write, leaving nothing.
    for (int c = 1; c <= 4; ++c) {
        std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * c);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 13);
        std::vector<uint8_t> encoded;
        zymd3::Findings encodedFindings;
        ASSERT_TRUE(zymd3::EncodePng(pixels.data(), width, height, c, encoded, encodedFindings)) << c;
        EXPECT_TRUE(encodedFindings.empty());
        back = stbi_load_from_memory(encoded.data(), static_cast<int>(encoded.size()), &w, &h, &channels, 0);
        ASSERT_NE(back, nullptr) << c;
        EXPECT_EQ(channels, c);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), back)) << c;
        stbi_image_free(back);
        for (const std::array<int, 3>& bad :
             {std::array<int, 3>{0, height, c}, {width, -1, c}, {width, height, c + 4}}) {
            zymd3::Findings refused;
            EXPECT_FALSE(zymd3::EncodePng(pixels.data(), bad[0], bad[1], bad[2], encoded, refused));
            EXPECT_TRUE(encoded.empty());
            ASSERT_EQ(zymd3::CountOf(refused, zymd3::Severity::Error), 1);
            EXPECT_EQ(refused[0].code, "PNG");
        }
    }

    // Formats by name.
    EXPECT_EQ(zyview::FormatOfName("x/Y.PNG"), zyview::PictureFormat::Png);
    EXPECT_EQ(zyview::FormatOfName("b.jpeg"), zyview::PictureFormat::Jpeg);
    EXPECT_EQ(zyview::FormatOfName("c.apng"), zyview::PictureFormat::Apng);
    for (const char* name : {"d.gif", "e.png.txt", "noextension", ".png", "dir.png/file"})
        EXPECT_FALSE(zyview::FormatOfName(name)) << name;
}

TEST_F(ViewTest, AFailedWriteLeavesNoFile) {
    const std::vector<uint8_t> rgba = TestPixels(8, 8, 4);
    const fs::path folder = dir_->path() / "pictures";
    fs::create_directories(folder / "sub.png");
    ASSERT_EQ(mkfifo((folder / "fifo.png").c_str(), 0600), 0);
    const std::string targets[] = {(folder / "fifo.png").string(), (folder / "sub.png").string(),
                                   (folder / "missing" / "a.png").string()};
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        zymd3::Findings findings;
        EXPECT_FALSE(zyview::WritePicture(target, rgba, 8, 8, zyview::PictureFormat::Png, findings));
        const zymd3::Finding* error = zymd3::FirstError(findings);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code, "WRITE");
        EXPECT_EQ(error->message.rfind("cannot write " + target, 0), 0u) << error->message;
        findings.clear();
        EXPECT_FALSE(zyview::WriteAnimation(target, {rgba}, 8, 8, {1.0f}, findings));
        EXPECT_NE(zymd3::FirstError(findings), nullptr);
    }
    // Only what was there: no temporary, no file in the missing folder.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"fifo.png", "sub.png"}));
    EXPECT_TRUE(fs::is_fifo(folder / "fifo.png"));
    EXPECT_TRUE(fs::is_empty(folder / "sub.png"));
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

// animation.cfg rows: every animation one frame at 10 fps from frame 0, but
// TORSO_STAND (frames 5..8) and LEGS_IDLE (8..11) four frames long.
std::string AnimationConfig() {
    std::string text = "sex n\n";
    for (int i = 0; i < zyplayer::kRequiredRows; ++i) {
        const int first = i == zyplayer::TORSO_STAND ? 5 : (i == zyplayer::LEGS_IDLE ? 8 : 0);
        const int frames = i == zyplayer::TORSO_STAND || i == zyplayer::LEGS_IDLE ? 4 : 1;
        text += std::to_string(first) + " " + std::to_string(frames) + " 0 10\n";
    }
    return text;
}

// Each part's box rises a unit a frame and so do its tags: the pose of each
// part shows in the posed box.
TEST_F(ViewTest, APlayerIsPosedByAnimationNames) {
    Write("models/players/bot/lower.md3", zytest::PlayerPart(16, {"tag_torso"}, "l_legs", 0.0f, 1.0f));
    Write("models/players/bot/upper.md3", zytest::PlayerPart(16, {"tag_head"}, "u_torso", 0.0f, 1.0f));
    Write("models/players/bot/head.md3", zytest::PlayerPart(1, {}, "h_head", 0.0f, 1.0f));
    dir_->WriteText("models/players/bot/animation.cfg", AnimationConfig());

    zyview::Scene scene;
    ASSERT_TRUE(scene.LoadPlayer("models/players/bot", 0, "default", findings_)) << zymd3::Describe(findings_[0]);
    ASSERT_TRUE(scene.IsPlayer());
    ASSERT_TRUE(scene.PoseAt("legs_idle", "TORSO_STAND", 0.15f, findings_));
    const std::vector<void*> parts = scene.Handles();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_NEAR(vekQModel_GetFrame(parts[0]), 9.5f, 1e-4f);
    EXPECT_NEAR(vekQModel_GetFrame(parts[1]), 6.5f, 1e-4f);
    // Legs 9.5 .. 11.5; the torso on tag_torso (9.5) from 6.5; the head on
    // tag_head (6.5 above the torso's origin): 16 .. 18.
    std::optional<zyview::Box> box = zyview::PosedBox(scene);
    ASSERT_TRUE(box);
    EXPECT_TRUE(SameBox(*box, FileBox({-1, -1, 9.5f}, {1, 1, 18.0f})));
    EXPECT_NEAR(scene.PlayerSpan(), 0.4f, 1e-6f);
    const std::vector<float> times = zyview::SpreadPoses(scene, 3, 0.15f);
    ASSERT_EQ(times.size(), 3u);
    EXPECT_NEAR(times[2], 0.55f, 1e-6f);
    // A sheet's cell reads as a person reads it: 2/7 s at 10 fps is 2.86
    // frames in, so the legs show frame 8 + 2.86 (nearest 11) and the torso
    // 5 + 2.86 (nearest 8), the time to two decimals.
    EXPECT_EQ(zyview::PoseLabel(scene, "LEGS_IDLE", "TORSO_STAND", 2.0f / 7.0f),
              "LEGS_IDLE TORSO_STAND 0.29 s\nlegs 11 torso 8");
    zyview::Scene model;
    EXPECT_EQ(zyview::PoseLabel(model, "LEGS_IDLE", "TORSO_STAND", 3.0f), "frame 3");
    EXPECT_EQ(zyview::PoseLabel(model, "LEGS_IDLE", "TORSO_STAND", 2.5f), "frame 2.50");

    // A name of no animation changes nothing.
    EXPECT_FALSE(scene.PoseAt("LEGS_FLY", "TORSO_STAND", 0.0f, findings_));
    EXPECT_EQ(zymd3::FirstError(findings_)->code, "ANIMATION");
    EXPECT_FALSE(scene.PoseAt("LEGS_IDLE", "TORSO_STAND", -1.0f, findings_));
    EXPECT_NEAR(vekQModel_GetFrame(parts[0]), 9.5f, 1e-4f);
    // Level 1 is missing for every part: the player stays at level 0.
    ASSERT_TRUE(scene.SetLevel(1, findings_));
    EXPECT_EQ(scene.Level(), 0);
    EXPECT_FALSE(scene.SetLevel(zymd3::MaxPlayerLevel() + 1, findings_));
    // Poses are kept across a reload.
    EXPECT_NEAR(vekQModel_GetFrame(scene.Handles()[0]), 9.5f, 1e-4f);

    zyview::Scene empty;
    zymd3::Findings findings;
    EXPECT_FALSE(empty.LoadPlayer("models/players/none", 0, "default", findings));
    EXPECT_EQ(zymd3::FirstError(findings)->code, "PLAYER");
    EXPECT_FALSE(empty.IsPlayer());
    EXPECT_FALSE(zyview::PosedBox(empty));
}

// A thumbnail: one picture on a transparent background, framed tight on the
// figure with its sword, and a sheet whose cells each hold the figure.
TEST_F(ViewTest, ThumbnailsAreFramedTightOnATransparentBackground) {
    ASSERT_TRUE(md3build::WriteSample(dir_->str()).empty());
    const std::string sample = std::string(md3build::kSampleFolder) + "/sample";
    zyview::OffscreenTarget target;
    ZYTEST_NEED_GL(target.Create(96, 96, 1, findings_));
    zyview::Scene scene;
    ASSERT_TRUE(scene.LoadModel({sample, (dir_->path() / (sample + ".md3")).string()}, true, findings_));
    ASSERT_TRUE(scene.Attach("tag_weapon", {std::string(md3build::kSampleFolder) + "/prop", ""}, true, findings_));
    ASSERT_TRUE(scene.SkinSet("default", findings_));
    zyview::Shot shot;
    shot.width = shot.height = 96;
    shot.background = 0;
    shot.at = 3;
    zyview::Rendered rendered;
    ASSERT_TRUE(zyview::RenderShot(scene, shot, &rendered, findings_));
    ASSERT_EQ(rendered.pictures.size(), 1u);
    EXPECT_GT(rendered.triangles, 0u);
    const std::vector<uint8_t>& rgba = rendered.pictures[0];
    int x0 = 96, x1 = -1, y0 = 96, y1 = -1;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            if (rgba[static_cast<std::size_t>((y * 96 + x) * 4 + 3)] > 0) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    ASSERT_GE(x1, 0) << "nothing drawn";
    // The corners are clear, and the figure reaches near two opposite edges.
    EXPECT_EQ(rgba[3], 0);
    EXPECT_TRUE(x1 - x0 > 96 * 6 / 10 || y1 - y0 > 96 * 6 / 10) << x0 << ".." << x1 << " " << y0 << ".." << y1;
    zymd3::Findings warnings;
    zyview::CollectWarnings(scene, warnings);
    EXPECT_EQ(zymd3::CountOf(warnings, zymd3::Severity::Warning), static_cast<int>(warnings.size()));

    ASSERT_TRUE(target.Create(96 * 2, 96, 1, findings_));
    shot.cols = 2;
    shot.sheet = true;
    ASSERT_TRUE(zyview::RenderShot(scene, shot, &rendered, findings_));
    EXPECT_EQ(rendered.poses, (std::vector<float>{0, md3build::kSampleFrameCount - 1}));
    for (int cell = 0; cell < 2; ++cell) {
        int covered = 0;
        for (int y = 0; y < 96; ++y)
            for (int x = cell * 96; x < cell * 96 + 96; ++x)
                covered += rendered.pictures[0][static_cast<std::size_t>((y * 192 + x) * 4 + 3)] > 0;
        EXPECT_GT(covered, 96 * 96 / 20) << cell;
    }
}

}  // namespace
