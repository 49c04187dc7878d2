// A PNG through libpng's progressive reader: each row (each pass's row of an interlaced PNG)
// goes into the area average as it is decoded, so a picture of any size takes the memory of a
// few rows and of the icon. Samples are taken as stored, gAMA, cHRM, iCCP and sRGB ignored, as
// Qt, Pillow, ImageMagick and gdk-pixbuf read them.
#include "picture_decoders.h"

#include "picture_geometry.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "BGRA rows are read as 0xAARRGGBB words");

namespace {

class PngPicture {
public:
    PngPicture(int iconWidth, int iconHeight, bool fit) : iconWidth_(iconWidth), iconHeight_(iconHeight), fit_(fit) {}
    ~PngPicture() { png_destroy_read_struct(&png_, &info_, nullptr); }

    PictureRead read(PictureInput& input) {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
        info_ = png_ ? png_create_info_struct(png_) : nullptr;
        if (!info_)
            throw std::bad_alloc();
        auto chunk = std::make_unique<png_byte[]>(kChunk);
        if (setjmp(png_jmpbuf(png_))) {
            if (outOfMemory_)
                throw std::bad_alloc();
            if (refusal_)
                return std::move(*refusal_);
            return pictureFailure(endsEarly() ? "picture data ends early" : "cannot be decoded (" + error_ + ")");
        }
        png_set_progressive_read_fn(png_, this, onInfo, onRow, onEnd);
        // The pixel bound is the converter's, not libpng's million a side.
        png_set_user_limits(png_, 0x7fffffff, 0x7fffffff);
        while (!ended_) {
            ssize_t n = input.read(chunk.get(), kChunk);
            if (n < 0)
                return pictureFailure(std::strerror(errno));
            if (n == 0)
                return pictureFailure("picture data ends early");
            png_process_data(png_, info_, chunk.get(), std::size_t(n));
        }
        // libpng only warns of compressed rows that end before the picture does.
        if (pixels_ != std::uint64_t(width_) * height_)
            return pictureFailure("picture data ends early");
        PictureRead r;
        r.ok = true;
        r.picture = {placement_.width, placement_.height, average_->result()};
        r.warnings = std::move(warnings_);
        return r;
    }

private:
    static constexpr std::size_t kChunk = 65536;

    // What libpng says of a picture whose compressed rows end before the picture does.
    bool endsEarly() const {
        for (const char* said : {"Not enough image data", "Truncated compressed data", "unexpected end"})
            if (error_.find(said) != std::string::npos)
                return true;
        return false;
    }

    static PngPicture& self(png_structp png) { return *static_cast<PngPicture*>(png_get_progressive_ptr(png)); }

    static void onError(png_structp png, png_const_charp message) {
        static_cast<PngPicture*>(png_get_error_ptr(png))->error_ = message;
        png_longjmp(png, 1);
    }
    static void onWarning(png_structp png, png_const_charp message) {
        std::string& w = static_cast<PngPicture*>(png_get_error_ptr(png))->warnings_;
        w += (w.empty() ? "" : "\n") + std::string("libpng warning: ") + message;
    }

    // Every kind of PNG as 8-bit BGRA rows: palettes, grey and low depths expanded, 16 bits
    // scaled to 8 (as Qt has them), transparency as alpha.
    static void onInfo(png_structp png, png_infop info) {
        PngPicture& p = self(png);
        const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
        if (overPixelLimit(width, height)) {
            p.refusal_ = tooLargeToConvert(width, height);
            png_error(png, "too large");
        }
        p.width_ = int(width);
        p.height_ = height;
        p.interlaced_ = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
        png_set_expand(png);
        png_set_scale_16(png);
        png_set_gray_to_rgb(png);
        png_set_bgr(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
        // No png_set_interlace_handling: each pass's row comes as it is stored, its own pixels only.
        png_read_update_info(png, info);
        try {
            p.placement_ = placePicture(int(width), int(height), p.iconWidth_, p.iconHeight_, p.fit_);
            p.average_.emplace(int(width), int(height), p.placement_.width, p.placement_.height);
        } catch (const std::bad_alloc&) {
            p.outOfMemory_ = true;
            png_error(png, "out of memory");
        }
    }

    static void onRow(png_structp png, png_bytep row, png_uint_32 number, int pass) {
        if (!row)
            return;
        PngPicture& p = self(png);
        const auto* argb = reinterpret_cast<const std::uint32_t*>(row);
        if (!p.interlaced_) {
            p.average_->addPixels(int(number), 0, 1, argb, p.width_);
            p.pixels_ += std::uint64_t(p.width_);
            return;
        }
        const int count = int(PNG_PASS_COLS(png_uint_32(p.width_), pass));
        p.average_->addPixels(int(PNG_ROW_FROM_PASS_ROW(number, pass)), int(PNG_PASS_START_COL(pass)),
                              1 << PNG_PASS_COL_SHIFT(pass), argb, count);
        p.pixels_ += std::uint64_t(count);
    }

    static void onEnd(png_structp png, png_infop) { self(png).ended_ = true; }

    const int iconWidth_, iconHeight_;
    const bool fit_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    int width_ = 0;
    std::uint64_t height_ = 0, pixels_ = 0; // pixels_: those added to the average
    bool interlaced_ = false, ended_ = false, outOfMemory_ = false;
    Placement placement_;
    std::optional<AreaAverage> average_;
    std::optional<PictureRead> refusal_;
    std::string error_, warnings_;
};

} // namespace

PictureRead readPng(PictureInput& input, int iconWidth, int iconHeight, bool fit) {
    return PngPicture(iconWidth, iconHeight, fit).read(input);
}
