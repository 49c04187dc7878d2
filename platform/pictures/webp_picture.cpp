// A WebP through libwebp's incremental decoder, fed a chunk at a time and scaled by libwebp itself
// to twice the size the area average needs, so that only that small picture is held. libwebp
// holds the whole picture of a lossless WebP (four bytes a pixel) and a lossy one's alpha (one
// byte a pixel) however it is scaled: those are refused beyond the decoder's bound.
#include "picture_decoders.h"

#include "picture_geometry.h"
#include "picture_module.h"

#include <webp/decode.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Reads just enough input to learn the picture's size and kind, refuses what cannot be decoded
// within bounds, then hands the same bytes and the rest of the input to one incremental decoder.
// The decoder writes a reduced picture into a buffer held by the configuration, and once it
// reports success those rows go top to bottom through the area average. Failures return early with
// a reason, except exhausted memory, which is thrown.
constexpr std::size_t kChunk = 65536;

// Owns the decoder and its output buffer. The decoder writes into `config.output`, so it is
// deleted before that buffer is freed.
struct Decoding {
    WebPDecoderConfig config;
    WebPIDecoder* decoder = nullptr;
    Decoding() { WebPInitDecoderConfig(&config); }
    ~Decoding() {
        if (decoder)
            WebPIDelete(decoder);
        WebPFreeDecBuffer(&config.output);
    }
};

// Still suspended when the input has run out means the file was cut short, so it reads the same as
// a header that never completed.
PictureRead statusFailure(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        throw std::bad_alloc();
    case VP8_STATUS_NOT_ENOUGH_DATA:
    case VP8_STATUS_SUSPENDED:
        return pictureFailure("picture data ends early");
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return pictureFailure("cannot be decoded (a WebP feature libwebp does not read here)");
    default:
        return pictureFailure("cannot be decoded (libwebp status " + std::to_string(int(status)) + ")");
    }
}

} // namespace

PictureRead readWebp(PictureInput& input, int iconWidth, int iconHeight, bool fit) {
    Decoding d;
    WebPBitstreamFeatures& features = d.config.input;
    // The header, read until libwebp knows the picture's size and kind.
    std::vector<std::uint8_t> head;
    VP8StatusCode status = VP8_STATUS_NOT_ENOUGH_DATA;
    // Each turn parses the header again from the first byte, giving up after 1 MiB (16 chunks). At
    // end of input the status stays "not enough data", reported below as data ending early.
    while (status == VP8_STATUS_NOT_ENOUGH_DATA && head.size() < 16 * kChunk) {
        std::size_t had = head.size();
        head.resize(had + kChunk);
        ssize_t n = input.read(head.data() + had, kChunk);
        if (n < 0)
            return pictureFailure(std::strerror(errno));
        head.resize(had + std::size_t(n));
        status = WebPGetFeatures(head.data(), head.size(), &features);
        if (n == 0)
            break;
    }
    if (status != VP8_STATUS_OK)
        return statusFailure(status);
    if (features.has_animation)
        return pictureFailure("cannot be decoded (an animated WebP)");
    const std::uint64_t width = std::uint64_t(features.width), height = std::uint64_t(features.height);
    if (overPixelLimit(width, height))
        return tooLargeToConvert(width, height);
    // Bytes held whatever the scaling: 4000 x 3000 counts as 48,000,000 when lossless, 12,000,000
    // when lossy with alpha, and 0 when lossy without. The 64-bit operands keep the product from
    // overflowing.
    const std::uint64_t whole = features.format == 2 ? 4 * width * height : features.has_alpha ? width * height : 0;
    if (whole > std::uint64_t(kAllocationLimitMiB) << 20)
        return pictureFailure("too large to convert (" + std::to_string(width) + " x " + std::to_string(height) + ", a " +
                              (features.format == 2 ? "lossless WebP" : "WebP with alpha") + " libwebp decodes whole: over " +
                              std::to_string(kAllocationLimitMiB) + " MiB)");
    const Placement placement = placePicture(int(width), int(height), iconWidth, iconHeight, fit);
    // Never more than the picture's own size, so libwebp only shrinks. A 1000 x 500 picture fitted
    // in a 32 x 32 icon is placed at 32 x 16 and decoded at 64 x 32.
    const int scaledWidth = std::min(int(width), 2 * placement.width);
    const int scaledHeight = std::min(int(height), 2 * placement.height);
    d.config.options.use_scaling = scaledWidth != int(width) || scaledHeight != int(height);
    d.config.options.scaled_width = scaledWidth;
    d.config.options.scaled_height = scaledHeight;
    d.config.output.colorspace = MODE_BGRA; // straight alpha, 0xAARRGGBB words on this machine
    d.decoder = WebPIDecode(nullptr, 0, &d.config);
    if (!d.decoder)
        throw std::bad_alloc();
    // The header bytes must be fed first, since the input has moved past them. The decoder keeps
    // its own copy, so `head` can be released.
    status = WebPIAppend(d.decoder, head.data(), head.size());
    std::vector<std::uint8_t>().swap(head);
    auto chunk = std::make_unique<std::uint8_t[]>(kChunk);
    while (status == VP8_STATUS_SUSPENDED) {
        ssize_t n = input.read(chunk.get(), kChunk);
        if (n < 0)
            return pictureFailure(std::strerror(errno));
        if (n == 0)
            break;
        status = WebPIAppend(d.decoder, chunk.get(), std::size_t(n));
    }
    if (status != VP8_STATUS_OK)
        return statusFailure(status);
    const WebPRGBABuffer& out = d.config.output.u.RGBA;
    AreaAverage average(scaledWidth, scaledHeight, placement.width, placement.height);
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "BGRA rows are read as 0xAARRGGBB words");
    std::vector<std::uint32_t> row(static_cast<std::size_t>(scaledWidth));
    for (int y = 0; y < scaledHeight; ++y) {
        // Rows lie `stride` bytes apart; copying gives properly aligned words.
        std::memcpy(row.data(), out.rgba + std::size_t(y) * std::size_t(out.stride), row.size() * 4);
        average.addRow(row.data());
    }
    PictureRead r;
    r.ok = true;
    r.picture = {placement.width, placement.height, average.result()};
    return r;
}
