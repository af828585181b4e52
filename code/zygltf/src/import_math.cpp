// Matrices and samplers of an import.
#include "import_math.h"

#include <algorithm>
#include <cmath>

namespace zygltf {

// Builds node transforms, carries points and normals through them, and evaluates animation curves
// at a given time. Element (row, column) sits at column * 4 + row, so the translation is in 12 to
// 14, and Mul, Point, Det3, NormalDir and Trs depend on that layout. The functions keep no state;
// each result depends on the arguments alone.
Mat Identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Points are columns, so the product applies b first and then a: a parent's matrix goes on the
// left.
Mat Mul(const Mat& a, const Mat& b) {
    Mat r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[static_cast<std::size_t>(k * 4 + row)] * b[static_cast<std::size_t>(c * 4 + k)];
            r[static_cast<std::size_t>(c * 4 + row)] = s;
        }
    return r;
}

V3 Point(const Mat& m, const V3& p) {
    return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
            m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

double Det3(const Mat& m) {
    return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
           m[8] * (m[1] * m[6] - m[5] * m[2]);
}

V3 NormalDir(const Mat& m, const V3& n) {
    // Cofactors are the inverse transpose times the determinant.
    const double a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
    // Nothing is divided by the determinant, so a flattening matrix still works: scale (1, 1, 0)
    // keeps normal (0, 0, 1).
    const double c00 = e * i - f * h, c01 = -(d * i - f * g), c02 = d * h - e * g;
    const double c10 = -(b * i - c * h), c11 = a * i - c * g, c12 = -(a * h - b * g);
    const double c20 = b * f - c * e, c21 = -(a * f - c * d), c22 = a * e - b * d;
    // The cofactors carry the determinant's sign, which would turn normals round under a mirror.
    // With scale (-1, 1, 1), normal (0, 1, 0) becomes (0, -1, 0), and this sign restores it.
    const double sign = Det3(m) < 0 ? -1.0 : 1.0;
    return {sign * (c00 * n[0] + c01 * n[1] + c02 * n[2]), sign * (c10 * n[0] + c11 * n[1] + c12 * n[2]),
            sign * (c20 * n[0] + c21 * n[1] + c22 * n[2])};
}

V3 Normalized(V3 v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0)
        for (double& c : v) c /= l;
    return v;
}

// Scales first, then rotates, then translates. q must be of unit length, as it is not normalised
// here.
Mat Trs(const V3& t, const Q4& q, const V3& s) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    Mat m = Identity();
    m[0] = (1 - 2 * (y * y + z * z)) * s[0];
    m[1] = (2 * (x * y + z * w)) * s[0];
    m[2] = (2 * (x * z - y * w)) * s[0];
    m[4] = (2 * (x * y - z * w)) * s[1];
    m[5] = (1 - 2 * (x * x + z * z)) * s[1];
    m[6] = (2 * (y * z + x * w)) * s[1];
    m[8] = (2 * (x * z + y * w)) * s[2];
    m[9] = (2 * (y * z - x * w)) * s[2];
    m[10] = (1 - 2 * (x * x + y * y)) * s[2];
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    return m;
}

std::vector<double> Sample(const Sampler& s, double t, bool rotation) {
    const std::size_t keys = s.input.size();
    const bool cubic = s.interpolation == "CUBICSPLINE";
    auto value = [&](std::size_t k, std::size_t part) {  // part 0 in-tangent, 1 value, 2 out-tangent
        std::vector<double> v(s.width);
        // A spline key stores three groups of width values: with width 3, the out-tangent of key 2
        // starts at (2 * 3 + 2) * 3 = 24.
        const std::size_t base = cubic ? (k * 3 + part) * s.width : k * s.width;
        for (std::size_t c = 0; c < s.width; ++c) v[c] = s.output[base + c];
        return v;
    };
    // Needs at least one key. Times outside the keys hold the nearest end value.
    if (keys == 1 || t <= s.input.front()) return value(0, 1);
    if (t >= s.input.back()) return value(keys - 1, 1);
    const std::size_t k =
        static_cast<std::size_t>(std::upper_bound(s.input.begin(), s.input.end(), static_cast<float>(t)) -
                                 s.input.begin()) -
        1;
    const double t0 = s.input[k], t1 = s.input[k + 1];
    const double dt = t1 - t0;
    // Keys at the same time give u = 0 instead of a division by zero.
    const double u = dt > 0 ? (t - t0) / dt : 0;
    std::vector<double> a = value(k, 1), b = value(k + 1, 1);
    if (s.interpolation == "STEP") return a;
    if (cubic) {
        const auto ta = value(k, 2), tb = value(k + 1, 0);
        // Hermite blend; tangents are per unit of time, hence the factor dt.
        const double u2 = u * u, u3 = u2 * u;
        for (std::size_t c = 0; c < s.width; ++c)
            a[c] = (2 * u3 - 3 * u2 + 1) * a[c] + (u3 - 2 * u2 + u) * dt * ta[c] + (-2 * u3 + 3 * u2) * b[c] +
                   (u3 - u2) * dt * tb[c];
    } else if (rotation && s.width == 4) {
        double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
        // q and -q are the same rotation, so flipping b takes the shorter arc.
        if (d < 0) {
            for (double& c : b) c = -c;
            d = -d;
        }
        double wa = 1 - u, wb = u;
        // Near d = 1, sin(th) nears zero, so the linear weights stay.
        if (d < 0.9995) {
            const double th = std::acos(std::min(d, 1.0));
            wa = std::sin((1 - u) * th) / std::sin(th);
            wb = std::sin(u * th) / std::sin(th);
        }
        for (std::size_t c = 0; c < 4; ++c) a[c] = wa * a[c] + wb * b[c];
    } else {
        for (std::size_t c = 0; c < s.width; ++c) a[c] = a[c] + (b[c] - a[c]) * u;
    }
    // Spline and linear weights can shorten or stretch a quaternion, and Trs needs unit length.
    if (rotation && s.width == 4) {
        const double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3]);
        if (l > 0)
            for (double& c : a) c /= l;
    }
    return a;
}

}  // namespace zygltf
