// Interop: assimp's glTF importer reads every corpus export (quantized and
// --float) with the vertex and triangle counts of each surface and one morph
// target per frame after the first.
#include <assimp/mesh.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <bit>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "edit_support.h"
#include "zygltf/asset.h"
#include "zygltf/export.h"
#include "zymd3/md3.h"

namespace {

namespace fs = std::filesystem;

// The vertices of `s` that differ from every other in some frame's position
// or normal or in the texture coordinate: those the export writes.
std::size_t DistinctVertices(const zymd3::Surface& s) {
    // Texture coordinates by their bits: -0 is not 0 to an exact export.
    std::set<std::vector<int64_t>> seen;
    for (std::size_t v = 0; v < s.texCoords.size(); ++v) {
        std::vector<int64_t> key{std::bit_cast<uint32_t>(s.texCoords[v].s), std::bit_cast<uint32_t>(s.texCoords[v].t)};
        for (const auto& frame : s.frames) key.insert(key.end(), {frame[v].x, frame[v].y, frame[v].z, frame[v].normal});
        seen.insert(std::move(key));
    }
    return seen.size();
}

void ReadBack(const fs::path& file, bool quantized) {
    SCOPED_TRACE(file.string() + (quantized ? "" : " --float"));
    const std::vector<uint8_t> bytes = zytest::ReadGameFile(file.string());
    zymd3::Findings findings;
    std::optional<zymd3::Model> model = zymd3::Read(bytes, findings);
    ASSERT_TRUE(model);
    zygltf::ScenePart part;
    part.model = std::move(*model);
    part.file = file.string();
    part.label = file.stem().string();
    zygltf::ExportOptions options;
    options.quantized = quantized;
    options.stem = "t";
    zygltf::ExportOutput out;
    ASSERT_TRUE(zygltf::ExportScene({part}, options, out, findings));

    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFileFromMemory(out.main.data(), out.main.size(), 0, "glb");
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    std::vector<const zymd3::Surface*> surfaces;
    for (const auto& s : part.model.surfaces)
        if (!s.frames.empty() && !s.frames[0].empty() && !s.triangles.empty()) surfaces.push_back(&s);
    ASSERT_EQ(scene->mNumMeshes, surfaces.size());
    // One target a frame after the first, positions and normals together.
    const std::optional<zygltf::Asset> asset = zygltf::ReadAsset(out.main, {}, findings);
    ASSERT_TRUE(asset);
    const nlohmann::json json = nlohmann::json::parse(asset->json);
    const std::size_t targets =
        json.contains("meshes") ? json.at("meshes").at(0).value("weights", nlohmann::json::array()).size() : 0;
    std::size_t frames = 0;
    for (const auto* s : surfaces) frames = std::max(frames, s->frames.size());
    EXPECT_EQ(targets, frames > 1 ? frames - 1 : 0);
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        const aiMesh* mesh = scene->mMeshes[i];
        EXPECT_EQ(mesh->mNumVertices, DistinctVertices(*surfaces[i])) << surfaces[i]->name;
        EXPECT_EQ(mesh->mNumFaces, surfaces[i]->triangles.size()) << surfaces[i]->name;
        EXPECT_EQ(mesh->mNumAnimMeshes, targets) << surfaces[i]->name;
    }
}

constexpr int kShards = 3;
class AssimpReads : public ::testing::TestWithParam<int> {};

TEST_P(AssimpReads, EveryCorpusExportWithItsCounts) {
    ZYTEST_NEED_CORPUS();
    zytest::CorpusSearchPath search;
    const auto models = zytest::CorpusModels();
    ASSERT_FALSE(models.empty()) << zytest::CorpusDescription();
    for (std::size_t i = static_cast<std::size_t>(GetParam()); i < models.size(); i += kShards) {
        ReadBack(models[i], true);
        ReadBack(models[i], false);
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, AssimpReads, ::testing::Range(0, kShards));

}  // namespace
