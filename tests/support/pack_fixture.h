// Small zip packs built by the tests themselves (libzip), so that search-path
// cases need no game data.
#pragma once

#include <zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace packtest {

struct PackEntry {
    std::string name;
    std::string bytes;
};

// Writes a zip archive at `path` holding the entries, deflated unless
// `stored`. Returns false when libzip refuses.
inline bool WritePack(const std::filesystem::path& path, const std::vector<PackEntry>& entries, bool stored = false) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) return false;
    for (const PackEntry& entry : entries) {
        // libzip reads the buffer when the archive is closed: the entries outlive that.
        zip_source_t* source = zip_source_buffer(zip, entry.bytes.data(), entry.bytes.size(), 0);
        const zip_int64_t index = source ? zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            if (source) zip_source_free(source);
            zip_discard(zip);
            return false;
        }
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    return zip_close(zip) == 0;
}

}  // namespace packtest
