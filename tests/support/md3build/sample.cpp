/*
 * Builds a small animated MD3 figure and a sword in memory and writes them to disk with a skin
 * file and checker textures. The figure's box body, sphere head and two tags take their motion
 * from one sine cycle over kSampleFrameCount frames, so meshes and tags stay in step. Frame bounds
 * come last, since they are taken from the finished surfaces. WriteSample makes the folder first,
 * then writes models, skin and textures in turn and stops at the first failure. Shader names and
 * output files share kSampleFolder, so a change of folder reaches both.
 */
#include "sample.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

namespace md3build {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kBobHeight = 2.0f;  // model units
constexpr float kHeadTurn = 20.0f * kPi / 180.0f;
constexpr float kWeaponSwing = 30.0f * kPi / 180.0f;
constexpr Vec3 kBodyMin{-6.0f, -8.0f, 0.0f};
constexpr Vec3 kBodyMax{6.0f, 8.0f, 24.0f};
constexpr float kHeadRadius = 7.0f;
constexpr float kNeckGap = 0.5f;
constexpr float kWeaponHeight = 0.6f;  // of the body's height
constexpr int kHeadRings = 6;
constexpr int kHeadSegments = 8;
constexpr int kTextureSize = 16;
constexpr int kCheckerCell = 4;

// Row-major 3x3 rotation.
struct Rotation {
    std::array<Vec3, 3> rows{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
    Vec3 Apply(const Vec3& v) const {
        return Vec3{rows[0].x * v.x + rows[0].y * v.y + rows[0].z * v.z,
                    rows[1].x * v.x + rows[1].y * v.y + rows[1].z * v.z,
                    rows[2].x * v.x + rows[2].y * v.y + rows[2].z * v.z};
    }
    // Images of the unit axes (the columns): a tag's axis vectors.
    std::array<Vec3, 3> Axes() const {
        // For AboutZ(a) the first axis is (cos a, sin a, 0), where +x ends up. Returning the rows
        // instead would give the inverse rotation.
        return {Vec3{rows[0].x, rows[1].x, rows[2].x}, Vec3{rows[0].y, rows[1].y, rows[2].y},
                Vec3{rows[0].z, rows[1].z, rows[2].z}};
    }
};

Rotation AboutZ(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return Rotation{{Vec3{c, -s, 0}, Vec3{s, c, 0}, Vec3{0, 0, 1}}};
}

// A positive angle sends +x to (cos, 0, -sin), so it tips the x axis downwards.
Rotation AboutY(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return Rotation{{Vec3{c, 0, s}, Vec3{0, 1, 0}, Vec3{-s, 0, c}}};
}

Vec3 Add(const Vec3& a, const Vec3& b) {
    return Vec3{a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 Sub(const Vec3& a, const Vec3& b) {
    return Vec3{a.x - b.x, a.y - b.y, a.z - b.z};
}

// Phase of frame f in one full cycle.
float Phase(int frame) {
    // Divides by the frame count, not by one less: frame 8 would repeat frame 0, so the cycle
    // loops without a doubled pose.
    return 2.0f * kPi * static_cast<float>(frame) / static_cast<float>(kSampleFrameCount);
}
// Frames 0 and 4 give about 0, frame 2 the top at +2 and frame 6 the bottom at -2.
float Bob(int frame) {
    return kBobHeight * std::sin(Phase(frame));
}

// A mesh in model units, posed per frame by a rotation about a pivot and a
// translation.
struct Mesh {
    // Entry i of positions, normals and texCoords describes one vertex, so the three must stay
    // equally long; triangles index into them.
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<TexCoord> texCoords;
    std::vector<Triangle> triangles;

    std::vector<Vertex> Pose(const Rotation& r, const Vec3& pivot, const Vec3& move) const {
        std::vector<Vertex> frame;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            // The pivot is moved to the origin for the turn and back again before the translation.
            // Normals are directions, so they are only rotated.
            const Vec3 p = Add(Add(r.Apply(Sub(positions[i], pivot)), pivot), move);
            frame.push_back(MakeVertex(p, r.Apply(normals[i])));
        }
        return frame;
    }
};

// UV sphere; the seam column is doubled so the texture wraps, the poles
// close with single triangles.
Mesh Sphere(const Vec3& centre, float radius) {
    Mesh m;
    for (int ring = 0; ring <= kHeadRings; ++ring) {
        const float polar = kPi * static_cast<float>(ring) / kHeadRings;
        for (int seg = 0; seg <= kHeadSegments; ++seg) {
            const float azimuth = 2.0f * kPi * static_cast<float>(seg) / kHeadSegments;
            // A unit vector, so it serves both as the normal and as the direction from the centre.
            const Vec3 n{std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth), std::cos(polar)};
            m.normals.push_back(n);
            m.positions.push_back(Vec3{centre.x + radius * n.x, centre.y + radius * n.y, centre.z + radius * n.z});
            m.texCoords.push_back({static_cast<float>(seg) / kHeadSegments, static_cast<float>(ring) / kHeadRings});
        }
    }
    // Each ring holds 9 vertices, the doubled seam included: at(1, 2) is 11, and 7 rings make 63
    // vertices.
    const auto at = [](int ring, int seg) { return static_cast<int32_t>(ring * (kHeadSegments + 1) + seg); };
    // At ring 0, a and d both lie on the pole, and at the last ring b and c do, so the triangle
    // holding both would have no area and is left out. That gives 2 * 8 + 4 * 16 = 80 triangles.
    for (int ring = 0; ring < kHeadRings; ++ring) {
        for (int seg = 0; seg < kHeadSegments; ++seg) {
            const int32_t a = at(ring, seg), b = at(ring + 1, seg), c = at(ring + 1, seg + 1), d = at(ring, seg + 1);
            // Counter-clockwise seen from outside; rings run from +z down.
            if (ring != 0) m.triangles.push_back({a, b, d});
            if (ring != kHeadRings - 1) m.triangles.push_back({d, b, c});
        }
    }
    return m;
}

Tag MakeTag(const std::string& name, const Vec3& origin, const Rotation& r) {
    Tag t;
    t.name = name;
    t.origin = origin;
    t.axis = r.Axes();
    return t;
}

std::string ShaderPath(const std::string& file) {
    return std::string(kSampleFolder) + "/" + file;
}

bool WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return static_cast<bool>(file);
}

}  // namespace

Model SampleModel() {
    Model model;
    model.name = "models/sample/sample.md3";

    const Surface bodyBase = MakeBox("body", ShaderPath("body.tga"), kBodyMin, kBodyMax);
    Surface body = bodyBase;
    // Drops the box's rest frame, so that body ends with exactly one frame per step of the loop
    // below, like the head and the tags.
    body.frames.clear();
    // 24 + 0.5 + 7 = 31.5, which puts the sphere's lowest point at 24.5, just above the box.
    const Vec3 headCentre{0.0f, 0.0f, kBodyMax.z + kNeckGap + kHeadRadius};
    const Mesh head = Sphere(headCentre, kHeadRadius);
    Surface headSurface;
    headSurface.name = "head";
    headSurface.shaders.push_back({ShaderPath("head.tga"), 0});
    headSurface.texCoords = head.texCoords;
    headSurface.triangles = head.triangles;

    for (int f = 0; f < kSampleFrameCount; ++f) {
        const float bob = Bob(f);
        const Vec3 lift{0.0f, 0.0f, bob};
        // A fresh copy each time, so lifts never add up from frame to frame; the appended frame is
        // the last one.
        Surface shifted = bodyBase;
        AppendShiftedFrame(shifted, lift);
        body.frames.push_back(shifted.frames.back());

        // Swings between +20 degrees at frame 2 and -20 at frame 6. Mesh and tag_head take the
        // same rotation, and both lie on the z axis, so whatever hangs on the tag turns with the
        // head.
        const Rotation turn = AboutZ(kHeadTurn * std::sin(Phase(f)));
        headSurface.frames.push_back(head.Pose(turn, headCentre, lift));

        const Rotation swing = AboutY(kWeaponSwing * std::sin(Phase(f)));
        // One row per frame, with the same names in the same order. tag_weapon sits at y = -9, one
        // unit outside the body's side, and at z = 14.4 + bob.
        model.tags.push_back({
            MakeTag("tag_head", Vec3{0.0f, 0.0f, kBodyMax.z + bob}, turn),
            MakeTag("tag_weapon", Vec3{0.0f, kBodyMin.y - 1.0f, kBodyMax.z * kWeaponHeight + bob}, swing),
        });
    }
    // The surfaces must be in the model before the next loop, because BoundsOfFrame works from the
    // model it is given.
    model.surfaces = {body, headSurface};
    for (int f = 0; f < kSampleFrameCount; ++f) {
        model.frames.push_back(BoundsOfFrame(model, static_cast<std::size_t>(f), "frame" + std::to_string(f)));
    }
    return model;
}

Model SamplePropModel() {
    Model model;
    model.name = "models/sample/prop.md3";
    // Blade and hilt meet at x = 2, and the origin lies inside the hilt, so the prop is held by
    // its grip when hung on a tag.
    model.surfaces.push_back(
        MakeBox("blade", ShaderPath("prop_blade.tga"), Vec3{2.0f, -0.25f, -1.0f}, Vec3{18.0f, 0.25f, 1.0f}));
    model.surfaces.push_back(
        MakeBox("hilt", ShaderPath("prop_hilt.tga"), Vec3{-3.0f, -0.75f, -0.75f}, Vec3{2.0f, 0.75f, 0.75f}));
    model.frames.push_back(BoundsOfFrame(model, 0, "frame0"));
    return model;
}

std::string SampleSkinText() {
    // Every skin file of a folder is offered to every model loaded from it:
    // the directive keeps these lines to sample.md3.
    return "; further skins of the built-in sample\n"
           "$file sample.md3\n"
           "body," +
           ShaderPath("body_blue.tga") + "\nhead," + ShaderPath("head_blue.tga") + "\n";
}

bool WriteCheckerTga(const std::string& path, const std::array<uint8_t, 3>& rgbA, const std::array<uint8_t, 3>& rgbB) {
    constexpr int kTgaHeaderSize = 18;
    constexpr uint8_t kTrueColour = 2;
    constexpr uint8_t kBitsPerPixel = 24;
    constexpr int kWidthAt = 12, kHeightAt = 14, kDepthAt = 16;
    // Zeroed fields mean no image ID and no colour map, so the pixels follow the header directly.
    std::vector<uint8_t> bytes(kTgaHeaderSize, 0);
    bytes[2] = kTrueColour;
    // Sizes are stored low byte first: 16 becomes 0x10, 0x00.
    for (int at : {kWidthAt, kHeightAt}) {
        bytes[static_cast<std::size_t>(at)] = static_cast<uint8_t>(kTextureSize & 0xff);
        bytes[static_cast<std::size_t>(at) + 1] = static_cast<uint8_t>(kTextureSize >> 8);
    }
    bytes[kDepthAt] = kBitsPerPixel;
    for (int y = 0; y < kTextureSize; ++y) {
        for (int x = 0; x < kTextureSize; ++x) {
            // Pixel (5, 0) lies in cell (1, 0), an odd sum, and takes rgbB; pixel (5, 6) in cell
            // (1, 1) takes rgbA.
            const auto& rgb = ((x / kCheckerCell + y / kCheckerCell) % 2 == 0) ? rgbA : rgbB;
            bytes.push_back(rgb[2]);  // stored blue, green, red
            bytes.push_back(rgb[1]);
            bytes.push_back(rgb[0]);
        }
    }
    return WriteBytes(bytes, path);
}

std::string WriteSample(const std::string& root) {
    const std::filesystem::path folder = std::filesystem::path(root) / kSampleFolder;
    std::error_code error;
    // With the error code overload a failure is returned as text instead of thrown; a folder that
    // already exists is no error.
    std::filesystem::create_directories(folder, error);
    if (error) return "cannot create " + folder.string() + ": " + error.message();
    struct Texture {
        const char* file;
        std::array<uint8_t, 3> a, b;
    };
    const Texture textures[] = {
        {"body.tga", {200, 120, 60}, {160, 90, 40}},          {"head.tga", {240, 200, 170}, {220, 180, 150}},
        {"body_blue.tga", {60, 90, 200}, {40, 60, 160}},      {"head_blue.tga", {170, 200, 240}, {150, 180, 220}},
        {"prop_blade.tga", {210, 210, 220}, {180, 180, 190}}, {"prop_hilt.tga", {90, 60, 30}, {70, 45, 20}},
    };
    bool ok = WriteFile(SampleModel(), (folder / "sample.md3").string()) &&
              WriteFile(SamplePropModel(), (folder / "prop.md3").string()) &&
              WriteText(folder / "sample_default.skin", SampleSkinText());
    // Once ok is false the rest is skipped; files written before the failure stay on disk.
    for (const Texture& t : textures) ok = ok && WriteCheckerTga((folder / t.file).string(), t.a, t.b);
    if (!ok) return "cannot write into " + folder.string();
    return "";
}

}  // namespace md3build
