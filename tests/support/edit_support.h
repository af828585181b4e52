// Helpers shared by the tests of saving and of the editing operations: the
// model behind a handle, files as bytes, console capture and a walk over the
// corpus.
// Header only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corpus.h"
#include "instance.h"
#include "md3builder.h"
#include "model.h"
#include "vekQModel.h"
#include "zyKernel.h"
#include "zyMemLeak.h"
#include "zyTestHooks.h"

namespace zytest {

inline vekq::vekQMD3Model* MD3Of(void* handle) {
    return static_cast<vekq::vekQMD3Model*>(static_cast<vekq::vekQInstanceBase*>(handle)->GetModel());
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every console print while the object lives, one entry per print.
class ConsoleCapture {
public:
    ConsoleCapture() {
        vekConsole_SetOutput(
            [](const char* text, void* self) { static_cast<ConsoleCapture*>(self)->lines.push_back(text); }, this);
    }
    ~ConsoleCapture() { vekConsole_SetOutput(nullptr, nullptr); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::vector<std::string> lines;
};

// Loads every corpus model in turn by its name in the game, with the corpus
// on the search path and the library started, and hands each handle to
// `visit` before destroying it. Skips the calling test when there is no
// corpus (fails it when ZYMODEL_CORPUS asked for one); a model that does not
// load fails the test.
template <class Visit>
void ForEachCorpusModel(Visit visit) {
    ZYTEST_NEED_CORPUS();
    CorpusSearchPath search;
    ASSERT_TRUE(search.ok()) << CorpusDescription();
    const std::vector<std::string> models = CorpusModels();
    ASSERT_FALSE(models.empty()) << "no model in the corpus at " << CorpusDescription();
    ASSERT_EQ(vekQModel_Initialize(), 0);
    for (const std::string& path : models) {
        void* h = nullptr;
        std::string name = path;
        EXPECT_EQ(vekQModel_LoadModel(name.data(), &h, 0, 0), 0) << path;
        if (h) visit(h, path);
        vekQModel_DestroyModel(&h);
    }
    vekQModel_Finalize();
}

// An animated model: `frames` frames, two boxes moving up one unit per frame,
// two tags, and names that carry bytes after their terminating zero.
inline md3build::Model AnimatedBoxes(int frames = 3) {
    using md3build::Vec3;
    md3build::Model m;
    m.name = std::string("anim\0left over", 14);
    m.flags = 5;
    m.skinCount = 2;
    md3build::Surface a = md3build::MakeBox(std::string("body\0old", 8), std::string("textures/body\0tga", 17),
                                            Vec3{-1, -1, 0}, Vec3{1, 1, 2});
    md3build::Surface b = md3build::MakeBox("head", "textures/head", Vec3{-0.5f, -0.5f, 2}, Vec3{0.5f, 0.5f, 3});
    b.shaders.push_back(md3build::Shader{"textures/head_alt", 7});
    for (int f = 1; f < frames; ++f) {
        md3build::AppendShiftedFrame(a, Vec3{0, 0, static_cast<float>(f)});
        md3build::AppendShiftedFrame(b, Vec3{0, 0, static_cast<float>(f)});
        // Shifted copies of frame 0 would equal each other after a shift by
        // zero; a small turn of one corner keeps every frame its own.
        a.frames.back()[0].x = static_cast<int16_t>(a.frames.back()[0].x + f);
    }
    m.surfaces = {a, b};
    for (int f = 0; f < frames; ++f) {
        m.frames.push_back(md3build::BoundsOfFrame(m, static_cast<std::size_t>(f), std::string("fr\0x", 4)));
        // The weapon tag is turned a quarter about z, the head tag not.
        md3build::Tag t1;
        t1.name = std::string("tag_head\0junk", 13);
        t1.origin = Vec3{0, 0, 2.0f + f};
        md3build::Tag t2;
        t2.name = "tag_weapon";
        t2.origin = Vec3{1, 0, 1.0f + f};
        t2.axis = {Vec3{0, 1, 0}, Vec3{-1, 0, 0}, Vec3{0, 0, 1}};
        m.tags.push_back({t1, t2});
    }
    return m;
}

}  // namespace zytest

namespace zytest {

// The model's whole state as the writer puts it in a file: what an editing
// operation changed, and whether it changed anything.
inline std::vector<uint8_t> SavedBytes(void* handle, const std::filesystem::path& folder) {
    const std::string path = (folder / "state-snapshot.md3").string();
    std::string name = path;
    if (vekQModel_SaveModel(handle, name.data()) != 0) return {};
    return ReadBytes(path);
}

// Runs `edit` on a freshly loaded model with the k-th allocation failing, for
// k = 0, 1, ... until an edit runs with no failure left to inject. Each time
// the edit must report failure with the model as it was, or succeed with the
// model as an edit without failures leaves it: a reported success that left
// the model alone is a silent failure. `load` gives a fresh handle.
// Returns the number of runs in which an allocation failed.
template <class Load, class Edit>
int SweepAllocationFailures(const std::filesystem::path& folder, Load load, Edit edit) {
    void* h = load();
    const std::vector<uint8_t> before = SavedBytes(h, folder);
    EXPECT_GE(edit(h), 0);
    const std::vector<uint8_t> after = SavedBytes(h, folder);
    vekQModel_DestroyModel(&h);
    int injected = 0;
    for (long k = 0;; ++k) {
        h = load();
        const unsigned long failedBefore = vekMemLeak_GetFailedCount();
        vekMemLeak_FailAfter(k);
        const long result = edit(h);
        vekMemLeak_FailAfter(-1);
        const bool failed = vekMemLeak_GetFailedCount() != failedBefore;
        const std::vector<uint8_t> now = SavedBytes(h, folder);
        vekQModel_DestroyModel(&h);
        if (!failed) break;
        ++injected;
        if (result < 0) {
            EXPECT_EQ(now, before) << "allocation " << k << " failed the edit but changed the model";
        } else {
            EXPECT_TRUE(now == after) << "allocation " << k
                                      << (now == before ? " failed the edit, which reported success"
                                                        : " left a model of neither state");
        }
    }
    return injected;
}

}  // namespace zytest
