// The import of one document: the node tree, the animations and the
// primitives read once, then every frame baked (import.cpp reads,
// import_bake.cpp bakes).
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "document.h"
#include "import_math.h"
#include "zygltf/import.h"

namespace zygltf {

struct Channel {
    std::size_t sampler = 0;
    std::size_t node = 0;
    std::string path;
};

struct Animation {
    std::vector<Sampler> samplers;
    std::vector<Channel> channels;
};

// A primitive's data, read once.
struct Primitive {
    std::size_t node = 0;
    std::string name, shader;
    Json extras;
    std::size_t count = 0;
    std::vector<float> position, normal, texcoord;
    std::vector<std::vector<float>> targetPosition, targetNormal;
    std::vector<float> joints, weights;
    std::vector<zymd3::Triangle> triangles;
};

class Importer {
public:
    Importer(const Document& doc, const ImportOptions& o) : a_(doc), doc_(doc.json), o_(o) {}

    // The model, or false with `why` set. Throws Malformed (or nlohmann's
    // exceptions) for fields of the wrong kind.
    bool Run(zymd3::Model& out, std::string& why);

private:
    struct Skin {
        std::vector<std::size_t> joints;
        std::vector<Mat> inverseBind;
    };

    // import.cpp
    bool ReadNodes(std::string& why);
    bool ReadScene(std::string& why);
    bool ReadAnimations(std::string& why);
    bool ReadPrimitives(std::string& why);
    bool ReadPrimitive(std::size_t n, const Json& mesh, long long mi, std::size_t pi, std::string& why);
    bool ReadAttributes(const Json& pj, Primitive& p, const std::string& where, std::string& why);
    bool ReadTriangles(const Json& pj, Primitive& p, const std::string& where, std::string& why);
    std::string UniqueName(const std::string& name);
    std::string Taken(const std::string& name);
    std::string ImageName(const Json& material);
    bool SkinOf(std::size_t n, std::string& why);
    bool Read(std::size_t accessor, std::size_t components, std::vector<float>& v, std::size_t& count,
              std::string& why);

    // import_bake.cpp
    bool SampleTimes(std::vector<std::pair<int, double>>& samples, std::string& why);
    bool ModelExtras(zymd3::Model& m, Json& md3, std::string& why);
    bool CheckLimits(std::vector<std::size_t>& tagNodes, std::string& why);
    bool CheckCost(std::size_t frames, std::size_t tags, std::string& why);
    bool MakeSurface(const Primitive& p, zymd3::Surface& s, std::string& why);
    void Evaluate(int anim, double t, std::vector<Mat>& world, std::vector<std::vector<double>>& weights);
    bool BakeFrames(const std::vector<std::pair<int, double>>& samples, const std::vector<std::size_t>& tagNodes,
                    double unitScale, zymd3::Model& m, std::string& why);
    bool Bake(const Primitive& p, const std::vector<Mat>& world, const std::vector<std::vector<double>>& weights,
              double unitScale, std::size_t f, zymd3::Surface& s, std::string& why);

    const Document& a_;
    const Json& doc_;
    const ImportOptions& o_;
    std::size_t nodeCount_ = 0;
    std::vector<Pose> rest_;
    std::vector<std::vector<std::size_t>> children_;
    std::vector<int> parent_;
    std::vector<std::size_t> roots_, order_;
    std::vector<Animation> anims_;
    std::vector<Primitive> prims_;
    std::map<std::size_t, Skin> skins_;
    std::set<std::string> taken_;  // surface names given, lower case
    // Per name asked of UniqueName (lower case), the first suffix not yet
    // tried: names are only ever added, so none below it is free again.
    std::map<std::string, int> nextSuffix_;
    std::size_t decoded_ = 0;  // values decoded from accessors so far
    std::size_t work_ = 0;     // units of bake work done so far
};

// False with `why` set to `text`, for `return Fail(why, ...)`.
inline bool Fail(std::string& why, const std::string& text) {
    why = text;
    return false;
}

}  // namespace zygltf
