// A TIFF through libtiff: its first picture decoded by libtiff's RGBA reader a strip or a row of
// tiles at a time into the area average, so a picture of any size takes the memory of one band;
// libtiff itself is held to the decoder's bound for any one allocation (a strip, a tile).
#include "picture_decoders.h"

#include "picture_geometry.h"
#include "picture_module.h"

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

struct Said {
    std::string error, warnings;
};

int onError(TIFF*, void* said, const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string& e = static_cast<Said*>(said)->error;
    if (e.empty())
        e = (module ? std::string(module) + ": " : std::string()) + text;
    return 1;
}

int onWarning(TIFF*, void* said, const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string& w = static_cast<Said*>(said)->warnings;
    // Tags libtiff does not know are many and say nothing of the pixels.
    if (std::strstr(text, "Unknown field with tag"))
        return 1;
    w += (w.empty() ? "" : "\n") + std::string("libtiff warning: ") + (module ? std::string(module) + ": " : "") + text;
    return 1;
}

// libtiff seeks, so bytes read already (standard input) get an unnamed file of their own.
int seekableCopy(PictureInput& input) {
    if (input.fd >= 0)
        return ::dup(input.fd);
    int fd = ::memfd_create("glyphwell-tiff", MFD_CLOEXEC);
    for (std::size_t at = 0; fd >= 0 && at < input.bytes->size();) {
        ssize_t n = ::write(fd, input.bytes->data() + at, input.bytes->size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        at += std::size_t(n);
    }
    return fd;
}

struct Opened {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFF* tiff = nullptr;
    TIFFRGBAImage image{};
    bool begun = false;
    ~Opened() {
        if (begun)
            TIFFRGBAImageEnd(&image);
        if (tiff)
            TIFFClose(tiff); // closes its descriptor
        TIFFOpenOptionsFree(options);
    }
};

// A premultiplied ABGR pixel of libtiff's as straight 0xAARRGGBB.
std::uint32_t straight(std::uint32_t abgr) {
    const std::uint32_t a = TIFFGetA(abgr), r = TIFFGetR(abgr), g = TIFFGetG(abgr), b = TIFFGetB(abgr);
    if (a == 255)
        return 0xFF000000u | r << 16 | g << 8 | b;
    if (a == 0)
        return 0;
    auto unmultiplied = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
    return a << 24 | unmultiplied(r) << 16 | unmultiplied(g) << 8 | unmultiplied(b);
}

} // namespace

PictureRead readTiff(PictureInput& input, int iconWidth, int iconHeight, bool fit) {
    const tmsize_t bound = tmsize_t(kAllocationLimitMiB) << 20;
    Said said;
    Opened o;
    if (!o.options)
        throw std::bad_alloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(o.options, bound);
    TIFFOpenOptionsSetErrorHandlerExtR(o.options, onError, &said);
    TIFFOpenOptionsSetWarningHandlerExtR(o.options, onWarning, &said);
    int fd = seekableCopy(input);
    if (fd < 0)
        return pictureFailure(std::strerror(errno));
    // "m": read, not mapped, so that the worker's memory is not the file's size.
    o.tiff = TIFFFdOpenExt(fd, "picture", "rm", o.options);
    if (!o.tiff) {
        ::close(fd);
        return pictureFailure("cannot be decoded (" + said.error + ")");
    }
    std::uint32_t width = 0, height = 0;
    TIFFGetField(o.tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(o.tiff, TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0)
        return pictureFailure("cannot be decoded (no picture size)");
    if (overPixelLimit(width, height))
        return tooLargeToConvert(width, height);
    char why[1024] = {};
    if (!TIFFRGBAImageOK(o.tiff, why) || !(o.begun = TIFFRGBAImageBegin(&o.image, o.tiff, 0, why)))
        return pictureFailure(std::string("cannot be decoded (") + why + ")");
    o.image.req_orientation = ORIENTATION_TOPLEFT;
    const bool upsideDown = o.image.orientation == ORIENTATION_BOTLEFT || o.image.orientation == ORIENTATION_BOTRIGHT;
    std::uint32_t band = height;
    if (TIFFIsTiled(o.tiff))
        TIFFGetField(o.tiff, TIFFTAG_TILELENGTH, &band);
    else
        TIFFGetFieldDefaulted(o.tiff, TIFFTAG_ROWSPERSTRIP, &band);
    // Of a picture in one large strip, a few MiB of rows at a time (its strip decoded for each).
    band = std::clamp<std::uint32_t>(band, 1, std::max<std::uint32_t>(1, std::uint32_t((std::size_t(4) << 20) / 4 / width)));
    band = std::min(band, height);
    const Placement placement = placePicture(int(width), int(height), iconWidth, iconHeight, fit);
    AreaAverage average(int(width), int(height), placement.width, placement.height);
    std::vector<std::uint32_t> rows(std::size_t(width) * band);
    for (std::uint32_t y = 0; y < height; y += band) {
        const std::uint32_t n = std::min(band, height - y);
        o.image.row_offset = int(y);
        o.image.col_offset = 0;
        if (!TIFFRGBAImageGet(&o.image, rows.data(), width, n)) {
            const std::string& e = said.error;
            if (e.find("Read error") != std::string::npos || e.find("end of file") != std::string::npos ||
                e.find("Not enough data") != std::string::npos)
                return pictureFailure("picture data ends early");
            if (e.find("Maximum single memory allocation") != std::string::npos)
                return pictureFailure("too large to convert (a strip or tile over " + std::to_string(kAllocationLimitMiB) + " MiB)");
            return pictureFailure("cannot be decoded (" + e + ")");
        }
        for (std::uint32_t k = 0; k < n; ++k) {
            std::uint32_t* row = rows.data() + std::size_t(width) * k;
            for (std::uint32_t x = 0; x < width; ++x)
                row[x] = straight(row[x]);
            // A bottom-up picture's band comes turned over within itself, its first row last.
            const std::uint32_t shown = upsideDown ? height - y - n + k : y + k;
            average.addPixels(int(shown), 0, 1, row, int(width));
        }
    }
    PictureRead r;
    r.ok = true;
    r.picture = {placement.width, placement.height, average.result()};
    r.warnings = std::move(said.warnings);
    return r;
}
