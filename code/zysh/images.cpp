// Image files: decoding textures with stb_image, the smaller images of their
// mipmaps, writing pictures with libpng.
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

bool HalveImage(const uint8_t* rgba, int width, int height, std::vector<uint8_t>* out, int* outWidth, int* outHeight) {
    if (!rgba || !out || width < 1 || height < 1 || (width == 1 && height == 1)) return false;
    const int w = std::max(1, width / 2), h = std::max(1, height / 2);
    std::vector<uint8_t> half(static_cast<size_t>(w) * static_cast<size_t>(h) * kRGBA);
    // A straight box over each 2 x 2 block, as the drivers' own mipmaps are
    // made: a side of 1 takes its one texel twice, an odd side's last
    // row or column is left out.
    const size_t stride = static_cast<size_t>(width) * kRGBA;
    const size_t right = width > 1 ? kRGBA : 0, down = height > 1 ? stride : 0;
    uint8_t* to = half.data();
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = rgba + static_cast<size_t>(height > 1 ? 2 * y : y) * stride;
        for (int x = 0; x < w; ++x) {
            const uint8_t* a = row + static_cast<size_t>(width > 1 ? 2 * x : x) * kRGBA;
            for (size_t c = 0; c < kRGBA; ++c)
                *to++ = static_cast<uint8_t>((a[c] + a[c + right] + a[c + down] + a[c + down + right] + 2) / 4);
        }
    }
    out->swap(half);
    *outWidth = w;
    *outHeight = h;
    return true;
}

namespace {

bool EncodePNG(const uint8_t* rgba, int width, int height, std::vector<uint8_t>* out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // Written once into room for the worst case: asking for the size first
    // compresses the picture twice.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    out->resize(size);
    const bool ok = png_image_write_to_memory(&image, out->data(), &size, 0, rgba, width * kRGBA, nullptr) != 0;
    out->resize(ok ? size : 0);
    png_image_free(&image);
    return ok;
}

}  // namespace

bool WritePNG(const char* path, const uint8_t* rgba, int width, int height) {
    if (!path || !rgba || width <= 0 || height <= 0) return false;
    // Encoded in memory first and written through a temporary, so that a
    // full disk or a kill leaves an earlier picture of that name whole.
    std::vector<uint8_t> encoded;
    return EncodePNG(rgba, width, height, &encoded) && WriteWholeFile(path, encoded.data(), encoded.size());
}

#else

bool DecodeImage(const std::string&, std::vector<uint8_t>*, int*, int*) {
    return false;
}
bool DecodeImageBytes(const uint8_t*, size_t, std::vector<uint8_t>*, int*, int*) {
    return false;
}
bool HalveImage(const uint8_t*, int, int, std::vector<uint8_t>*, int*, int*) {
    return false;
}
bool WritePNG(const char*, const uint8_t*, int, int) {
    return false;
}

#endif

}  // namespace zysh
