/*
 * Encodes 8-bit pixels as a PNG in memory through libpng. EncodePng checks the arguments, creates
 * the libpng structs and calls Write, during which libpng hands finished bytes to Append. One Sink
 * serves as both write target and error pointer, so Error can leave its message where EncodePng
 * picks it up. On failure the output vector ends up empty.
 */
#include "zymd3/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <new>
#include <string>

namespace zymd3 {

namespace {

struct Sink {
    std::vector<uint8_t>* out;
    char why[128] = "";  // libpng's message when it stopped
};

void Append(png_structp png, png_bytep data, png_size_t size) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    // A C++ exception must not unwind through libpng's C frames, so a failed insert takes the
    // route of libpng's own errors: Error, then the jump back into Write.
    try {
        sink->out->insert(sink->out->end(), data, data + size);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

// Keeps the message for the finding, then leaves by libpng's longjmp.
void Error(png_structp png, png_const_charp message) {
    auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
    std::snprintf(sink->why, sizeof sink->why, "%s", message ? message : "unknown");
    png_longjmp(png, 1);
}

void Warning(png_structp, png_const_charp) {}

// The vector needs no flushing, but a null callback would make libpng use its default, which takes
// the io pointer for a FILE.
void Flush(png_structp) {}

// libpng reports errors by longjmp: nothing here needs destroying on that
// path, the caller's vector lives outside it.
bool Write(png_structp png, png_infop info, const uint8_t* pixels, int width, int height, int channels, Sink* sink) {
    // Gives 0 when set and 1 when Error jumps back, so it has to come before the other libpng
    // calls here.
    if (setjmp(png_jmpbuf(png))) return false;
    static constexpr int kColourTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                           PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_write_fn(png, sink, Append, Flush);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 kColourTypes[channels - 1], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // Rows lie back to back without padding: at 100 pixels of 4 channels, row 2 starts at byte
    // 800.
    const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(pixels + static_cast<std::size_t>(y) * stride));
    png_write_end(png, info);
    return true;
}

}  // namespace

bool EncodePng(const uint8_t* pixels, int width, int height, int channels, std::vector<uint8_t>& out,
               Findings& findings) {
    out.clear();
    if (!pixels) return Fail(findings, "PNG", "no pixels to write as PNG");
    if (width < 1 || height < 1 || width > 65535 || height > 65535)
        return Fail(findings, "PNG",
                    "a PNG is 1 to 65535 pixels on a side: " + std::to_string(width) + "x" + std::to_string(height));
    if (channels < 1 || channels > 4)
        return Fail(findings, "PNG", "a PNG pixel has 1 to 4 channels, not " + std::to_string(channels));
    Sink sink{&out};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, Error, Warning);
    if (!png) return Fail(findings, "PNG", "the PNG encoder cannot start");
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    if (info) {
        // Room for the usual compressed size up front, to spare most regrowth.
        try {
            // Half the raw size plus 1024: a 256x256 image of 4 channels reserves 132096 bytes.
            out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                            static_cast<std::size_t>(channels) / 2 +
                        1024);
            ok = Write(png, info, pixels, width, height, channels, &sink);
        } catch (const std::bad_alloc&) {
            std::snprintf(sink.why, sizeof sink.why, "out of memory");
        }
    }
    // Reached after success and failure alike, since Write turns libpng's jump into a plain
    // return.
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (ok) return true;
    out.clear();
    // The message is still empty if Error never ran, as when png_create_info_struct returned null.
    return Fail(findings, "PNG", std::string("the PNG encoder stopped: ") + (sink.why[0] ? sink.why : "out of memory"));
}

}  // namespace zymd3
