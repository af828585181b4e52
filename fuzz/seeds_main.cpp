// zymodel-fuzzseeds OUTDIR: writes the loader fuzzer's seed corpus, small MD3
// files made by the builder that reach every section of the reader: scale
// and extra blocks, tags, several frames, reordered surface parts, an empty
// model.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "md3builder.h"

using md3build::Vec3;

namespace {

// Builds a one-box model whose surface, bounds and tag lists all cover the same number of frames;
// MakeBox supplies frame 0, so the shift loop starts at 1.
md3build::Model Base(int frames) {
    md3build::Model m;
    m.name = "seed";
    md3build::Surface s = md3build::MakeBox("body", "textures/body", Vec3{-1, -1, 0}, Vec3{1, 1, 2});
    for (int f = 1; f < frames; ++f) md3build::AppendShiftedFrame(s, Vec3{0, 0, 0.5f * f});
    // The surface goes in with all its frames first, because the bounds below are taken from the
    // model.
    m.surfaces.push_back(s);
    for (int f = 0; f < frames; ++f) {
        m.frames.push_back(md3build::BoundsOfFrame(m, static_cast<size_t>(f), "f"));
        // One tag list per frame: with three frames, tag_a sits at z 0, 1 and 2.
        m.tags.push_back({md3build::Tag{"tag_a", Vec3{0, 0, 1.0f * f}, {}}});
    }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zymodel-fuzzseeds OUTDIR\n");
        return 2;
    }
    const std::string out = argv[1];
    int n = 0;
    // Numbers files in call order, from seed0.md3 to seed4.md3; the first failed write ends the
    // run with status 1.
    auto put = [&](const md3build::Model& m) {
        const std::string path = out + "/seed" + std::to_string(n++) + ".md3";
        if (!md3build::WriteFile(m, path)) {
            std::fprintf(stderr, "zymodel-fuzzseeds: cannot write %s\n", path.c_str());
            std::exit(1);
        }
    };
    put(md3build::Model{});
    put(Base(1));
    put(Base(3));
    md3build::Model scaled = Base(2);
    scaled.scaleBlock = md3build::ScaleBlock{"IDP4", 0, 0.5f};
    put(scaled);
    // Reuses the previous seed, so this file carries both the scale block, now 2.0, and the extra
    // block.
    scaled.scaleBlock->scale = 2.0f;
    scaled.extraBlock = md3build::ExtraBlock{"IDP5", std::nullopt, 1, {1, 2, 3}};
    put(scaled);
    md3build::Model reordered = Base(2);
    reordered.surfaces[0].order = {md3build::Part::Triangles, md3build::Part::TexCoords, md3build::Part::Vertices,
                                   md3build::Part::Shaders};
    reordered.surfaces.push_back(md3build::MakeBox("head", "", Vec3{0, 0, 2}, Vec3{1, 1, 3}));
    // Repeats frame 0 so that the head has two frames, like the body.
    reordered.surfaces.back().frames.push_back(reordered.surfaces.back().frames[0]);
    put(reordered);
    return 0;
}
