// Image files: decoding textures with stb_image, writing pictures with libpng.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zyFileIO.h"
#include "zysh_internal.h"

#if ZYSH_HAVE_GL
#include <png.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_TGA
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
// The macro is expanded inside the stb implementation, outside this namespace, so the constant
// needs its full qualification. stb then refuses an image with a longer side while parsing its
// header.
#define STBI_MAX_DIMENSIONS zysh::kMaxImageSide
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#if __has_include(<stb/stb_image.h>)
#include <stb/stb_image.h>
#else
#include <stb_image.h>
#endif
#pragma GCC diagnostic pop
#endif

namespace zysh {

// Sends the bytes to a temporary that takes the place of path only at the final commit, so a
// failed write leaves path as it was. A size of zero skips the loop and commits an empty file.
bool WriteWholeFile(const char* path, const void* data, size_t size) {
    HANDLE file = vekFileIO_CreateTemporary(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // A DWORD holds 32 bits while size may be wider, so large data goes out in pieces: 2.5 GiB
        // becomes 1, 1 and 0.5 GiB.
        const DWORD chunk = static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size);
        DWORD written = 0;
        if (!vekWriteFile(file, p, chunk, &written, nullptr) || written != chunk) {
            vekCloseHandle(file);  // deletes the temporary
            return false;
        }
        p += chunk;
        size -= chunk;
    }
    return vekFileIO_CommitTemporary(file) != FALSE;
}

#if ZYSH_HAVE_GL

namespace {
// 64 MiB, which also keeps the cast of the size to int in DecodeImageBytes in range.
constexpr size_t kMaxImageFileBytes = 64u << 20;
constexpr int kRGBA = 4;
}  // namespace

// Whatever channels the source has, the result is four bytes per pixel in tightly packed rows. On
// failure the outputs are left untouched.
bool DecodeImageBytes(const uint8_t* bytes, size_t size, std::vector<uint8_t>* rgba, int* width, int* height) {
    if (!bytes || size == 0 || size > static_cast<size_t>(kMaxImageFileBytes)) return false;
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &w, &h, &channels, kRGBA);
    if (!pixels) return false;
    const bool fits = w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide;
    if (fits) {
        // Widening before the multiplication keeps the byte count out of int arithmetic. The
        // pixels are copied because stb owns its buffer, which is freed below whether or not the
        // image fits.
        rgba->assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * kRGBA);
        *width = w;
        *height = h;
    }
    stbi_image_free(pixels);
    return fits;
}

bool DecodeImage(const std::string& path, std::vector<uint8_t>* rgba, int* width, int* height) {
    void* data = nullptr;
    size_t size = 0;
    if (vekFileIO_ReadFile(path.c_str(), &data, &size, kMaxImageFileBytes) != 0) return false;
    const bool ok = DecodeImageBytes(static_cast<const uint8_t*>(data), size, rgba, width, height);
    vekFileIO_FreeFile(data);
    return ok;
}

namespace {

// Runs libpng twice: with no buffer it only reports the size needed, then it encodes into a vector
// of that size. The last resize trims the vector to the bytes really written.
bool EncodePNG(const uint8_t* rgba, int width, int height, std::vector<uint8_t>* out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    bool ok = png_image_write_to_memory(&image, nullptr, &size, 0, rgba, width * kRGBA, nullptr) != 0;
    if (ok) {
        out->resize(size);
        ok = png_image_write_to_memory(&image, out->data(), &size, 0, rgba, width * kRGBA, nullptr) != 0;
        out->resize(size);
    }
    png_image_free(&image);
    return ok;
}

// Bitwise CRC-32 as PNG uses it, lowest bit first. The subtraction turns that bit into a mask of
// all ones or zero, so the polynomial is applied without a branch. The final inversion is left to
// the caller.
uint32_t Crc(const uint8_t* bytes, size_t size, uint32_t crc = 0xFFFFFFFFu) {
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

// Most significant byte first, as PNG stores integers: 1000 becomes 00 00 03 E8.
void PutU32(std::vector<uint8_t>* out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

void PutChunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
    PutU32(out, static_cast<uint32_t>(data.size()));
    // The checksum covers type and data but not the length, so the start is taken after the
    // length. It is an index because the inserts may reallocate the vector.
    const size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data.begin(), data.end());
    PutU32(out, Crc(out->data() + start, out->size() - start) ^ 0xFFFFFFFFu);
}

struct Chunk {
    std::string type;
    std::vector<uint8_t> data;
};

// The chunks of a PNG written by EncodePNG.
std::vector<Chunk> Chunks(const std::vector<uint8_t>& png) {
    std::vector<Chunk> chunks;
    // Skips the eight-byte PNG signature.
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const uint32_t length = GetU32(&png[at]);
        // The loop condition guarantees 12 bytes for length, type and checksum, so this
        // subtraction can't wrap. A 13-byte IHDR at 8 moves the position to 33.
        if (length > png.size() - at - 12) break;
        chunks.push_back(Chunk{std::string(reinterpret_cast<const char*>(&png[at + 4]), 4),
                               std::vector<uint8_t>(png.begin() + static_cast<long>(at + 8),
                                                    png.begin() + static_cast<long>(at + 8 + length))});
        at += 12 + length;
    }
    return chunks;
}

}  // namespace

bool WritePNG(const char* path, const uint8_t* rgba, int width, int height) {
    if (!path || !rgba || width <= 0 || height <= 0) return false;
    // Encoded in memory first and written through a temporary, so that a
    // full disk or a kill leaves an earlier picture of that name whole.
    std::vector<uint8_t> encoded;
    return EncodePNG(rgba, width, height, &encoded) && WriteWholeFile(path, encoded.data(), encoded.size());
}

// Encodes each frame as a PNG of its own and repacks its chunks into one animation. The file is
// written only after the last frame, so a frame of the wrong size fails without touching path.
bool WriteAPNG(const char* path, const std::vector<std::vector<uint8_t>>& frames, int width, int height,
               const std::vector<float>& seconds) {
    if (!path || frames.empty() || width <= 0 || height <= 0 || seconds.size() != frames.size()) return false;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * kRGBA;
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> out(kSignature, kSignature + 8);
    // Shared by fcTL and fdAT chunks, in file order. Two frames with one IDAT each give fcTL 0,
    // fcTL 1 and fdAT 2; the first frame's IDAT carries no number.
    uint32_t sequence = 0;
    for (size_t f = 0; f < frames.size(); ++f) {
        std::vector<uint8_t> png;
        if (frames[f].size() != bytes || !EncodePNG(frames[f].data(), width, height, &png)) return false;
        const std::vector<Chunk> chunks = Chunks(png);
        if (f == 0) {
            // One IHDR serves the whole animation, as the frames share size and pixel format. The
            // acTL must come before the first IDAT.
            if (chunks.empty() || chunks.front().type != "IHDR") return false;
            PutChunk(&out, "IHDR", chunks.front().data);
            std::vector<uint8_t> actl;
            PutU32(&actl, static_cast<uint32_t>(frames.size()));
            PutU32(&actl, 0);  // played for ever
            PutChunk(&out, "acTL", actl);
        }
        // Delays in thousandths of a second, at least one.
        const double ms = std::clamp(std::round(static_cast<double>(seconds[f]) * 1000.0), 1.0, 65535.0);
        std::vector<uint8_t> fctl;
        PutU32(&fctl, sequence++);
        PutU32(&fctl, static_cast<uint32_t>(width));
        PutU32(&fctl, static_cast<uint32_t>(height));
        // Zero x and y offsets: each frame covers the full canvas.
        PutU32(&fctl, 0);
        PutU32(&fctl, 0);
        const uint16_t delay = static_cast<uint16_t>(ms);
        // The delay is a fraction over 0x03E8, or 1000, so 0.04 seconds is stored as 40/1000. The
        // closing zeros mean no disposal and no blending: a frame simply overwrites the one
        // before.
        fctl.insert(fctl.end(), {static_cast<uint8_t>(delay >> 8), static_cast<uint8_t>(delay), 0x03, 0xE8, 0, 0});
        PutChunk(&out, "fcTL", fctl);
        for (const Chunk& chunk : chunks) {
            if (chunk.type != "IDAT") continue;
            if (f == 0) {
                // Kept as plain IDAT, so a viewer that doesn't know APNG shows the first frame as
                // a still picture.
                PutChunk(&out, "IDAT", chunk.data);
            } else {
                std::vector<uint8_t> fdat;
                PutU32(&fdat, sequence++);
                fdat.insert(fdat.end(), chunk.data.begin(), chunk.data.end());
                PutChunk(&out, "fdAT", fdat);
            }
        }
    }
    PutChunk(&out, "IEND", {});
    return WriteWholeFile(path, out.data(), out.size());
}

#else

// Without ZYSH_HAVE_GL the image functions still link but report failure and leave their outputs
// alone. WriteWholeFile stands outside the condition and works in both builds.
bool WriteAPNG(const char*, const std::vector<std::vector<uint8_t>>&, int, int, const std::vector<float>&) {
    return false;
}
bool DecodeImage(const std::string&, std::vector<uint8_t>*, int*, int*) {
    return false;
}
bool DecodeImageBytes(const uint8_t*, size_t, std::vector<uint8_t>*, int*, int*) {
    return false;
}
bool WritePNG(const char*, const uint8_t*, int, int) {
    return false;
}

#endif

}  // namespace zysh
