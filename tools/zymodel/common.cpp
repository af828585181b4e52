#include "common.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "vekQModel.h"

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

}  // namespace zymodel
