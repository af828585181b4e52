// MD3's 16-bit normal: azimuth code in the high byte, angle-from-+z code in
// the low byte, both in steps of 2*pi/255.
//
// Decoding is a product of two 256-entry sine/cosine tables. Encoding picks,
// among the codes around the direction, the one whose decoded direction is
// nearest: the two neighbouring codes of each angle, and the same for the
// mirrored description of the direction (azimuth + pi, angle 2*pi - angle),
// because the angle codes above 127 describe the far side of the sphere.
// So every decoded code encodes back to a code of the same direction.
#define ZYFASTMATH_API VEK_EXPORT
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zyFastMath.h"

namespace {

constexpr int kCodes = 256;
constexpr double kPi = 3.14159265358979323846;
// Code units per radian: 255 codes span the full turn.
constexpr double kCodesPerRadian = 255.0 / (2.0 * kPi);
constexpr double kHalfTurnCodes = 127.5;
constexpr double kFullTurnCodes = 255.0;
constexpr int kMaxCode = 255;
// Code of a zero or non-finite vector: straight up (+z in the file's axes).
constexpr uint16_t kUpCode = 0;

struct Tables {
    float cosine[kCodes];
    float sine[kCodes];
    Tables() {
        for (int i = 0; i < kCodes; ++i) {
            const double angle = i / kCodesPerRadian;
            cosine[i] = static_cast<float>(std::cos(angle));
            sine[i] = static_cast<float>(std::sin(angle));
        }
    }
};

const Tables& GetTables() {
    static const Tables tables;
    return tables;
}

void Decode(uint16_t packed, float* n) {
    const Tables& t = GetTables();
    const int lat = packed >> 8, lng = packed & 0xFF;
    n[0] = t.cosine[lat] * t.sine[lng];
    n[1] = t.sine[lat] * t.sine[lng];
    n[2] = t.cosine[lng];
}

int ClampCode(double code) {
    if (code < 0.0) return 0;
    if (code > kMaxCode) return kMaxCode;
    return static_cast<int>(code);
}

// The angles only choose the window of candidate codes, so single precision
// is enough for them (an error far below one code step can only move the
// window where the direction sits on a code); the choice among the
// candidates compares decoded directions in double precision.
uint16_t Encode(const float* normal) {
    const double x = normal[0], y = normal[1], z = normal[2];
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!std::isfinite(length) || length == 0.0) return kUpCode;
    const double ux = x / length, uy = y / length, uz = z / length;

    constexpr float kCodesPerRadianF = static_cast<float>(kCodesPerRadian);
    float azimuth = std::atan2(static_cast<float>(uy), static_cast<float>(ux));
    if (azimuth < 0.0f) azimuth += static_cast<float>(2.0 * kPi);
    const double latCode = static_cast<double>(azimuth * kCodesPerRadianF);
    const float clampedZ = std::fmax(-1.0f, std::fmin(1.0f, static_cast<float>(uz)));
    const double lngCode = static_cast<double>(std::acos(clampedZ) * kCodesPerRadianF);
    double mirroredLat = latCode + kHalfTurnCodes;
    if (mirroredLat >= kFullTurnCodes) mirroredLat -= kFullTurnCodes;
    const double mirroredLng = kFullTurnCodes - lngCode;

    const Tables& t = GetTables();
    const double descriptions[2][2] = {{latCode, lngCode}, {mirroredLat, mirroredLng}};
    uint16_t best = kUpCode;
    double bestDot = -2.0;
    for (const auto& d : descriptions) {
        const int lat0 = ClampCode(std::floor(d[0])), lng0 = ClampCode(std::floor(d[1]));
        for (int lat = lat0; lat <= lat0 + 1 && lat <= kMaxCode; ++lat) {
            for (int lng = lng0; lng <= lng0 + 1 && lng <= kMaxCode; ++lng) {
                // Decode(code) inlined: the same products in the same order.
                const float nx = t.cosine[lat] * t.sine[lng];
                const float ny = t.sine[lat] * t.sine[lng];
                const float nz = t.cosine[lng];
                const double dot = nx * ux + ny * uy + nz * uz;
                if (dot > bestDot) {
                    bestDot = dot;
                    best = static_cast<uint16_t>((lat << 8) | lng);
                }
            }
        }
    }
    return best;
}

// ---- Batches -----------------------------------------------------------------
//
// Packing a batch gives exactly Encode's codes, faster. Encode's costly part
// is the window of candidates: floor of the azimuth and angle codes, taken
// from single-precision atan2 and acos. Those floors only change where a code
// crosses an integer (or, for the mirrored azimuth, an integer plus one half),
// so a cheaper approximation of the same angles, in double and far more
// accurate than the single-precision functions themselves, gives the same
// floors wherever the code lies further than kGuard from such a boundary.
// There the candidates are searched as Encode searches them; the few
// directions nearer a boundary, and vectors without a direction, go through
// Encode itself. Either way every code is Encode's.

// Code units around a window boundary that are left to Encode. The
// approximation below is within 2e-7 codes of the true angle, and the
// single-precision functions with the products and the turn added in single
// precision within 1e-4 codes of it (a few ulps each, the codes being below
// 256). Five times that margin still leaves Encode only about three in a
// thousand random directions (and the decoded directions themselves, which
// lie on boundaries).
constexpr double kGuard = 1.0 / 2048.0;
constexpr double kHalfPi = kPi / 2.0;
constexpr double kQuarterPi = kPi / 4.0;
// tan(pi/8): above it, atan(t) = pi/4 + atan((t - 1) / (t + 1)).
constexpr double kTanEighthPi = 0.41421356237309504880;
// Normals worked on together: a frame is packed a block at a time, the
// arithmetic of a block in plain loops over arrays that the compiler
// vectorises.
constexpr size_t kBlock = 64;

// atan(t) for 0 <= t <= 1. After the reduction |u| <= tan(pi/8), and the
// alternating series stopped after u^17 errs by less than the next term,
// u^19 / 19 < 3e-9 radians. Both sides are computed and one is selected, so
// that the loops over a block have no branches.
inline double AtanUnit(double t) {
    const bool reduce = t > kTanEighthPi;
    const double reduced = (t - 1.0) / (t + 1.0);
    const double u = reduce ? reduced : t;
    const double u2 = u * u;
    double p = 1.0 / 17.0;
    p = p * u2 - 1.0 / 15.0;
    p = p * u2 + 1.0 / 13.0;
    p = p * u2 - 1.0 / 11.0;
    p = p * u2 + 1.0 / 9.0;
    p = p * u2 - 1.0 / 7.0;
    p = p * u2 + 1.0 / 5.0;
    p = p * u2 - 1.0 / 3.0;
    p = p * u2 + 1.0;
    const double a = p * u;
    return reduce ? kQuarterPi + a : a;
}

// atan2(y, x) in 0 .. 2*pi; 0 or pi for (0, 0).
inline double AzimuthOf(double y, double x) {
    const double ax = std::fabs(x), ay = std::fabs(y);
    const bool steep = ay > ax;
    const double big = steep ? ay : ax, small = steep ? ax : ay;
    const double t = small / (big > 0.0 ? big : 1.0);
    double a = AtanUnit(t);
    a = steep ? kHalfPi - a : a;
    a = x < 0.0 ? kPi - a : a;
    a = y < 0.0 ? 2.0 * kPi - a : a;
    return a;
}

// The candidate windows of a block of directions, and which of them Encode
// must decide. Every lane is a double, so that each loop over a block works
// on one element size and the compiler vectorises it.
struct Windows {
    double x[kBlock], y[kBlock], z[kBlock];           // the input in the file's axes
    double ux[kBlock], uy[kBlock], uz[kBlock];        // Encode's unit vector
    double fx[kBlock], fy[kBlock], fz[kBlock];        // the same in single precision
    double lat[kBlock], lng[kBlock];                  // floors of the two codes
    double mirroredLat[kBlock], mirroredLng[kBlock];  // and of the mirrored description's
    double exact[kBlock];                             // 1 where Encode decides
    // The same floors as indices (0 where Encode decides).
    int32_t lat0[kBlock], lng0[kBlock], mirroredLat0[kBlock], mirroredLng0[kBlock];
};

// Round to the nearest integer, ties to even, for 0 <= v < 2^51: adding 2^52
// leaves no fraction bits.
inline double RoundToInteger(double v) {
    constexpr double kNoFraction = 4503599627370496.0;  // 2^52
    return (v + kNoFraction) - kNoFraction;
}

// The block function is built twice, the wider vectors chosen at load
// where the processor has them; both give the same bits (the same operations,
// no fused multiply-add).
__attribute__((target_clones("avx2", "default"))) void FindWindows(const float* drawing, size_t count, Windows& w) {
    // Apart first: the three-float stride keeps the arithmetic from vectors.
    for (size_t i = 0; i < count; ++i) {
        w.x[i] = drawing[3 * i];
        w.y[i] = drawing[3 * i + 2];
        w.z[i] = drawing[3 * i + 1];
    }
    // Encode's first steps, in its precision.
    for (size_t i = 0; i < count; ++i) {
        const double x = w.x[i], y = w.y[i], z = w.z[i];
        const double length = std::sqrt(x * x + y * y + z * z);
        // False for zero, NaN and infinity.
        const bool usable = (length > 0.0) & (length < 1e300);
        const double divisor = usable ? length : 1.0;
        w.ux[i] = x / divisor;
        w.uy[i] = y / divisor;
        w.uz[i] = z / divisor;
        w.exact[i] = usable ? 0.0 : 1.0;
    }
    for (size_t i = 0; i < count; ++i) w.fx[i] = static_cast<float>(w.ux[i]);
    for (size_t i = 0; i < count; ++i) w.fy[i] = static_cast<float>(w.uy[i]);
    for (size_t i = 0; i < count; ++i) w.fz[i] = static_cast<float>(w.uz[i]);
    // The angles Encode measures, from the same single-precision inputs.
    constexpr double kCodesPerRadianF = static_cast<float>(kCodesPerRadian);
    for (size_t i = 0; i < count; ++i) {
        const double fx = w.fx[i], fy = w.fy[i], rz = w.fz[i];
        const double dz = rz < -1.0 ? -1.0 : (rz > 1.0 ? 1.0 : rz);
        const double sinLng = std::sqrt((1.0 - dz) * (1.0 + dz));
        const double latCode = AzimuthOf(fy, fx) * kCodesPerRadianF;
        const double lngCode = AzimuthOf(sinLng, dz) * kCodesPerRadianF;
        // Floors; where a code is within rounding of an integer this may be
        // one too low, but such a code is left to Encode below.
        const double lat0 = RoundToInteger(latCode - 0.5), lng0 = RoundToInteger(lngCode - 0.5);
        const double latFrac = latCode - lat0, lngFrac = lngCode - lng0;
        const bool nearLat = (latFrac < kGuard) | (latFrac > 1.0 - kGuard) | (std::fabs(latFrac - 0.5) < kGuard);
        const bool nearLng = (lngFrac < kGuard) | (lngFrac > 1.0 - kGuard);
        const bool pole = (fx == 0.0) & (fy == 0.0);
        const bool exact = nearLat | nearLng | pole | (lat0 >= kMaxCode);
        w.exact[i] = exact ? 1.0 : w.exact[i];
        // Encode's windows. Where it decides, any code in range will do.
        const bool keep = w.exact[i] == 0.0;
        w.lat[i] = keep ? lat0 : 0.0;
        w.lng[i] = keep ? lng0 : 0.0;
        // latCode + 127.5, less a full turn from 255 on.
        const double mirrored = lat0 + 127.0 + (latFrac > 0.5 ? 1.0 : 0.0);
        w.mirroredLat[i] = keep ? (mirrored >= kMaxCode ? mirrored - kMaxCode : mirrored) : 0.0;
        // floor(255 - lngCode), lngCode not being an integer.
        w.mirroredLng[i] = keep ? kMaxCode - 1.0 - lng0 : 0.0;
    }
    for (size_t i = 0; i < count; ++i) w.lat0[i] = static_cast<int32_t>(w.lat[i]);
    for (size_t i = 0; i < count; ++i) w.lng0[i] = static_cast<int32_t>(w.lng[i]);
    for (size_t i = 0; i < count; ++i) w.mirroredLat0[i] = static_cast<int32_t>(w.mirroredLat[i]);
    for (size_t i = 0; i < count; ++i) w.mirroredLng0[i] = static_cast<int32_t>(w.mirroredLng[i]);
}

// Encode's search over its eight candidates, in its order. Outside Encode's
// lanes every window lies within 0 .. 254, so both neighbours exist, as
// Encode finds them. (Across a block, candidate by candidate, the table
// lookups become gathers, which are slower here than this.)
inline uint16_t Nearest(const Windows& w, size_t i, const Tables& t) {
    const int32_t lat0 = w.lat0[i], lng0 = w.lng0[i], mlat0 = w.mirroredLat0[i], mlng0 = w.mirroredLng0[i];
    const int32_t lats[8] = {lat0, lat0, lat0 + 1, lat0 + 1, mlat0, mlat0, mlat0 + 1, mlat0 + 1};
    const int32_t lngs[8] = {lng0, lng0 + 1, lng0, lng0 + 1, mlng0, mlng0 + 1, mlng0, mlng0 + 1};
    const double ux = w.ux[i], uy = w.uy[i], uz = w.uz[i];
    double dots[8];
    for (int k = 0; k < 8; ++k) {
        const int32_t lat = lats[k], lng = lngs[k];
        const float nx = t.cosine[lat] * t.sine[lng];
        const float ny = t.sine[lat] * t.sine[lng];
        const float nz = t.cosine[lng];
        dots[k] = nx * ux + ny * uy + nz * uz;
    }
    // Selections rather than branches, which the data would mispredict. The
    // first candidate always beats Encode's start of -2 (a unit vector's dot
    // product with another is not below -1 by more than rounding).
    int best = 0;
    double bestDot = dots[0];
    for (int k = 1; k < 8; ++k) {
        const bool better = dots[k] > bestDot;
        bestDot = better ? dots[k] : bestDot;
        best = better ? k : best;
    }
    return static_cast<uint16_t>((lats[best] << 8) | lngs[best]);
}

void PackBatch(const float* drawing, size_t count, uint16_t* packed) {
    const Tables& t = GetTables();
    Windows w;
    for (size_t start = 0; start < count; start += kBlock) {
        const size_t n = count - start < kBlock ? count - start : kBlock;
        const float* in = drawing + 3 * start;
        FindWindows(in, n, w);
        for (size_t i = 0; i < n; ++i) {
            if (w.exact[i] != 0.0) {
                const float file[3] = {in[3 * i], in[3 * i + 2], in[3 * i + 1]};
                packed[start + i] = Encode(file);
            } else {
                packed[start + i] = Nearest(w, i, t);
            }
        }
    }
}

// The drawing axes exchange the second and third components.
void PackDrawing(const float* normal, uint16_t* packed) {
    if (!normal || !packed) return;
    const float file[3] = {normal[0], normal[2], normal[1]};
    *packed = Encode(file);
}

void UnpackDrawing(const uint16_t* packed, float* normal) {
    if (!packed || !normal) return;
    float file[3];
    Decode(*packed, file);
    normal[0] = file[0];
    normal[1] = file[2];
    normal[2] = file[1];
}

}  // namespace

vekQFastMath_PackNormalFn vekQFastMath_PackNormal = &PackDrawing;
vekQFastMath_UnpackNormalFn vekQFastMath_UnpackNormal = &UnpackDrawing;

void zyFastMath_DecodeFileAxes(uint16_t packed, float* normal) {
    if (normal) Decode(packed, normal);
}

uint16_t zyFastMath_EncodeFileAxes(const float* normal) {
    return normal ? Encode(normal) : kUpCode;
}

void zyFastMath_DecodeNormalsFileAxes(const void* packed, size_t packedStride, size_t count, void* normals,
                                      size_t normalStride) {
    if (!packed || !normals) return;
    const Tables& t = GetTables();
    const auto* in = static_cast<const unsigned char*>(packed);
    auto* out = static_cast<unsigned char*>(normals);
    for (size_t i = 0; i < count; ++i) {
        uint16_t code;
        std::memcpy(&code, in + i * packedStride, sizeof(code));
        const int lat = code >> 8, lng = code & 0xFF;
        const float n[3] = {t.cosine[lat] * t.sine[lng], t.sine[lat] * t.sine[lng], t.cosine[lng]};
        std::memcpy(out + i * normalStride, n, sizeof(n));
    }
}

void zyFastMath_PackNormalsDrawing(const float* normals, size_t count, uint16_t* packed) {
    if (normals && packed) PackBatch(normals, count, packed);
}
