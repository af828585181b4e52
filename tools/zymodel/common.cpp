#include "common.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "vekQModel.h"
#include "zyFileIO.h"

namespace zymodel {

Library::Library() {
    vekQModel_Initialize();
}

Library::~Library() {
    vekQModel_Finalize();
}

Model::Model(const std::string& path, bool withSkins) {
    // The interface takes a mutable name; hand it a copy.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    if (vekQModel_LoadModel(name.data(), &handle_, withSkins ? 1 : 0, 0) < 0) handle_ = nullptr;
}

Model::~Model() {
    if (handle_) vekQModel_DestroyModel(&handle_);
}

std::string FormatFloat(float value) {
    // "%.9g" of the most negative normal float with exponent is 15 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

Json JsonFloat(float value) {
    if (!std::isfinite(value)) return nullptr;
    return static_cast<double>(value);
}

namespace {

void Dump(const Json& j, int indent, int depth, std::string& out) {
    const auto newline = [&](int level) {
        out += '\n';
        out.append(static_cast<std::size_t>(indent * level), ' ');
    };
    switch (j.type()) {
        case Json::value_t::array: {
            if (j.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& item : j) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                Dump(item, indent, depth + 1, out);
            }
            newline(depth);
            out += ']';
            return;
        }
        case Json::value_t::object: {
            if (j.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (const auto& [key, item] : j.items()) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                out += Json(key).dump();
                out += ": ";
                Dump(item, indent, depth + 1, out);
            }
            newline(depth);
            out += '}';
            return;
        }
        case Json::value_t::number_float: {
            const double value = j.get<double>();
            out += std::isfinite(value) ? FormatFloat(static_cast<float>(value)) : std::string("null");
            return;
        }
        default:
            out += j.dump();
            return;
    }
}

}  // namespace

std::string DumpJson(const Json& document, int indent) {
    std::string out;
    Dump(document, indent, 0, out);
    return out;
}

void PrintError(const std::string& message) {
    std::fprintf(stderr, "zymodel: %s\n", message.c_str());
}

namespace {
constexpr std::size_t kPathBuffer = 4096;
constexpr const char* kGameOption = "--game";
}  // namespace

std::vector<std::string> TakeGameFolders(std::vector<std::string>* args) {
    std::vector<std::string> folders, kept;
    const std::string prefix = std::string(kGameOption) + "=";
    for (std::size_t i = 0; i < args->size(); ++i) {
        const std::string& a = (*args)[i];
        if (i > 0 && a == kGameOption && i + 1 < args->size()) {
            folders.push_back((*args)[++i]);
        } else if (i > 0 && a.compare(0, prefix.size(), prefix) == 0 && a.size() > prefix.size()) {
            folders.push_back(a.substr(prefix.size()));
        } else {
            kept.push_back(a);
        }
    }
    *args = std::move(kept);
    return folders;
}

bool UseGameFolders(const std::vector<std::string>& given) {
    std::vector<std::string> folders = given;
    if (folders.empty()) {
        const char* env = std::getenv("ZYMODEL_GAME");
        std::string list = env ? env : "";
        std::size_t start = 0;
        while (start <= list.size() && !list.empty()) {
            std::size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            if (end > start) folders.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    vekFileIO_ClearSearchPath();
    for (const std::string& folder : folders) {
        // Absolute: render moves to the content root before it reads.
        std::error_code error;
        const std::string absolute = std::filesystem::absolute(folder, error).string();
        if (error || vekFileIO_AddGameFolder(absolute.c_str()) < 0) {
            PrintError("no such game folder: " + folder);
            vekFileIO_ClearSearchPath();
            return false;
        }
    }
    return true;
}

bool GameSet() {
    return vekFileIO_GameFolderCount() > 0;
}

std::string PackOf(const std::string& file) {
    char source[kPathBuffer];
    std::vector<std::string> names = {file};
    if (file.find('.') == std::string::npos) names.push_back(file + ".md3");
    for (const std::string& name : names) {
        if (vekFileIO_FindFile(name.c_str(), source, sizeof source, nullptr, 0, nullptr) == VEKFILEIO_IN_PACK)
            return source;
    }
    return "";
}

std::string DiskPathOf(const std::string& file) {
    char disk[kPathBuffer];
    if (vekFileIO_FindFile(file.c_str(), nullptr, 0, disk, sizeof disk, nullptr) == VEKFILEIO_LOOSE) return disk;
    return file;
}

std::string LivesInPack(const std::string& file, const std::string& pack) {
    return file + " lives in " + pack + ": give -o OUT.md3";
}

}  // namespace zymodel
