#include "load_failure.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "zyFileIO.h"
#include "zymd3/check.h"

namespace zymodel {
namespace {

// As large a file as the checker reads.
constexpr std::size_t kMaxModelBytes = std::size_t{256} << 20;

// The reason of the refusal in the bytes, or empty.
std::string RefusalOf(const void* data, std::size_t size) {
    const std::optional<zymd3::Finding> refusal =
        zymd3::LoadRefusal(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size));
    return refusal ? zymd3::Describe(*refusal) : std::string();
}

}  // namespace

std::string DescribeLoadFailure(const std::string& path) {
    const std::string name = path.find('.') == std::string::npos ? path + ".md3" : path;
    void* data = nullptr;
    size_t size = 0;
    if (vekFileIO_FindFile(name.c_str(), nullptr, 0, nullptr, 0, nullptr) == VEKFILEIO_IN_PACK) {
        // A pack entry has no path on disk: its bytes are checked as read.
        if (vekFileIO_ReadFile(name.c_str(), &data, &size, kMaxModelBytes) != 0) return vekFileIO_LastReadError();
    } else {
        std::string resolved(4096, '\0');
        if (vekFileIO_ResolvePath(name.c_str(), resolved.data(), resolved.size()) != 1) return "no such file";
        resolved.resize(std::strlen(resolved.c_str()));
        std::error_code error;
        if (std::filesystem::is_directory(resolved, error)) return "FILE: cannot read: it is a folder";
        // Through the file module: only a regular file is read, so a FIFO
        // with a model's name cannot stop the report.
        if (vekFileIO_ReadFile(resolved.c_str(), &data, &size, kMaxModelBytes) != 0) {
            const std::string why = vekFileIO_LastReadError();
            if (why == "larger than the limit")
                return "FILE: cannot read: it is larger than " + std::to_string(kMaxModelBytes) + " bytes";
            if (why == "not a regular file")
                return "FILE: cannot read: it is not a regular file (a FIFO, device or socket)";
            return "FILE: cannot read: " + why;
        }
    }
    const std::string reason = RefusalOf(data, size);
    vekFileIO_FreeFile(data);
    return reason;
}

std::string CannotLoad(const std::string& shown, const std::string& loaded) {
    const std::string reason = DescribeLoadFailure(loaded.empty() ? shown : loaded);
    return "cannot load " + shown + (reason.empty() ? "" : ": " + reason);
}

}  // namespace zymodel
