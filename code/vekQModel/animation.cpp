// Animation playback of an instance: the clock, the pose set by the host, and
// the exported animation functions.
#include <climits>
#include <cmath>

#include "instance.h"
#include "settings.h"
#include "vekQModel.h"
#include "zyKernel.h"

namespace vekq {

void vekQModelInstance::Update() {
    if (!animEnabled) return;
    const uint32_t frame = static_cast<uint32_t>(vekTimer_GetFrame());
    // At most one step per kernel frame, however often the instance is drawn.
    if (frame == lastUpdateFrame) return;
    lastUpdateFrame = frame;
    animTime += vekTimer_GetDeltaTime(0) * static_cast<float>(settings.AnimFrameRate);
    const int n = model ? model->GetNumFrames() : 0;
    // Past the end playback restarts exactly at frame 0 (the overshoot is
    // dropped). A time below 0 (a pose set before the start, or a clock that
    // ran back) or one that is not a number restarts there too, so that
    // frameA never leaves 0 ... n - 1.
    if (!(animTime < static_cast<float>(n)) || !(animTime >= 0.0f)) animTime = 0.0f;
    frameA = static_cast<int32_t>(animTime);
    frameB = (frameA + 1 == n) ? 0 : frameA + 1;
    lerp = animTime - static_cast<float>(frameA);
    invLerp = 1.0f - lerp;
}

void vekQModelInstance::Rewind(int a, int b, float f) {
    const int n = model ? model->GetNumFrames() : 0;
    // Frame numbers below 0 name no frame; they are stored as frame 0. A
    // model of one frame (or none) has no frame n - 2: its past-the-end pose
    // is frame 0. animTime keeps the stated value in every case, so
    // GetFrame answers as the host set it.
    if (b > n - 1) {
        frameB = n > 0 ? n - 1 : 0;
        lerp = 1.0f;
        invLerp = 0.0f;
        frameA = n > 1 ? n - 2 : 0;
        return;
    }
    // frameA at or beyond the frame count is kept: readers take the last
    // frame unblended then (SafeFrames).
    frameA = a < 0 ? 0 : a;
    frameB = b < 0 ? 0 : b;
    lerp = f;
    invLerp = 1.0f - f;
    animTime = static_cast<float>(a) + f;
}

void vekQModelInstance::SafeFrames(int frames, int* a, int* b, float* f) const {
    if (frames <= 0) {
        *a = 0;
        *b = 0;
        *f = 0.0f;
        return;
    }
    int fa = frameA < 0 ? 0 : frameA;
    int fb = frameB;
    float w = lerp;
    if (fa >= frames) {
        // A pose beyond these frames (a surface with fewer frames than its
        // model, or a model reloaded shorter): the last frame, unblended.
        fa = frames - 1;
        fb = 0;
        w = 0.0f;
    } else if (fb < 0 || fb >= frames) {
        // The frame after the last one is the first, as when playback loops.
        fb = 0;
    }
    *a = fa;
    *b = fb;
    *f = w;
}

namespace {

// The whole frame number of a time, truncated toward zero. Times beyond the
// int range (or not a number) are brought inside it first, so that the
// conversion is defined and frameA + 1 cannot overflow; such times fall on
// the past-the-end pose (large) or frame 0 (negative, not a number).
int WholeFrame(float time) {
    if (std::isnan(time)) return 0;
    constexpr float kHigh = static_cast<float>(INT_MAX / 2);
    constexpr float kLow = -kHigh;
    if (time >= kHigh) return INT_MAX / 2;
    if (time <= kLow) return -(INT_MAX / 2);
    return static_cast<int>(time);
}

}  // namespace

long RewindToTime(vekQInstanceBase* instance, float time) {
    if (!instance) return E_FAIL;
    const int frameA = WholeFrame(time);
    instance->Rewind(frameA, frameA + 1, time - static_cast<float>(frameA));
    return 0;
}

}  // namespace vekq

using namespace vekq;

namespace {}  // namespace

long vekQModel_EnableAnimation(void* handle, int enable) {
    if (!handle) return E_FAIL;
    InstanceOf(handle)->EnableAnimation(enable);
    return 0;
}

long vekQModel_RewindAnimation(void* handle, int frameA, int frameB, float lerp) {
    if (!handle) return E_FAIL;
    InstanceOf(handle)->Rewind(frameA, frameB, lerp);
    return 0;
}

long vekQModel_RewindAnimation(void* handle, float time) {
    return RewindToTime(InstanceOf(handle), time);
}

float vekQModel_GetFrame(void* handle) {
    if (!handle) return static_cast<float>(E_FAIL);
    return InstanceOf(handle)->GetFrame();
}

int vekQModel_GetNumFrames(void* handle) {
    if (!handle) return static_cast<int>(E_FAIL);
    return InstanceOf(handle)->GetNumFrames();
}

long vekQModel_SetTime(void* handle, float time) {
    if (!handle) return E_FAIL;
    InstanceOf(handle)->timeOverride = time;
    return 0;
}
