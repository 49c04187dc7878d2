// Expected thumbnails of fixture icons, read independently of the thumbnailer's own decoder.
#include "thumbnail_fixtures.h"

#include "color_table.h"
#include "icon_library.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

// Builds icon files and the pictures their thumbnails should show, and reads back what the
// thumbnailer wrote. Icon bits are decoded here a second time, so expected pixels do not come from
// the code under test. Pictures are RGBA bytes, top row first, whereas icon rows are stored bottom
// row first, so code that addresses icon bytes flips the row. Expected pictures and a PNG read
// from disk meet in a comparison that returns text, empty when they agree.
Bytes savedIcon(int colours, int height, const std::vector<int>& pixels, const std::vector<bool>& masked) {
    // Supplies the length of the XOR and AND bits together, so the file is sized once and starts
    // zeroed, which the |= writes below rely on.
    const SaveLayout layout = SaveTemplateFor(BYTE(colours), BYTE(height));
    const BYTE* header = colours == 16 ? Color16Template : colours == 8 ? Color8Template
                         : height == 16 ? Mono32x16Template : Mono32x32Template;
    // One length serves both colour templates and one both mono templates, so the template chosen
    // above must hold at least that many bytes.
    const std::size_t bitsAt = colours == 2 ? sizeof Mono32x32Template : sizeof Color16Template;
    Bytes file(bitsAt + layout.bitsLength, 0);
    std::copy(header, header + bitsAt, file.begin());
    // A row of 32 pixels takes 4 bytes at one bit and 16 at four bits; 8-colour icons use the
    // four-bit form too. With 16 colours and height 32 the mask starts 512 bytes after the XOR
    // bits.
    const std::size_t rowBytes = colours == 2 ? 4 : 16, maskAt = bitsAt + rowBytes * std::size_t(height);
    for (int y = 0; y < height; ++y) {
        const std::size_t row = std::size_t(height - 1 - y); // bottom row first
        for (int x = 0; x < 32; ++x) {
            const int v = pixels.at(std::size_t(y) * 32 + std::size_t(x));
            // The leftmost pixel sits in the highest bits: x = 5 is bit 2 of byte 0 in a mono row,
            // and the low nibble of byte 2 in a four-bit row.
            if (colours == 2)
                file[bitsAt + row * 4 + std::size_t(x) / 8] |= BYTE((v & 1) << (7 - x % 8));
            else
                file[bitsAt + row * 16 + std::size_t(x) / 2] |= BYTE((v & 0xF) << (x % 2 ? 0 : 4));
            // An empty `masked` leaves the AND bits zero, so the whole icon is opaque.
            if (!masked.empty() && masked.at(std::size_t(y) * 32 + std::size_t(x)))
                file[maskAt + row * 4 + std::size_t(x) / 8] |= BYTE(0x80 >> (x % 8));
        }
    }
    return file;
}

thumbnail::Picture expectedPicture(const FixtureImage& image, int k) {
    const Bytes& b = image.bits;
    const bool png = b.size() > 8 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
    if (png)
        throw std::invalid_argument("expectedPicture takes bitmap images");
    // An icon directory stores a side in one byte, where 0 stands for 256.
    const int width = image.width ? image.width : 256, height = image.height ? image.height : 256;
    std::vector<std::uint32_t> rgb = pixelsOf(image);
    const int bits = png ? 32 : b.at(14) | (b.at(15) << 8);
    // The save templates' palette, greys swapped: shown in the colour table's colours.
    constexpr std::size_t paletteAt = 22 + 40;
    // The template is a whole file, with 22 bytes of directory before the 40-byte bitmap header,
    // while image.bits starts at that header. Hence the palette is at 62 in one and 40 in the
    // other. All 64 bytes, 16 entries of 4, must match; one changed entry keeps the file's own
    // colours.
    if (bits == 4 && b.size() >= 40 + 64 && std::memcmp(b.data() + 40, Color16Template + paletteAt, 64) == 0) {
        FillColorTable();
        std::vector<int> indices = indicesOf(image);
        for (std::size_t i = 0; i < rgb.size(); ++i) {
            const COLORREF c = ColorTable[image.colorCount == 8 ? EightColorRemap(BYTE(indices[i])) : indices[i]];
            // COLORREF keeps red in the low byte and the picture wants it high, so 0x000080FF
            // becomes 0xFF8000.
            rgb[i] = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
        }
    }
    // The AND bits follow the XOR bits, rows of whole 32-bit words, bottom row first.
    const std::size_t palette = bits <= 8 ? 4u << bits : 0;
    // Rounds the row's bits up to 32-bit words: 32 pixels at 4 bits give 16 bytes, and 48 pixels
    // at 8 bits give 48. The mask stride does the same at one bit per pixel, 8 bytes for 48
    // pixels.
    const std::size_t stride = (std::size_t(width) * std::size_t(bits) + 31) / 32 * 4;
    const std::size_t maskAt = 40 + palette + stride * std::size_t(height), maskStride = (std::size_t(width) + 31) / 32 * 4;
    thumbnail::Picture p{width * k, height * k, std::vector<std::uint8_t>(4 * std::size_t(width * k) * std::size_t(height * k))};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // Integer division repeats each source pixel k times both ways; with k = 3, x = 3 to 5
            // all read column 1.
            const int sx = x / k, sy = y / k;
            const std::uint32_t c = rgb.at(std::size_t(sy) * std::size_t(width) + std::size_t(sx));
            const std::size_t at = maskAt + maskStride * std::size_t(height - 1 - sy) + std::size_t(sx) / 8;
            // The mask is ignored for 32-bit images, and a mask byte beyond the end of the data
            // counts as opaque.
            const bool clear = !png && bits != 32 && at < b.size() && ((b[at] >> (7 - sx % 8)) & 1);
            std::uint8_t* px = &p.rgba[4 * (std::size_t(y) * std::size_t(p.width) + std::size_t(x))];
            px[0] = std::uint8_t(c >> 16);
            px[1] = std::uint8_t(c >> 8);
            px[2] = std::uint8_t(c);
            px[3] = clear ? 0 : 255;
        }
    return p;
}

thumbnail::Picture opaquePicture(const std::vector<std::uint32_t>& rgb, int width, int height) {
    // The buffer is sized from `rgb`, so its length must equal width * height.
    thumbnail::Picture p{width, height, std::vector<std::uint8_t>(4 * rgb.size())};
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        p.rgba[4 * i] = std::uint8_t(rgb[i] >> 16);
        p.rgba[4 * i + 1] = std::uint8_t(rgb[i] >> 8);
        p.rgba[4 * i + 2] = std::uint8_t(rgb[i]);
        p.rgba[4 * i + 3] = 255;
    }
    return p;
}

const FixtureImage& shownImage(const SampleGroup& group) {
    // A negative vgaImage means the group has none; at() throws if the chosen index is out of
    // range.
    return group.group.images.at(std::size_t(group.vgaImage >= 0 ? group.vgaImage : group.nearestImage));
}

const SampleGroup& firstGroupOf(const std::string& libraryPath, const std::string& samplesDir) {
    // Loaded once, from the first call's samplesDir, and kept for the whole run, so the returned
    // reference stays valid.
    static const std::vector<SampleGroup> samples = sampleLibraryGroups(samplesDir);
    int fd = ::open(libraryPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        throw std::runtime_error("cannot read " + libraryPath);
    exe::FileSource source(fd, std::uint64_t(st.st_size));
    // The groups are read before the descriptor is closed, since the source reads through it.
    std::vector<exe::IconGroup> groups = exe::readIconGroups(source);
    ::close(fd);
    if (groups.empty())
        throw std::runtime_error(libraryPath + " holds no group");
    // A sample without a name is matched by its number: id 3 is looked for as "3.ICO".
    for (const SampleGroup& s : samples)
        if ((s.group.name.empty() ? std::to_string(s.group.id) : s.group.name) + ".ICO" == groups.front().name)
            return s;
    throw std::runtime_error("no sample group " + groups.front().name);
}

PngFile readPngFile(const std::string& path) {
    PngFile out;
    FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened yields a default PngFile instead of an exception.
    if (!f)
        return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    // These transforms turn palette and grey images into 8-bit RGB, with alpha where the file has
    // it. The copy below therefore meets 3 or 4 channels and fills a missing alpha with 255.
    png_read_png(png, info, PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_GRAY_TO_RGB, nullptr);
    const int width = int(png_get_image_width(png, info)), height = int(png_get_image_height(png, info));
    const int channels = png_get_channels(png, info);
    png_bytepp rows = png_get_rows(png, info);
    out.picture = {width, height, std::vector<std::uint8_t>(4 * std::size_t(width) * std::size_t(height))};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                out.picture.rgba[4 * (std::size_t(y) * std::size_t(width) + std::size_t(x)) + std::size_t(c)] =
                    c < channels ? rows[y][x * channels + c] : 255;
    png_textp text = nullptr;
    int count = png_get_text(png, info, &text, nullptr);
    for (int i = 0; i < count; ++i)
        out.text.emplace_back(text[i].key, text[i].text ? text[i].text : "");
    // The rows and text belong to libpng and go with these structures, so both are copied out
    // first.
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return out;
}

std::string firstDifference(const thumbnail::Picture& got, const thumbnail::Picture& want) {
    // Sizes are compared first because the loop indexes `want` by the length of `got`.
    if (got.width != want.width || got.height != want.height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", not " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    for (std::size_t i = 0; i < got.rgba.size(); i += 4) {
        const std::uint8_t *g = &got.rgba[i], *w = &want.rgba[i];
        // A transparent pixel's colour is not seen.
        if (g[3] == w[3] && (w[3] == 0 || std::memcmp(g, w, 3) == 0))
            continue;
        char text[160];
        // Four bytes make a pixel: in a picture 32 wide, i = 264 is pixel 66, reported as (2, 2).
        const std::size_t n = i / 4;
        std::snprintf(text, sizeof text, "pixel (%zu, %zu) is %02x%02x%02x/%02x, not %02x%02x%02x/%02x",
                      n % std::size_t(got.width), n / std::size_t(got.width), g[0], g[1], g[2], g[3], w[0], w[1], w[2], w[3]);
        return text;
    }
    return "";
}
