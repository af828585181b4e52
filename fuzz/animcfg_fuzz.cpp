// Fuzzes the animation.cfg parser: every input is parsed as the text of one
// file, and a table it accepts is checked against small frame counts and
// posed at a few times. A crash, a sanitizer report or a leak is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zyPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zyplayer::AnimationConfig config;
    std::string error;
    if (!zyplayer::ParseAnimationConfig(reinterpret_cast<const char*>(data), size, &config, &error)) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    zyplayer::CheckFrames(&config, 40, 90);
    for (const zyplayer::Animation& a : config.animations) {
        if (a.frames < 0 || a.fps == 0) std::abort();
        for (float t : {0.0f, 0.37f, 5.0f, 1e9f}) {
            const zyplayer::FramePose pose = zyplayer::PoseAt(a, t);
            const long long last = static_cast<long long>(a.first) + (a.frames > 0 ? a.frames - 1 : 0);
            if (pose.a < a.first || pose.a > last || pose.b < a.first || pose.b > last) std::abort();
            if (!(pose.lerp >= 0 && pose.lerp < 1)) std::abort();
        }
    }
    return 0;
}
