// zymd3's reader and writer on any bytes: Read gives a model or a refusal
// and never reads outside the input; what it gives writes to a file that
// reads back to the same data (the written bytes of both equal); the checker
// runs over the same bytes and agrees with Read on what the library refuses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "zymd3/check.h"
#include "zymd3/md3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    zymd3::Findings findings;
    const std::optional<zymd3::Model> model = zymd3::Read(bytes, findings);
    const zymd3::Report report = zymd3::Check(bytes);
    const zymd3::Finding* refusal = report.Refusal();
    // Read refuses what the checker refuses; past its budget it stops short
    // of a file the library loads.
    const zymd3::Finding* error = zymd3::FirstError(findings);
    if (model ? refusal != nullptr : (error == nullptr || (error->refuses && refusal == nullptr))) std::abort();
    if (!model) return 0;
    // A model without the scale block whose first frame record starts with
    // the bytes "IDP4" is taken for one with it by every reader: no file can
    // say otherwise.
    if (!model->scale && !model->frames.empty() && std::memcmp(&model->frames[0].mins.x, "IDP4", 4) == 0) return 0;
    const std::vector<uint8_t> written = zymd3::Write(*model);
    zymd3::Findings again;
    const std::optional<zymd3::Model> back = zymd3::Read(written, again);
    if (!back || zymd3::Write(*back) != written) std::abort();
    return 0;
}
