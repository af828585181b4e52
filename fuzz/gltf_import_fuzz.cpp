// The glTF import on any bytes (a .glb or a .gltf read from memory): it
// either gives MD3 data that checks clean or a reason; no crash, leak or
// out-of-bounds read.
#include <cstddef>
#include <cstdint>

#include "zygltf/import.h"
#include "zymd3/check.h"
#include "zymd3/md3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    zymd3::Findings findings;
    const std::optional<zymd3::Model> model = zygltf::ImportModel(std::span<const uint8_t>(data, size), {}, findings);
    if (model) {
        if (zymd3::FirstError(zymd3::Check(zymd3::Write(*model)).findings)) __builtin_trap();
    } else if (!zymd3::FirstError(findings) || zymd3::FirstError(findings)->message.empty()) {
        __builtin_trap();
    }
    return 0;
}
