// Small MD3 fixtures for the animation, tag, box and query tests: surfaces
// made of given points per frame, tags given per frame, and access to an
// instance's fields through its handle.
#pragma once

#include <string>
#include <vector>

#include "instance.h"
#include "md3builder.h"

namespace posemodels {

using md3build::Vec3;

// A surface of the given points, `frames[f][v]` the position of vertex v in
// frame f (model units, whole multiples of 1/64 stay exact), one triangle
// over the first vertices and one shader record.
inline md3build::Surface Points(const std::string& name, const std::vector<std::vector<Vec3>>& frames,
                                const std::string& shader = "textures/plain") {
    md3build::Surface s;
    s.name = name;
    s.shaders.push_back(md3build::Shader{shader, 0});
    for (const auto& frame : frames) {
        std::vector<md3build::Vertex> vertices;
        for (const Vec3& p : frame) vertices.push_back(md3build::MakeVertex(p, Vec3{0, 0, 1}));
        s.frames.push_back(vertices);
    }
    const size_t count = frames.empty() ? 0 : frames[0].size();
    s.texCoords.assign(count, md3build::TexCoord{});
    if (count > 0) {
        const int32_t last = static_cast<int32_t>(count - 1);
        s.triangles.push_back(md3build::Triangle{0, last > 0 ? 1 : 0, last > 1 ? 2 : last});
    }
    return s;
}

// A tag with the identity axes at `origin`.
inline md3build::Tag At(const std::string& name, const Vec3& origin) {
    md3build::Tag t;
    t.name = name;
    t.origin = origin;
    return t;
}

// Declares `tagCount` tags for a model of no frames, which then holds no tag
// records. (A tag offset equal to the surface offset would mean no tags.)
inline void DeclareTagsWithoutFrames(md3build::Model& m, int tagCount) {
    m.frames.clear();
    m.tags.clear();
    m.tagCount = tagCount;
    m.tagsOffset = 0;
}

// Frame records for every frame of the model's surfaces (`count` frames).
inline void AddFrameRecords(md3build::Model& m, size_t count) {
    m.frames.clear();
    for (size_t f = 0; f < count; ++f) {
        // Appended rather than "f" + to_string(f): GCC 12 at -O2 warns of an
        // overlap (-Wrestrict) in the inlined operator+ that cannot happen.
        std::string name = "f";
        name += std::to_string(f);
        m.frames.push_back(md3build::BoundsOfFrame(m, f, name));
    }
}

inline vekq::vekQModelInstance* Inst(void* handle) {
    return static_cast<vekq::vekQModelInstance*>(static_cast<vekq::vekQInstanceBase*>(handle));
}
inline vekq::vekQMD3Model* Model(void* handle) {
    return static_cast<vekq::vekQMD3Model*>(static_cast<vekq::vekQInstanceBase*>(handle)->GetModel());
}

// Rows of a matrix as 16 floats.
inline std::vector<float> Rows(const D3DXMATRIX& m) {
    return std::vector<float>(&m.m[0][0], &m.m[0][0] + 16);
}

}  // namespace posemodels
