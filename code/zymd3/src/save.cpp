#include "zymd3/save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "zyFileIO.h"

namespace zymd3 {

namespace {

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Writes are cut into pieces the file module's DWORD count can carry.
constexpr std::size_t kPiece = 1u << 30;

}  // namespace

std::string WriteFailureReason(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0)
        return "a link that leads nowhere";
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return KindOf(st.st_mode);
    const std::size_t cut = path.find_last_of('/');
    const std::string folder = cut == std::string::npos ? "." : (cut == 0 ? "/" : path.substr(0, cut));
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "no such folder";
    if (::access(folder.c_str(), W_OK) != 0) return "permission denied";
    return "write failed (disk full?)";
}

bool SaveFile(const std::string& path, std::span<const uint8_t> bytes, Findings& findings) {
    const auto failed = [&] {
        return Fail(findings, "WRITE", "cannot write " + path + ": " + WriteFailureReason(path), {{"file", path}});
    };
    if (path.empty()) return Fail(findings, "WRITE", "cannot write an empty path");
    // The file module refuses a folder, FIFO, device, socket or dangling link
    // as a target and makes its temporary with O_EXCL|O_NOFOLLOW.
    HANDLE file = vekFileIO_CreateTemporary(path.c_str());
    if (file == INVALID_HANDLE_VALUE) return failed();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD piece = static_cast<DWORD>(std::min(kPiece, bytes.size() - done));
        DWORD written = 0;
        if (!vekWriteFile(file, bytes.data() + done, piece, &written, nullptr) || written != piece) {
            // Closing an uncommitted temporary deletes it.
            vekCloseHandle(file);
            return failed();
        }
        done += piece;
    }
    if (!vekFileIO_CommitTemporary(file)) return failed();
    return true;
}

}  // namespace zymd3
