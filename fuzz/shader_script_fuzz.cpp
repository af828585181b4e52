// Fuzzes the shader script parser: any bytes are parsed as one script file,
// and every stage found is evaluated at a few shader times. A crash, a hang
// or a sanitizer report is a finding.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const zysh::ScriptFile file = zysh::ParseScriptFile(reinterpret_cast<const char*>(data), size);
    const float position[3] = {12.0f, -3.0f, 40.0f};
    for (const zysh::ShaderScript& shader : file.shaders) {
        for (const zysh::Stage& stage : shader.stages) {
            for (float time : {0.0f, 1.5f, 1e30f}) {
                const size_t image = zysh::StageImageIndex(stage, time);
                if (!stage.images.empty() && image >= stage.images.size()) __builtin_trap();
                float s = 0.25f, t = 0.75f;
                zysh::ApplyTcMods(stage, time, position, &s, &t);
                (void)zysh::WaveValue(stage.rgbWave, time);
            }
        }
    }
    return 0;
}
