#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "zymd3/md3.h"

namespace zymd3 {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// Steps of one normal angle byte per full turn.
constexpr float kAngleSteps = 255.0f;
constexpr int kByteMask = 0xff;
constexpr int kByteBits = 8;

}  // namespace

uint16_t EncodeNormal(const Vec3& direction) {
    float x = direction.x, y = direction.y, z = direction.z;
    const float length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0.0f)) return 0;  // +z
    x /= length;
    y /= length;
    z /= length;
    // Angles are taken in [0, 2*pi): 255 steps make a full turn, so step 255
    // is step 0 again (masking a negative step count would be off by one).
    const auto toByte = [](float angle) {
        const long steps = std::lround(angle * kAngleSteps / kTwoPi) % static_cast<long>(kAngleSteps);
        return static_cast<uint16_t>(steps);
    };
    // On the z axis the azimuth is undefined: keep it 0.
    float azimuth = (x == 0.0f && y == 0.0f) ? 0.0f : std::atan2(y, x);
    if (azimuth < 0.0f) azimuth += kTwoPi;
    const float polar = std::acos(std::clamp(z, -1.0f, 1.0f));
    return static_cast<uint16_t>((toByte(azimuth) << kByteBits) | toByte(polar));
}

Vec3 DecodeNormal(uint16_t packed) {
    const float azimuth = static_cast<float>(packed >> kByteBits) * kTwoPi / kAngleSteps;
    const float polar = static_cast<float>(packed & kByteMask) * kTwoPi / kAngleSteps;
    return Vec3{std::cos(azimuth) * std::sin(polar), std::sin(azimuth) * std::sin(polar), std::cos(polar)};
}

int16_t EncodeCoord(float value) {
    const float units = std::round(value / kCoordUnit);
    const float low = static_cast<float>(std::numeric_limits<int16_t>::min());
    const float high = static_cast<float>(std::numeric_limits<int16_t>::max());
    if (!(units >= low)) return std::numeric_limits<int16_t>::min();  // also NaN
    if (units > high) return std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(units);
}

}  // namespace zymd3
