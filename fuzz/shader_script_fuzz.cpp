// Fuzzes the shader script parser: any bytes are parsed as one script file,
// and every stage found is evaluated at a few shader times. A crash, a hang
// or a sanitizer report is a finding.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "zyshScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const zysh::ScriptFile file = zysh::ParseScriptFile(reinterpret_cast<const char*>(data), size);
    for (const zysh::ShaderScript& shader : file.shaders) {
        for (const zysh::Stage& stage : shader.stages) {
            for (float time : {0.0f, 1.5f, 1e30f}) {
                const size_t image = zysh::StageImageIndex(stage, time);
                if (!stage.images.empty() && image >= stage.images.size()) __builtin_trap();
                const zysh::TexCoordMap map = zysh::StageTexCoordMap(stage, time);
                if (map.turbs < 0 || map.turbs > zysh::kMaxTurbs) __builtin_trap();
                for (int k = 0; k < map.turbs; ++k)
                    if (!(map.turbPhase[k] >= 0.0f && map.turbPhase[k] <= 1.0f)) __builtin_trap();
                (void)zysh::WaveValue(stage.rgbWave, time);
            }
        }
    }
    return 0;
}
