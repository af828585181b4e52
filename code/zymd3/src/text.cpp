/*
 * Folds letter case, normalizes paths and converts fixed-width name fields, giving names one form
 * to be compared in. Folding touches A to Z only, whatever the locale.
 */
#include "zymd3/text.h"

#include <algorithm>
#include <cstring>

namespace zymd3 {

namespace {
char LowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerChar(c);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerChar(x) == LowerChar(y); });
}

// A field without a zero byte is taken whole.
std::string FieldName(std::string_view field) {
    return std::string(field.substr(0, field.find('\0')));
}

// Room for the closing zero is reserved: a width of 8 keeps 7 characters. False means the name was
// cut, though the field is still written.
bool PutFieldName(std::string_view name, char* field, std::size_t width) {
    if (width == 0) return name.empty();
    const std::size_t kept = std::min(name.size(), width - 1);
    std::memset(field, 0, width);
    if (kept > 0) std::memcpy(field, name.data(), kept);
    return kept == name.size();
}

// "\Models\A.TGA" becomes "models/a.tga".
std::string GameName(std::string_view name) {
    std::string out = Lower(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    const std::size_t first = out.find_first_not_of('/');
    return first == std::string::npos ? std::string() : out.substr(first);
}

// A dot in a folder name is no extension: "a.b/c" stays whole.
std::string WithoutExtension(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string(name);
    return std::string(name.substr(0, dot));
}

}  // namespace zymd3
