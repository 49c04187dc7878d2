// Writes the application icon as PNG files for the desktop's icon theme: the icon's first image,
// enlarged by whole factors only, each pixel an exact block, so the theme shows the same crisp
// pixels as the program. Usage: make_app_icons ICON.ico NAME OUT SIZE...
//   writes OUT/SIZExSIZE/apps/NAME.png for each SIZE, a whole multiple of the icon's width.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Rgba {
    std::uint8_t r, g, b, a;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<Rgba> pixels; // top row first
};

// Little-endian fields of the icon file, every read checked against its end.
class Reader {
public:
    explicit Reader(const Bytes& bytes) : data(bytes) {}
    std::uint32_t u8(std::size_t at) const { return byteAt(at); }
    std::uint32_t u16(std::size_t at) const { return byteAt(at) | byteAt(at + 1) << 8; }
    std::uint32_t u32(std::size_t at) const { return u16(at) | u16(at + 2) << 16; }

private:
    std::uint32_t byteAt(std::size_t at) const {
        if (at >= data.size())
            throw std::runtime_error("the icon file ends early");
        return data[at];
    }
    const Bytes& data;
};

// The first image of an uncompressed 1-, 4- or 8-bit icon; a pixel set in the AND mask is transparent.
Picture readIcon(const Bytes& file) {
    Reader in(file);
    if (in.u16(0) != 0 || in.u16(2) != 1 || in.u16(4) < 1)
        throw std::runtime_error("not an icon file");
    const std::size_t image = in.u32(18);
    const std::size_t headerSize = in.u32(image);
    Picture p;
    p.width = int(in.u32(image + 4));
    p.height = int(in.u32(image + 8) / 2); // XOR and AND images stacked
    const unsigned bitCount = in.u16(image + 14);
    if (in.u32(image + 16) != 0 || (bitCount != 1 && bitCount != 4 && bitCount != 8) || p.width < 1 ||
        p.width > 256 || p.height < 1 || p.height > 256)
        throw std::runtime_error("unsupported icon image");
    const std::size_t colours = in.u32(image + 32) ? in.u32(image + 32) : std::size_t(1) << bitCount;
    const std::size_t palette = image + headerSize;
    const std::size_t xorBits = palette + 4 * colours;
    const std::size_t xorRow = (std::size_t(p.width) * bitCount + 31) / 32 * 4;
    const std::size_t andBits = xorBits + xorRow * std::size_t(p.height);
    const std::size_t andRow = (std::size_t(p.width) + 31) / 32 * 4;
    for (int y = 0; y < p.height; ++y) {
        const std::size_t row = std::size_t(p.height - 1 - y); // bottom row first in the file
        for (int x = 0; x < p.width; ++x) {
            const std::size_t bit = std::size_t(x) * bitCount;
            const std::uint32_t byte = in.u8(xorBits + row * xorRow + bit / 8);
            const std::uint32_t index = (byte >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1);
            if (index >= colours)
                throw std::runtime_error("a pixel names a colour beyond the palette");
            const std::size_t entry = palette + 4 * index; // blue, green, red, reserved
            const bool transparent = in.u8(andBits + row * andRow + std::size_t(x) / 8) >> (7 - x % 8) & 1;
            p.pixels.push_back({std::uint8_t(in.u8(entry + 2)), std::uint8_t(in.u8(entry + 1)),
                                std::uint8_t(in.u8(entry)), std::uint8_t(transparent ? 0 : 255)});
        }
    }
    return p;
}

void putU32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

void putChunk(Bytes& out, const char* type, const Bytes& body) {
    putU32(out, std::uint32_t(body.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    putU32(out, std::uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
}

// The picture with each pixel a factor x factor block, as an 8-bit RGBA PNG.
Bytes pngOf(const Picture& p, int factor) {
    const std::size_t width = std::size_t(p.width) * factor, height = std::size_t(p.height) * factor;
    Bytes raw;
    for (std::size_t y = 0; y < height; ++y) {
        raw.push_back(0); // no filter
        for (std::size_t x = 0; x < width; ++x) {
            const Rgba& c = p.pixels[y / factor * std::size_t(p.width) + x / factor];
            raw.insert(raw.end(), {c.r, c.g, c.b, c.a});
        }
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    Bytes packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib could not compress the picture");
    packed.resize(packedSize);

    Bytes header;
    putU32(header, std::uint32_t(width));
    putU32(header, std::uint32_t(height));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits a channel, RGBA, deflate, no filter, not interlaced
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putChunk(out, "IHDR", header);
    putChunk(out, "IDAT", packed);
    putChunk(out, "IEND", {});
    return out;
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path.string() + ": cannot be read");
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out.flush())
        throw std::runtime_error(path.string() + ": cannot be written");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: make_app_icons ICON.ico NAME OUT SIZE...\n");
        return 2;
    }
    try {
        const Picture icon = readIcon(readFile(argv[1]));
        for (int i = 4; i < argc; ++i) {
            const int size = std::stoi(argv[i]);
            if (size < icon.width || size % icon.width != 0 || icon.width != icon.height)
                throw std::runtime_error(std::string("size ") + argv[i] + " is not a whole multiple of the icon");
            const std::string edge = std::to_string(size);
            writeFile(fs::path(argv[3]) / (edge + "x" + edge) / "apps" / (std::string(argv[2]) + ".png"),
                      pngOf(icon, size / icon.width));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_app_icons: %s\n", e.what());
        return 1;
    }
    return 0;
}
