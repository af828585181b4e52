// md3parse: the inverse of the builder. Reads the bytes of an MD3 file into
// the builder's plain data (md3build::Model), so that a tool can change the
// data and write it again through Build.
//
// The file is read as the model library reads it: the "IDP4" block is taken
// when the 12 bytes after the header start with "IDP4"; the frames start at
// framesOffset; tags follow the frames (none when tagsOffset equals
// surfacesOffset); surfaces follow the tags one after another, each part at
// its own offset and the next surface endOffset bytes further; an "IDP5"
// block is taken where the last surface's vertex records end. Unlike the
// library, a short or inconsistent file is refused with a reason rather than
// read in part, and counts are bounded by the bytes that are there.
//
// The parsed model builds back to an equivalent file: header fields the
// layout computes (offsets, counts) are left unset, so Build packs the file.
// The scale block's factor is kept as it stands (no baking into frame 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "md3builder.h"

namespace md3build {

struct ParseResult {
    std::optional<Model> model;  // set on success
    std::string error;           // on failure: one line saying why and where
};

// Parses a whole MD3 file. Never reads outside `bytes`; every count is checked
// against the bytes left before anything is allocated for it.
ParseResult Parse(std::span<const uint8_t> bytes);

}  // namespace md3build
