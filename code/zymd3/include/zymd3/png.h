// zymd3/png.h: the kit's one PNG encoder, for the images an export embeds
// and the pictures the tool draws.
#pragma once

#include <cstdint>
#include <vector>

#include "zymd3/findings.h"

namespace zymd3 {

// PNG bytes of width x height 8-bit pixels of `channels` each (1 grey,
// 2 grey and alpha, 3 RGB, 4 RGBA), rows top first and `width * channels`
// bytes apart. Compressed for speed (zlib level 1, each row filtered against
// the one above), which costs about 5 % in size against zlib's default on
// game textures and takes a third of its time. False, with a "PNG" error
// appended to `findings`, for no pixels, a size or channel count out of range
// (1 to 65,535 on a side, 1 to 4 channels) or a failure of the encoder;
// `out` then holds nothing.
bool EncodePng(const uint8_t* pixels, int width, int height, int channels, std::vector<uint8_t>& out,
               Findings& findings);

}  // namespace zymd3
