// zymd3/text.h: the text rules every part of the kit shares: lower-casing
// (ASCII only, whatever the host's locale, as the game compares names),
// names held in fixed-width character fields, and names as the game spells
// them ('/' separators, no extension).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zymd3 {

// `text` with A-Z lowered; every other byte kept.
std::string Lower(std::string_view text);
// Whether two names are equal without regard to ASCII letter case.
bool EqualsNoCase(std::string_view a, std::string_view b);

// The bytes of a character field before its first zero (all of them when it
// has none).
std::string FieldName(std::string_view field);
// Copies `name` into a field of `width` bytes: cut to width - 1 characters,
// zero-padded. False when it had to be cut (the field is filled anyway).
bool PutFieldName(std::string_view name, char* field, std::size_t width);

// A name as the game looks it up: lower case, '\\' turned into '/', leading
// separators dropped.
std::string GameName(std::string_view name);
// `name` without the extension of its last component ("a/b.tga" -> "a/b");
// a dot in a folder name is not an extension.
std::string WithoutExtension(std::string_view name);

}  // namespace zymd3
