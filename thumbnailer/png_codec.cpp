// libpng from and to memory, with its errors turned into an empty result.
#include "png_codec.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace thumbnail {
namespace {

// The state that libpng hands back to readBytes on each call: the image in memory and how much of
// it is consumed. `at` never passes bytes.size(), so the subtraction in readBytes cannot wrap.
struct Reading {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

// libpng expects exactly `count` bytes and has no way to take fewer. When too few are left,
// png_error jumps to the setjmp in readInto and does not return, so the copy never runs past the
// span.
void readBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* r = static_cast<Reading*>(png_get_io_ptr(png));
    if (count > r->bytes.size() - r->at)
        png_error(png, "the image ends early");
    std::memcpy(out, r->bytes.data() + r->at, count);
    r->at += count;
}

void writeBytes(png_structp png, png_bytep data, png_size_t count) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

// There is nothing to flush in a vector, but a null function would make libpng fall back on its
// own, which expects a FILE.
void flushNothing(png_structp) {}

// The setjmp lives here, and what outlives an error in the caller's frame, untouched by the jump.
bool readInto(png_structp png, png_infop info, Reading& reading, Picture& picture, std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Refused before a row is allocated: an icon's image is no larger than the format allows, and
    // a chunk no larger than the image's bytes.
    png_set_user_limits(png, kLargestSide, kLargestSide);
    // The added 1 keeps the limit above 0, which libpng takes as no limit.
    png_set_chunk_malloc_max(png, reading.bytes.size() + 1);
    png_set_read_fn(png, &reading, readBytes);
    png_read_info(png, info);
    // Whatever the PNG's colour type, these steps end in four bytes a pixel: palettes and low
    // depths expand to 8 bits, 16 bits drop to 8, grey becomes RGB, and an image without alpha
    // gets 0xFF.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // From here `info` describes the rows after the conversions. Without this call
    // png_get_rowbytes would give the row size before them.
    png_read_update_info(png, info);
    const int width = int(png_get_image_width(png, info)), height = int(png_get_image_height(png, info));
    // The row pointers below are spaced 4 * width apart, so a longer row would overrun its slot.
    if (png_get_rowbytes(png, info) != 4 * std::size_t(width))
        return false;
    picture.rgba.resize(4 * std::size_t(width) * std::size_t(height));
    rows.resize(std::size_t(height));
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = picture.rgba.data() + 4 * std::size_t(width) * y;
    png_read_image(png, rows.data());
    picture.width = width;
    picture.height = height;
    return true;
}

bool writeFrom(png_structp png, png_infop info, const Picture& picture, std::vector<png_bytep>& rows,
               std::vector<std::uint8_t>& out) {
    // A libpng error in any call below lands here. `rows` and `out` belong to encodePng and are
    // destroyed there as usual.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, &out, writeBytes, flushNothing);
    // Thumbnails are small and many: speed before the last byte.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    rows.resize(std::size_t(picture.height));
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = const_cast<png_bytep>(picture.rgba.data() + 4 * std::size_t(picture.width) * y);
    // libpng keeps these pointers and not the pixels: `rows` and `picture` must stay as they are
    // until png_write_png returns.
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

} // namespace

Picture decodePng(std::span<const std::uint8_t> bytes) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    Reading reading{bytes};
    Picture picture;
    std::vector<png_bytep> rows;
    const bool read = info && readInto(png, info, reading, picture, rows);
    // Reached after success and failure alike, since readInto turns a jump into a plain false.
    // `info` is null when either create call failed.
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return read ? picture : Picture{};
}

std::vector<std::uint8_t> encodePng(const Picture& picture) {
    if (picture.empty())
        return {};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows;
    std::vector<std::uint8_t> out;
    const bool written = info && writeFrom(png, info, picture, rows, out);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    // After an error `out` may hold the start of a PNG, which is dropped.
    return written ? out : std::vector<std::uint8_t>{};
}

} // namespace thumbnail

