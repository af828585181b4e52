// The shader-script parser on its own: deformVertexes as read, animMap held
// to the game's limit of images, and memory that stays small whatever the
// length of a line.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "support/host_scratch.h"
#include "zyFileIO.h"
#include "zyTestHooks.h"
#include "zysh.h"
#include "zyshScript.h"

// Every allocation of the program counted, so that a test can see the most
// memory held at once while it runs.
namespace {
std::atomic<long long> g_live{0}, g_peak{0};
constexpr std::size_t kHeader = 16;  // keeps what follows aligned as malloc's own

void* Counted(std::size_t size) {
    void* block = std::malloc(size + kHeader);
    if (!block) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const long long live = g_live += static_cast<long long>(size);
    long long peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return static_cast<char*>(block) + kHeader;
}
void Uncounted(void* p) noexcept {
    if (!p) return;
    void* block = static_cast<char*>(p) - kHeader;
    g_live -= static_cast<long long>(*static_cast<std::size_t*>(block));
    std::free(block);
}
}  // namespace

void* operator new(std::size_t size) {
    return Counted(size);
}
void* operator new[](std::size_t size) {
    return Counted(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Counted(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Counted(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    Uncounted(p);
}
void operator delete[](void* p) noexcept {
    Uncounted(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Uncounted(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Uncounted(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Uncounted(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Uncounted(p);
}

namespace {

using zysh::DeformKind;
using zysh::DeformMap;
using zysh::ParseScriptFile;
using zysh::ScriptFile;

ScriptFile Parse(const std::string& text) {
    return ParseScriptFile(text.data(), text.size());
}

TEST(ScriptDeformTest, DeformVertexesAreReadInOrderAndHeldToTheirLimit) {
    const ScriptFile file = Parse(
        "a\n{\n deformVertexes wave 64 sin 1 2 0.25 0.5\n DeformVertexes BULGE 3 4 5\n"
        " deformVertexes move 1 2 3 triangle 0 1 0 2\n deformVertexes normal 0.1 1\n { map x }\n}\n"
        "b\n{\n deformVertexes wave 0 square 0 1 0 1\n deformVertexes autosprite2\n deformVertexes unknown 1\n"
        " deformVertexes move 1 2 3 nowave\n}\n");
    ASSERT_TRUE(file.error.empty()) << file.error;
    ASSERT_EQ(file.shaders.size(), 2u);
    const auto& a = file.shaders[0].deforms;
    // The fourth is beyond the limit and dropped.
    ASSERT_EQ(a.size(), static_cast<size_t>(zysh::kMaxDeforms));
    EXPECT_EQ(a[0].kind, DeformKind::Wave);
    EXPECT_FLOAT_EQ(a[0].spread, 1.0f / 64);
    EXPECT_EQ(a[0].wave.form, zysh::WaveForm::Sin);
    EXPECT_FLOAT_EQ(a[0].wave.amplitude, 2.0f);
    EXPECT_FLOAT_EQ(a[0].wave.frequency, 0.5f);
    EXPECT_EQ(a[1].kind, DeformKind::Bulge);
    EXPECT_FLOAT_EQ(a[1].bulge[0], 3.0f);
    EXPECT_FLOAT_EQ(a[1].bulge[2], 5.0f);
    EXPECT_EQ(a[2].kind, DeformKind::Move);
    EXPECT_FLOAT_EQ(a[2].move[2], 3.0f);
    EXPECT_EQ(a[2].wave.form, zysh::WaveForm::Triangle);
    EXPECT_FALSE(file.shaders[0].autosprite);
    // A spread of 0 is the game's 100; autosprite marks only; unknown kinds
    // and a move without its wave are skipped.
    const zysh::ShaderScript& b = file.shaders[1];
    ASSERT_EQ(b.deforms.size(), 1u);
    EXPECT_FLOAT_EQ(b.deforms[0].spread, 1.0f / 100);
    EXPECT_TRUE(b.autosprite);
}

TEST(ScriptDeformTest, DeformMapFoldsTheTimeIntoThePhase) {
    const ScriptFile file = Parse(
        "a\n{\n deformVertexes wave 50 sin 1 2 0.25 0.5\n deformVertexes bulge 3 4 5\n"
        " deformVertexes normal 0.1 0.75\n}\n");
    ASSERT_EQ(file.shaders.size(), 1u);
    const float time = 3.5f;
    const DeformMap map = zysh::ShaderDeformMap(file.shaders[0], time);
    ASSERT_EQ(map.count, 3);
    const DeformMap::One& wave = map.deforms[0];
    EXPECT_EQ(wave.along, DeformMap::Along::Normal);
    EXPECT_NEAR(wave.phase, std::fmod(0.25f + time * 0.5f, 1.0f), 1e-5f);
    EXPECT_FLOAT_EQ(wave.spreadXyz, 1.0f / 50);
    EXPECT_FLOAT_EQ(wave.base, 1.0f);
    const DeformMap::One& bulge = map.deforms[1];
    // height * sin(s * width + time * speed) as one period of a sine.
    for (float s : {0.0f, 0.3f, 0.8f}) {
        const float expected = 4.0f * std::sin(s * 3.0f + time * 5.0f);
        const float folded = bulge.amplitude * std::sin((bulge.phase + bulge.spreadS * s) * 6.28318531f);
        EXPECT_NEAR(folded, expected, 1e-4f) << s;
    }
    EXPECT_EQ(map.deforms[2].along, DeformMap::Along::NormalTurn);
    EXPECT_NEAR(map.deforms[2].phase, std::fmod(time * 0.75f, 1.0f), 1e-5f);
}

TEST(ScriptAnimMapTest, AnimMapKeepsAtMostTheGamesEightImages) {
    std::string images;
    for (int i = 0; i < 12; ++i) images += " textures/f" + std::to_string(i);
    const ScriptFile file = Parse("a\n{\n {\n animMap 4" + images + "\n }\n}\n");
    ASSERT_EQ(file.shaders.size(), 1u);
    const zysh::Stage& stage = file.shaders[0].stages[0];
    ASSERT_EQ(stage.images.size(), zysh::kMaxAnimMapImages);
    EXPECT_EQ(stage.images.back(), "textures/f7");
    EXPECT_FLOAT_EQ(stage.animFrequency, 4.0f);
}

// The images past the limit are never looked up: only the first eight are
// reported missing.
TEST(ScriptAnimMapTest, ImagesPastTheLimitAreNotLookedUp) {
    hosttest::ScratchFolder scratch;
    std::string images;
    for (int i = 0; i < 20; ++i) images += " textures/f" + std::to_string(i);
    hosttest::WriteFile("scripts/anim.shader", "textures/anim\n{\n { animMap 2" + images + " }\n}\n");
    vekFileIO_SetFolder(nullptr);
    zysh_Reset();
    void* shader = nullptr;
    ASSERT_EQ(vekQShader_CreateShader("textures/anim", 0, 3, &shader, 0), 0);
    zyshShaderInfo info;
    ASSERT_TRUE(zysh_GetShaderInfo(shader, &info));
    ASSERT_EQ(info.missingImages.size(), zysh::kMaxAnimMapImages);
    EXPECT_EQ(info.missingImages.back(), "textures/f7");
    vekQShader_DestroyShader(&shader);
    zysh_Reset();
}

// A script of the largest size read, all on one line: the memory held while
// parsing stays a small part of the text's own size.
TEST(ScriptMemoryTest, OneLineOfTheLargestScriptCostsLittleMemory) {
    struct Case {
        const char* what;
        std::string head, word, tail;
    };
    const Case cases[] = {
        {"an animMap of millions of images", "a { { animMap 1", " x", " } }"},
        {"a stage of millions of directives", "a { { ", "map x ", "}}"},
    };
    for (const Case& c : cases) {
        std::string text = c.head;
        while (text.size() + c.word.size() + c.tail.size() <= zysh::kMaxScriptBytes) text += c.word;
        text += c.tail;
        const long long before = g_live.load();
        g_peak = before;
        const ScriptFile file = ParseScriptFile(text.data(), text.size());
        const long long held = g_peak.load() - before;
        EXPECT_TRUE(file.error.empty()) << c.what << ": " << file.error;
        EXPECT_EQ(file.shaders.size(), 1u) << c.what;
        const long long allowed = 4ll << 20;
        EXPECT_LT(held, allowed) << c.what << ": " << held / (1 << 20) << " MiB held while parsing";
    }
}

}  // namespace
