// Image files: decoding textures with stb_image, writing pictures with libpng.
#include "zyFileIO.h"
#include "zysh_internal.h"

#if ZYSH_HAVE_GL
#include <png.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_TGA
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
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

bool WriteWholeFile(const char* path, const void* data, size_t size) {
    HANDLE file = vekFileIO_CreateTemporary(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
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
constexpr size_t kMaxImageFileBytes = 64 << 20;
constexpr int kRGBA = 4;
}  // namespace

bool DecodeImage(const std::string& path, std::vector<uint8_t>* rgba, int* width, int* height) {
    // Read through the file module: only a regular file, never a blocking
    // open of a FIFO or a device that happens to carry an image's name.
    void* data = nullptr;
    size_t size = 0;
    if (vekFileIO_ReadFile(path.c_str(), &data, &size, kMaxImageFileBytes) != 0) return false;
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = size == 0 ? nullptr
                                : stbi_load_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), &w,
                                                        &h, &channels, kRGBA);
    vekFileIO_FreeFile(data);
    if (!pixels) return false;
    const bool fits = w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide;
    if (fits) {
        rgba->assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * kRGBA);
        *width = w;
        *height = h;
    }
    stbi_image_free(pixels);
    return fits;
}

bool WritePNG(const char* path, const uint8_t* rgba, int width, int height) {
    if (!path || !rgba || width <= 0 || height <= 0) return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // Encoded in memory first and written through a temporary, so that a
    // full disk or a kill leaves an earlier picture of that name whole.
    png_alloc_size_t bytes = 0;
    bool ok = png_image_write_to_memory(&image, nullptr, &bytes, 0, rgba, width * kRGBA, nullptr) != 0;
    std::vector<uint8_t> encoded(ok ? bytes : 0);
    ok = ok && png_image_write_to_memory(&image, encoded.data(), &bytes, 0, rgba, width * kRGBA, nullptr) != 0;
    png_image_free(&image);
    return ok && WriteWholeFile(path, encoded.data(), bytes);
}

#else

bool DecodeImage(const std::string&, std::vector<uint8_t>*, int*, int*) {
    return false;
}
bool WritePNG(const char*, const uint8_t*, int, int) {
    return false;
}

#endif

}  // namespace zysh
