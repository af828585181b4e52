// Kernel clock: driven by the host (vekTimer_Step / vekTimer_Set), never by
// the wall clock, so that animation is reproducible frame by frame.
#define ZYKERNEL_API VEK_EXPORT
#include <climits>
#include <cmath>

#include "zyKernel.h"

namespace {

// Keeps one global clock that changes only through vekTimer_Step and vekTimer_Set. A step adds its
// delta to the time and works out the ticks from the new total, whereas a set stores frame and
// ticks as given, so ticks and time need not agree until the next step.
constexpr double kMillisecondsPerSecond = 1000.0;

struct Clock {
    unsigned long frame = 0;
    unsigned long ticks = 0;
    float time = 0.0f;
    float delta = 0.0f;
};

Clock gClock;

float Finite(float value) {
    return std::isfinite(value) ? value : 0.0f;
}

unsigned long TicksOf(float time) {
    // Written as a negated test so that NaN gives 0 too.
    if (!(time > 0.0f)) return 0;
    const double ms = std::floor(static_cast<double>(time) * kMillisecondsPerSecond + 0.5);
    if (ms >= static_cast<double>(ULONG_MAX)) return ULONG_MAX;
    return static_cast<unsigned long>(ms);
}

}  // namespace

unsigned long vekTimer_GetFrame(void) {
    return gClock.frame;
}

unsigned long vekTimer_GetTicks(int timer) {
    (void)timer;
    return gClock.ticks;
}

float vekTimer_GetDeltaTime(int timer) {
    (void)timer;
    return gClock.delta;
}

float vekTimer_GetTime(int timer) {
    (void)timer;
    return gClock.time;
}

void vekTimer_Step(float deltaTime) {
    const float delta = Finite(deltaTime);
    ++gClock.frame;
    gClock.delta = delta;
    gClock.time += delta;
    // Derived from the total so that rounding does not pile up: two steps of 0.0004 s give 0, then
    // 1.
    gClock.ticks = TicksOf(gClock.time);
}

void vekTimer_Set(unsigned long frame, unsigned long ticks, float time, float deltaTime) {
    gClock.frame = frame;
    gClock.ticks = ticks;
    gClock.time = Finite(time);
    gClock.delta = Finite(deltaTime);
}
