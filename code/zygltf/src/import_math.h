// The transforms and samplers an import evaluates: 4x4 matrices (column
// major, as glTF stores them), node poses and animation samplers.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace zygltf {

using Mat = std::array<double, 16>;
using V3 = std::array<double, 3>;
using Q4 = std::array<double, 4>;  // x, y, z, w

Mat Identity();
Mat Mul(const Mat& a, const Mat& b);
V3 Point(const Mat& m, const V3& p);
double Det3(const Mat& m);
// A normal carried through m: by the inverse transpose of its 3x3 part, so
// that a scale along one axis tilts normals the right way (not normalised).
V3 NormalDir(const Mat& m, const V3& n);
// `v` of unit length; a zero vector stays zero.
V3 Normalized(V3 v);
// Translation, rotation and scale as one matrix.
Mat Trs(const V3& t, const Q4& q, const V3& s);

struct Pose {  // one node's local transform
    V3 t{0, 0, 0};
    Q4 r{0, 0, 0, 1};
    V3 s{1, 1, 1};
    std::optional<Mat> matrix;
};

struct Sampler {
    std::vector<float> input;
    std::vector<float> output;
    std::size_t width = 0;  // values per keyframe (CUBICSPLINE: the value part)
    std::string interpolation = "LINEAR";
};

// The value of a sampler at time t, `width` numbers; rotations are
// interpolated on the sphere and kept of unit length.
std::vector<double> Sample(const Sampler& s, double t, bool rotation);

}  // namespace zygltf
