// MD3 packed normals: known codes, the nearest-code encoding checked against
// a search of every code, round trips over all 65536 codes, the exchange of
// the second and third components in the drawing-axes pointers, and the
// codes given to vectors that have no direction; the batch packer against the
// single one, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "zyFastMath.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kStep = 2.0 * kPi / 255.0;  // one code, in radians
constexpr int kCodeCount = 65536;

struct Direction {
    float v[3];
};

Direction Decoded(uint16_t code) {
    Direction d;
    zyFastMath_DecodeFileAxes(code, d.v);
    return d;
}

double Dot(const float* a, const float* b) {
    return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
}

Direction Unit(double x, double y, double z) {
    const double l = std::sqrt(x * x + y * y + z * z);
    return Direction{{float(x / l), float(y / l), float(z / l)}};
}

TEST(FastMathTest, DecodesByTheFormatsFormula) {
    struct Case {
        uint16_t code;
        double x, y, z;
    };
    const double s64 = std::sin(64 * kStep), c64 = std::cos(64 * kStep);
    const Case cases[] = {
        {0x0000, 0, 0, 1},                                                      // straight up
        {0x4000, 0, 0, 1},                                                      // any azimuth at the pole
        {0x0040, s64, 0, c64},                                                  // +x, a hair below the horizon
        {0x4040, std::cos(64 * kStep) * s64, std::sin(64 * kStep) * s64, c64},  // +y
        {0x2010, std::cos(32 * kStep) * std::sin(16 * kStep), std::sin(32 * kStep) * std::sin(16 * kStep),
         std::cos(16 * kStep)},
    };
    for (const Case& k : cases) {
        const Direction d = Decoded(k.code);
        EXPECT_NEAR(d.v[0], k.x, 1e-6) << std::hex << k.code;
        EXPECT_NEAR(d.v[1], k.y, 1e-6) << std::hex << k.code;
        EXPECT_NEAR(d.v[2], k.z, 1e-6) << std::hex << k.code;
    }
}

TEST(FastMathTest, EncodesTheAxesToTheirCodes) {
    struct Case {
        float n[3];
        uint16_t code;
    };
    const Case cases[] = {
        {{0, 0, 1}, 0x0000},  {{0, 0, 5}, 0x0000},  // length does not matter
        {{1, 0, 0}, 0x0040},  {{0, 1, 0}, 0x4040},
        {{0, -1, 0}, 0xBF40}, {{1, 0, 1}, 0x0020},  // 45 degrees from +z: 31.875 codes
    };
    for (const Case& k : cases) EXPECT_EQ(zyFastMath_EncodeFileAxes(k.n), k.code) << k.n[0] << k.n[1] << k.n[2];
}

// The chosen code is as near as the nearest of all 65536, including near the
// poles and where the azimuth wraps from 2*pi back to 0.
TEST(FastMathTest, EncodingPicksTheNearestCode) {
    std::vector<Direction> samples = {
        Unit(0, 0, -1),      Unit(1e-4, 0, -1), Unit(0.02, 0.01, 1), Unit(0.02, -0.01, -1),   Unit(1, -1e-5, 0),
        Unit(1, -0.02, 0.3), Unit(-1, 0, 0),    Unit(-1, 1e-6, 0.5), Unit(0.3, -0.001, -0.9),
    };
    std::mt19937 random(12345);
    std::normal_distribution<double> gauss;
    while (samples.size() < 400) samples.push_back(Unit(gauss(random), gauss(random), gauss(random)));

    std::vector<Direction> table;
    for (int c = 0; c < kCodeCount; ++c) table.push_back(Decoded(uint16_t(c)));
    for (const Direction& s : samples) {
        double best = -2;
        for (const Direction& t : table) best = std::max(best, Dot(s.v, t.v));
        const Direction chosen = Decoded(zyFastMath_EncodeFileAxes(s.v));
        EXPECT_GE(Dot(s.v, chosen.v), best - 1e-9) << s.v[0] << " " << s.v[1] << " " << s.v[2];
    }
}

TEST(FastMathTest, EveryCodeSurvivesARoundTrip) {
    int differentDirections = 0;
    for (int c = 0; c < kCodeCount; ++c) {
        const Direction d = Decoded(uint16_t(c));
        const Direction again = Decoded(zyFastMath_EncodeFileAxes(d.v));
        if (Dot(d.v, again.v) < 1.0 - 1e-6) ++differentDirections;
    }
    EXPECT_EQ(differentDirections, 0);
}

TEST(FastMathTest, DrawingAxesExchangeTheSecondAndThirdComponents) {
    ASSERT_NE(vekQFastMath_PackNormal, nullptr);
    ASSERT_NE(vekQFastMath_UnpackNormal, nullptr);
    // Straight up is +z in the file and +y in the drawing axes.
    const float up[3] = {0, 1, 0};
    uint16_t code = 0xFFFF;
    vekQFastMath_PackNormal(up, &code);
    EXPECT_EQ(code, 0x0000);
    const float drawingZ[3] = {0, 0, 1};  // the file's +y
    vekQFastMath_PackNormal(drawingZ, &code);
    EXPECT_EQ(code, 0x4040);

    for (int c = 0; c < kCodeCount; c += 97) {
        const uint16_t packed = uint16_t(c);
        const Direction file = Decoded(packed);
        float drawing[3];
        vekQFastMath_UnpackNormal(&packed, drawing);
        EXPECT_EQ(drawing[0], file.v[0]);
        EXPECT_EQ(drawing[1], file.v[2]);
        EXPECT_EQ(drawing[2], file.v[1]);
        uint16_t repacked;
        vekQFastMath_PackNormal(drawing, &repacked);
        EXPECT_GE(Dot(Decoded(repacked).v, file.v), 1.0 - 1e-6) << c;
    }
}

TEST(FastMathTest, VectorsWithoutDirectionGiveStraightUp) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float cases[][3] = {{0, 0, 0}, {nan, 0, 0}, {0, nan, 1}, {inf, 0, 0}, {1, -inf, 0}, {-0.0f, 0, -0.0f}};
    for (const auto& n : cases) {
        EXPECT_EQ(zyFastMath_EncodeFileAxes(n), 0x0000) << n[0] << " " << n[1] << " " << n[2];
        uint16_t code = 0xFFFF;
        vekQFastMath_PackNormal(n, &code);
        EXPECT_EQ(code, 0x0000);
    }
    // Tiny but real vectors keep their direction.
    const float tiny[3] = {1e-40f, 0, 0};
    EXPECT_EQ(zyFastMath_EncodeFileAxes(tiny), 0x0040);
}

// The batch packer decides most directions by an approximation of the angles
// and leaves those near a window boundary to the single packer, so the inputs
// that would show a wrong boundary are the decoded directions themselves (on
// a boundary) and their one-ulp neighbours; random directions, unnormalised
// and degenerate vectors cover the rest. Every code must be the single one.
// The frame-at-a-time decoder reads codes and writes normals at any stride:
// every code gives the bits the drawing-axes pointer gives, second and third
// components exchanged back, and nothing between the records is touched.
TEST(FastMathTest, BatchDecodingGivesTheSingleNormalsBitForBit) {
    struct Record {
        int16_t position[3];
        uint16_t code;
    };
    struct Out {
        float before;
        float normal[3];
        float after[7];
    };
    std::vector<Record> records(kCodeCount);
    for (int c = 0; c < kCodeCount; ++c) records[c].code = static_cast<uint16_t>(c);
    std::vector<Out> out(kCodeCount, Out{-7.0f, {0, 0, 0}, {-7.0f, -7.0f, -7.0f, -7.0f, -7.0f, -7.0f, -7.0f}});
    zyFastMath_DecodeNormalsFileAxes(&records[0].code, sizeof(Record), records.size(), out[0].normal, sizeof(Out));
    int different = 0;
    for (int c = 0; c < kCodeCount; ++c) {
        const uint16_t code = static_cast<uint16_t>(c);
        float drawing[3];
        vekQFastMath_UnpackNormal(&code, drawing);
        const float file[3] = {drawing[0], drawing[2], drawing[1]};
        for (int k = 0; k < 3; ++k) different += std::memcmp(&out[c].normal[k], &file[k], sizeof(float)) != 0;
        different += out[c].before != -7.0f || out[c].after[0] != -7.0f || out[c].after[6] != -7.0f;
    }
    EXPECT_EQ(different, 0);
    zyFastMath_DecodeNormalsFileAxes(nullptr, sizeof(Record), 4, out[0].normal, sizeof(Out));  // ignored
    zyFastMath_DecodeNormalsFileAxes(&records[0].code, sizeof(Record), 4, nullptr, sizeof(Out));
}

TEST(FastMathTest, BatchPackingGivesTheSingleCodesBitForBit) {
    std::vector<float> in;
    auto add = [&in](float x, float y, float z) { in.insert(in.end(), {x, y, z}); };
    for (int c = 0; c < kCodeCount; ++c) {
        const uint16_t code = uint16_t(c);
        float d[3];
        vekQFastMath_UnpackNormal(&code, d);
        add(d[0], d[1], d[2]);
        for (int k = 0; k < 3; ++k)
            for (float toward : {-2.0f, 2.0f}) {
                float e[3] = {d[0], d[1], d[2]};
                e[k] = std::nextafter(e[k], toward);
                add(e[0], e[1], e[2]);
            }
    }
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float special[][3] = {{0, 0, 0},           {-0.0f, 0, -0.0f}, {nan, 0, 0},       {0, inf, 0},
                                {1e-40f, 0, 0},      {0, -1, 0},        {0, 1, -0.0f},     {-1, 0, -0.0f},
                                {-1, 0, 0},          {1, 0, -1e-30f},   {3e38f, 3e38f, 0}, {1e-30f, 1, 1e-30f},
                                {-1e-7f, -1, 1e-7f}, {5, 5, 5}};
    for (const auto& v : special) add(v[0], v[1], v[2]);
    std::mt19937 random(2024);
    std::normal_distribution<float> gauss;
    std::uniform_real_distribution<float> scale(0.01f, 100.0f);
    for (int i = 0; i < 2000000; ++i) {
        const float x = gauss(random), y = gauss(random), z = gauss(random);
        const float l = (i % 8 == 0) ? 1.0f / scale(random) : std::sqrt(x * x + y * y + z * z);
        add(x / l, y / l, z / l);
    }
    // Directions close to the poles and the azimuth's wrap, where the angle
    // functions are steepest.
    for (int i = 0; i < 200000; ++i) {
        const float small = std::ldexp(gauss(random), -int(i % 24));
        add(small, (i & 1) ? 1.0f : -1.0f, gauss(random) * 1e-3f);
        add(1.0f, gauss(random) * 1e-3f, small);
    }

    const size_t count = in.size() / 3;
    std::vector<uint16_t> batch(count + 1, 0xABCD);
    zyFastMath_PackNormalsDrawing(in.data(), count, batch.data());
    EXPECT_EQ(batch[count], 0xABCD) << "wrote past the end";
    size_t wrong = 0;
    for (size_t i = 0; i < count; ++i) {
        uint16_t single = 0;
        vekQFastMath_PackNormal(&in[3 * i], &single);
        if (batch[i] != single && ++wrong <= 10)
            ADD_FAILURE() << in[3 * i] << " " << in[3 * i + 1] << " " << in[3 * i + 2] << ": batch " << std::hex
                          << batch[i] << ", single " << single;
    }
    EXPECT_EQ(wrong, 0u);

    // Blocks are cut anywhere: a short batch from an odd start gives the same.
    std::vector<uint16_t> part(37);
    zyFastMath_PackNormalsDrawing(&in[3 * 1001], part.size(), part.data());
    for (size_t i = 0; i < part.size(); ++i) EXPECT_EQ(part[i], batch[1001 + i]) << i;
    zyFastMath_PackNormalsDrawing(nullptr, 5, part.data());
    zyFastMath_PackNormalsDrawing(in.data(), 5, nullptr);
}

}  // namespace
