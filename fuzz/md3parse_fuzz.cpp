// The MD3 parser of the tools on any bytes: it either gives a model that
// builds back, or a reason; it never reads outside the input.
#include <cstddef>
#include <cstdint>

#include "md3builder.h"
#include "md3parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const md3build::ParseResult r = md3build::Parse(std::span<const uint8_t>(data, size));
    if (r.model) {
        // What parsed must parse again from its own build.
        const auto again = md3build::Parse(md3build::Build(*r.model));
        if (!again.model) __builtin_trap();
    } else if (r.error.empty()) {
        __builtin_trap();
    }
    return 0;
}
