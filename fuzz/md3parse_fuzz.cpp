// The MD3 parser of the tools on any bytes: it either gives a model that
// builds back, or a reason; it never reads outside the input.
#include <cstddef>
#include <cstdint>

#include "md3builder.h"
#include "md3parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const md3build::ParseResult r = md3build::Parse(std::span<const uint8_t>(data, size));
    if (r.model) {
        // What parsed builds to a file that parses to the same file again;
        // only a model with nothing after the header builds shorter than
        // the 12 bytes the reader probes there.
        const auto built = md3build::Build(*r.model);
        const auto again = md3build::Parse(built);
        if (!again.model) {
            if (built.size() >= md3build::kHeaderSize + md3build::kScaleBlockSize) __builtin_trap();
        } else if (md3build::Build(*again.model) != built) {
            __builtin_trap();
        }
    } else if (r.error.empty()) {
        __builtin_trap();
    }
    return 0;
}
