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

bool ReadContent(const std::string& path, size_t limit, std::string* bytes) {
    void* data = nullptr;
    size_t size = 0;
    if (vekFileIO_ReadFile(path.c_str(), &data, &size, limit) != 0) return false;
    bytes->assign(static_cast<const char*>(data), size);
    vekFileIO_FreeFile(data);
    return true;
}

#if ZYSH_HAVE_GL

namespace {
constexpr size_t kMaxImageFileBytes = 64 << 20;
constexpr int kRGBA = 4;
}  // namespace

bool DecodeImage(const std::string& path, std::vector<uint8_t>* rgba, int* width, int* height) {
    std::string bytes;
    if (!ReadContent(path, kMaxImageFileBytes, &bytes) || bytes.empty()) return false;
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                            static_cast<int>(bytes.size()), &w, &h, &channels, kRGBA);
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
    const int ok = png_image_write_to_file(&image, path, 0, rgba, width * kRGBA, nullptr);
    png_image_free(&image);
    return ok != 0;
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
