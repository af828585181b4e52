// Pictures encoded in memory - PNG by the kit's encoder, JPEG by stb, APNG
// assembled from PNG chunks - and written through the kit's one safe writer.
#include "zyview/picture.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "zymd3/png.h"
#include "zymd3/save.h"
#include "zymd3/text.h"

// The implementation is kept to this file (static), so that it cannot clash
// with another library's copy of stb_image_write in the same program.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if __has_include(<stb/stb_image_write.h>)
#include <stb/stb_image_write.h>
#else
#include <stb_image_write.h>
#endif
#pragma GCC diagnostic pop

namespace zyview {

namespace {

// Turns RGBA pixels into PNG, JPEG or animated PNG bytes and saves them. EncodePicture chooses the
// encoder and hands APNG on to EncodeAnimation as a single frame; that one encodes each frame as a
// complete PNG, takes it apart with Chunks and puts the pieces together again with PutChunk. The
// two Write functions encode into memory first and go to the disk only when that succeeded. A
// failure is recorded in the findings and leaves the caller's output as it was.
constexpr int kMaxSide = 8192;
constexpr int kJpegQuality = 92;
constexpr std::size_t kRGBA = 4;

// The sides are checked first, so the product below stays small: at most 8192 * 8192 * 4 =
// 268435456 bytes.
bool CheckSize(std::size_t bytes, int width, int height, zymd3::Findings& findings) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return zymd3::Fail(findings, "PICTURE",
                           "a picture is 1 to " + std::to_string(kMaxSide) +
                               " pixels on a side: " + std::to_string(width) + "x" + std::to_string(height));
    if (bytes != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kRGBA)
        return zymd3::Fail(findings, "PICTURE", "the pixels do not match the picture's size");
    return true;
}

// stb hands over the encoded data piece by piece, so each call adds to the end of the vector
// passed as context.
void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// ---- APNG: the frames' PNG chunks, renumbered ----

uint32_t Crc(const uint8_t* bytes, std::size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        // The CRC-32 that PNG asks for, bit by bit. The mask 0 - (crc & 1) is all ones when the
        // low bit is set and 0 otherwise, which stands in for a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// Highest byte first, as PNG stores numbers: 1000 becomes 00 00 03 E8.
void PutU32(std::vector<uint8_t>* out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

void PutChunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
    PutU32(out, static_cast<uint32_t>(data.size()));
    // Taken after the length is written, because the CRC covers type and data but not the length.
    const std::size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data.begin(), data.end());
    PutU32(out, Crc(out->data() + start, out->size() - start));
}

// Length and CRC are not kept: PutChunk makes both anew, which it must when a chunk changes its
// type or grows.
struct Chunk {
    std::string type;
    std::vector<uint8_t> data;
};

std::vector<Chunk> Chunks(const std::vector<uint8_t>& png) {
    std::vector<Chunk> chunks;
    // Skips the 8 bytes of signature. The 12 below are a chunk's fixed part: length, type and CRC,
    // 4 bytes each.
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const uint32_t length = GetU32(&png[at]);
        // Comparing with what is left, instead of adding to `at`, cannot overflow. A chunk that is
        // cut short ends the walk, and those before it are kept.
        if (length > png.size() - at - 12) break;
        const auto begin = png.begin() + static_cast<long>(at + 8);
        chunks.push_back(Chunk{std::string(reinterpret_cast<const char*>(&png[at + 4]), 4),
                               std::vector<uint8_t>(begin, begin + static_cast<long>(length))});
        at += 12 + length;
    }
    return chunks;
}

// The frame control of frame `sequence`: the whole picture, shown for
// `seconds`, replacing the one before.
std::vector<uint8_t> FrameControl(uint32_t sequence, int width, int height, float seconds) {
    // The delay is a 16-bit count of thousandths: 0.05 seconds gives 50, a duration of 0 is raised
    // to 1, and beyond 65.535 seconds it stays at 65535.
    const double ms = std::clamp(std::round(static_cast<double>(seconds) * 1000.0), 1.0, 65535.0);
    std::vector<uint8_t> fctl;
    PutU32(&fctl, sequence);
    PutU32(&fctl, static_cast<uint32_t>(width));
    PutU32(&fctl, static_cast<uint32_t>(height));
    // The frame's x and y offsets, 0 because each frame covers the whole picture.
    PutU32(&fctl, 0);
    PutU32(&fctl, 0);
    const auto delay = static_cast<uint16_t>(ms);
    // 0x03E8 is the delay's denominator, 1000. The two zeros leave the frame standing until the
    // next one, and make it overwrite the pixels, alpha included, instead of blending with them.
    fctl.insert(fctl.end(), {static_cast<uint8_t>(delay >> 8), static_cast<uint8_t>(delay), 0x03, 0xE8, 0, 0});
    return fctl;
}

}  // namespace

// Only the part after the last slash counts, so "a.png/b" has no format. A name that merely starts
// with its dot, such as ".png", has no extension either.
std::optional<PictureFormat> FormatOfName(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    const std::string extension = zymd3::Lower(file.substr(dot));
    if (extension == ".png") return PictureFormat::Png;
    if (extension == ".jpg" || extension == ".jpeg") return PictureFormat::Jpeg;
    if (extension == ".apng") return PictureFormat::Apng;
    return std::nullopt;
}

bool EncodePicture(const std::vector<uint8_t>& rgba, int width, int height, PictureFormat format,
                   std::vector<uint8_t>* out, zymd3::Findings& findings) {
    if (!CheckSize(rgba.size(), width, height, findings)) return false;
    if (format == PictureFormat::Apng) return EncodeAnimation({rgba}, width, height, {1.0f}, out, findings);
    // JPEG holds no alpha: stb steps over four bytes a pixel and encodes three of them. Encoding
    // goes into a local vector, so `out` changes only on success.
    std::vector<uint8_t> encoded;
    if (format != PictureFormat::Jpeg) {
        if (!zymd3::EncodePng(rgba.data(), width, height, static_cast<int>(kRGBA), encoded, findings)) return false;
    } else if (!stbi_write_jpg_to_func(AppendBytes, &encoded, width, height, 4, rgba.data(), kJpegQuality)) {
        return zymd3::Fail(findings, "PICTURE", "the picture could not be encoded");
    }
    *out = std::move(encoded);
    return true;
}

bool EncodeAnimation(const std::vector<std::vector<uint8_t>>& frames, int width, int height,
                     const std::vector<float>& seconds, std::vector<uint8_t>* out, zymd3::Findings& findings) {
    if (frames.empty()) return zymd3::Fail(findings, "PICTURE", "an animation needs a frame");
    if (seconds.size() != frames.size())
        return zymd3::Fail(findings, "PICTURE", "an animation needs one duration for each frame");
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> apng(kSignature, kSignature + 8);
    // One count runs through fcTL and fdAT chunks together. Two frames of one IDAT each give fcTL
    // 0, IDAT, fcTL 1, fdAT 2; a gap or a repeat makes the file invalid.
    uint32_t sequence = 0;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        std::vector<uint8_t> png;
        // The file has a single IHDR, so every frame must be of the size it states.
        if (!CheckSize(frames[f].size(), width, height, findings)) return false;
        if (!zymd3::EncodePng(frames[f].data(), width, height, static_cast<int>(kRGBA), png, findings)) return false;
        const std::vector<Chunk> chunks = Chunks(png);
        if (chunks.empty() || chunks.front().type != "IHDR")
            return zymd3::Fail(findings, "PICTURE", "the picture could not be encoded");
        // The header is taken from the first frame and serves them all, which works because each
        // is encoded with the same size and channels. acTL has to stand before the first IDAT.
        if (f == 0) {
            PutChunk(&apng, "IHDR", chunks.front().data);
            std::vector<uint8_t> actl;
            PutU32(&actl, static_cast<uint32_t>(frames.size()));
            PutU32(&actl, 0);  // played for ever
            PutChunk(&apng, "acTL", actl);
        }
        PutChunk(&apng, "fcTL", FrameControl(sequence++, width, height, seconds[f]));
        for (const Chunk& chunk : chunks) {
            // The other chunks of each frame, its IEND among them, are dropped; one IEND closes
            // the whole file after the loop.
            if (chunk.type != "IDAT") continue;
            // The first frame stays plain IDAT, so a reader that knows nothing of APNG shows it as
            // a still picture.
            if (f == 0) {
                PutChunk(&apng, "IDAT", chunk.data);
                continue;
            }
            std::vector<uint8_t> fdat;
            // An fdAT chunk is the IDAT data with a sequence number put in front.
            PutU32(&fdat, sequence++);
            fdat.insert(fdat.end(), chunk.data.begin(), chunk.data.end());
            PutChunk(&apng, "fdAT", fdat);
        }
    }
    PutChunk(&apng, "IEND", {});
    *out = std::move(apng);
    return true;
}

// The && keeps SaveFile from running after a failed encoding, so a file already at `path` is not
// touched then.
bool WritePicture(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height,
                  PictureFormat format, zymd3::Findings& findings) {
    std::vector<uint8_t> bytes;
    return EncodePicture(rgba, width, height, format, &bytes, findings) &&
           zymd3::SaveFile(path, std::span<const uint8_t>(bytes), findings);
}

bool WriteAnimation(const std::string& path, const std::vector<std::vector<uint8_t>>& frames, int width, int height,
                    const std::vector<float>& seconds, zymd3::Findings& findings) {
    std::vector<uint8_t> bytes;
    return EncodeAnimation(frames, width, height, seconds, &bytes, findings) &&
           zymd3::SaveFile(path, std::span<const uint8_t>(bytes), findings);
}

}  // namespace zyview
