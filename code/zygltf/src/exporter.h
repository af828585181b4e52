// The export of one scene, step by step into one document and buffer. Its
// steps live in the sources of their concerns: nodes.cpp (the run, parts,
// tags), meshes.cpp (surfaces as primitives and morph targets),
// materials.cpp (shaders, images) and animations.cpp (rows as animations).
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "accessor_writer.h"
#include "zygltf/export.h"
#include "zymd3/shaders.h"

namespace zygltf {

// Decoded image pixels one export may spend in all.
inline constexpr long long kMaxExportPixels = 1ll << 26;

class Exporter {
public:
    Exporter(const std::vector<ScenePart>& parts, const ExportOptions& o, ExportOutput& out, zymd3::Findings& findings)
        : parts_(parts), o_(o), out_(out), findings_(findings) {}

    // Builds the document and fills `out`. False with `why` set on a refusal.
    bool Run(std::string& why);

private:
    // nodes.cpp
    bool BuildPart(std::size_t index, std::string& why);
    Json Md3Extras(const zymd3::Model& m) const;
    void PlanTargets(std::size_t index);
    bool HangParts(std::string& why);
    void Finish();
    void PlaceMesh(std::size_t index, Json& primitives, Json& partNode, Json& children);

    // meshes.cpp
    bool Primitive(std::size_t index, const zymd3::Surface& s, Json& prim, std::string& why);
    void PrimitiveMaterial(std::size_t index, const zymd3::Surface& s, Json& prim);
    Attribute Positions(const std::vector<zymd3::Vertex>& frame, const std::vector<zymd3::Vertex>* base);
    Attribute Normals(const std::vector<zymd3::Vertex>& frame, const std::vector<zymd3::Vertex>* base);
    std::array<int, 3> CachedByteNormal(uint16_t packed);

    // materials.cpp
    int Material(const std::string& shader);
    int Texture(const std::string& imageName);
    const zymd3::ContentSource* ContentOf(std::size_t part) const;
    zymd3::ShaderLibrary* ShadersOf(const zymd3::ContentSource* source);

    // animations.cpp
    void BuildAnimations();
    bool AnimatePart(std::size_t i, const std::vector<std::size_t>& frames, int& input, bool& keyed, Json& channels,
                     Json& samplers);
    void AnimateTag(std::size_t i, std::size_t t, const std::vector<std::size_t>& frames, int input, bool& keyed,
                    Json& channels, Json& samplers);

    const std::vector<ScenePart>& parts_;
    const ExportOptions& o_;
    ExportOutput& out_;
    zymd3::Findings& findings_;
    std::map<const zymd3::ContentSource*, std::unique_ptr<zymd3::ShaderLibrary>> shaders_;
    Json doc_ = Json::object();
    BufferWriter buf_;
    std::size_t part_ = 0;  // the part being built
    std::vector<std::string> variantNames_;
    std::map<std::string, int> materials_, textures_;
    long long pixelsLeft_ = kMaxExportPixels;  // decoded image pixels this export may still spend
    std::vector<int> partNode_, meshNode_;
    std::vector<std::vector<int>> tagNodes_;
    std::vector<std::size_t> targets_;
    AccessorWriter acc_{doc_, buf_, o_.compress};
    bool usedQuantization_ = false;
    // ByteNormal of each of the 65,536 codes met, filled as met: left
    // uninitialised, so that an export pays only for the pages it uses.
    std::unique_ptr<std::array<int8_t, 3>[]> byteNormals_;
    std::vector<uint64_t> byteNormalKnown_;
};

// The rotation of a tag's axes as a unit quaternion (x, y, z, w): its rows
// orthonormalised, x's direction kept, then y's plane.
std::array<double, 4> QuatOfAxes(const zymd3::Tag& t);

}  // namespace zygltf
