// zyview/picture.h: pictures as bytes and as files - PNG, JPEG and animated
// PNG (APNG) of RGBA pixels, top row first. Files are written through
// zymd3::SaveFile, so a failed write leaves an earlier file of that name
// whole and no temporary behind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zymd3/findings.h"

namespace zyview {

enum class PictureFormat { Png, Jpeg, Apng };

// The names FormatOfName takes, for messages.
inline constexpr char kPictureExtensions[] = ".png, .jpg, .jpeg or .apng";

// The format a file name asks for by its extension (letter case ignored):
// ".png", ".jpg" or ".jpeg", ".apng". No value for any other name.
std::optional<PictureFormat> FormatOfName(const std::string& name);

// One picture of width x height RGBA pixels encoded as `format` (an APNG of
// one frame for Apng); JPEG drops alpha. False, with an error finding
// ("PICTURE"), for a size of 0 or beyond 8192 on a side, pixels that do not
// match the size, or an encoder failure; *out is then left as it was.
bool EncodePicture(const std::vector<uint8_t>& rgba, int width, int height, PictureFormat format,
                   std::vector<uint8_t>* out, zymd3::Findings& findings);

// An animated PNG played for ever: frames of width x height RGBA pixels,
// frame i shown for seconds[i] (rounded to 1 ms to 65.535 s). False, with an
// error finding ("PICTURE"), for no frames, a frame of another size, counts
// that differ, or a size refused as by EncodePicture; *out is then left as
// it was.
bool EncodeAnimation(const std::vector<std::vector<uint8_t>>& frames, int width, int height,
                     const std::vector<float>& seconds, std::vector<uint8_t>* out, zymd3::Findings& findings);

// EncodePicture, then the bytes to `path`. False, with the error finding of
// the encoder or of zymd3::SaveFile ("WRITE", "cannot write PATH: REASON"),
// when either fails; the file is then as it was.
bool WritePicture(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height,
                  PictureFormat format, zymd3::Findings& findings);

// EncodeAnimation, then the bytes to `path`; failures as WritePicture's.
bool WriteAnimation(const std::string& path, const std::vector<std::vector<uint8_t>>& frames, int width, int height,
                    const std::vector<float>& seconds, zymd3::Findings& findings);

}  // namespace zyview
