// The glTF import on any bytes (a .glb or a .gltf read from memory): it
// either gives MD3 data or a reason; no crash, leak or out-of-bounds read.
#include <cstddef>
#include <cstdint>

#include "gltf_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    md3build::Model model;
    std::string why;
    if (zygltf::ImportModel(std::span<const uint8_t>(data, size), std::nullopt, {}, model, why)) {
        md3build::Build(model);
    } else if (why.empty()) {
        __builtin_trap();
    }
    return 0;
}
