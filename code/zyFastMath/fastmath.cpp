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
