// Byte-by-byte icon fixtures and temporary folders.
#include "icon_fixtures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

// Builds icon files in memory and keeps them on disk for tests. makeIcon lays one image out in a
// zeroed buffer: putWord and putDword fill the header fields at fixed offsets, and the pixels come
// from a vector such as iconPattern or solid gives. TempFolder owns a fresh directory from
// constructor to destructor, and its methods write, read and name files in it, with dosPathOf
// turning host paths into DOS ones.
void putWord(Bytes& b, std::size_t at, WORD v) {
    b.at(at) = BYTE(v);
    b.at(at + 1) = BYTE(v >> 8);
}

void putDword(Bytes& b, std::size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i)
        b.at(at + i) = BYTE(v >> (8 * i));
}

// The count runs on across row ends. With seed 15 and run 2, pixels 0 and 1 get 15, and pixels 2
// and 3 wrap round to 0. A run of 0 would divide by zero.
std::vector<int> iconPattern(int width, int height, int seed, int run) {
    std::vector<int> pixels(std::size_t(width) * std::size_t(height));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (int(i) / run + seed) % 16;
    return pixels;
}

std::vector<int> solid(int width, int height, int value) {
    return std::vector<int>(std::size_t(width) * std::size_t(height), value);
}

Bytes makeIcon(int colours, int width, int height, const std::vector<int>& pixels) {
    const bool mono = colours == 2;
    // At width 32 a colour row takes 16 bytes, a mono or mask row 4.
    const std::size_t rowBytes = mono ? (width + 7) / 8 : (width + 1) / 2;
    const std::size_t xorSize = rowBytes * height;
    const std::size_t andSize = std::size_t((width + 7) / 8) * height;
    const std::size_t paletteSize = mono ? 8 : 64;
    const std::size_t imageSize = 40 + paletteSize + xorSize + andSize;
    Bytes b(22 + imageSize, 0);
    putWord(b, 2, 1);
    putWord(b, 4, 1);
    b[6] = BYTE(width);
    b[7] = BYTE(height);
    b[8] = BYTE(colours);
    putDword(b, 14, DWORD(imageSize));
    putDword(b, 18, 22);
    putDword(b, 22, 40);
    putDword(b, 26, DWORD(width));
    // The height counts the XOR and AND rows together: 64 for a 32-pixel icon.
    putDword(b, 30, DWORD(height * 2));
    putWord(b, 34, 1);
    putWord(b, 36, mono ? 1 : 4);
    putDword(b, 42, DWORD(xorSize + andSize));
    // A palette of its own colours, which the reader must ignore.
    for (std::size_t i = 62; i < 62 + paletteSize; ++i)
        b[i] = BYTE(0x11 * (i % 7));
    BYTE* bits = b.data() + 22 + 40 + paletteSize;
    for (int row = 0; row < height; ++row) {
        int y = height - 1 - row; // bottom row first
        BYTE* out = bits + row * rowBytes;
        for (int x = 0; x < width; ++x) {
            // Throws when the caller gave fewer than width x height values. The bits are ORed in,
            // which relies on the zeroed buffer.
            int v = pixels.at(std::size_t(y) * width + x);
            if (mono)
                out[x / 8] |= BYTE((v & 1) << (7 - x % 8));
            else
                out[x / 2] |= BYTE((v & 0xF) << (x % 2 ? 0 : 4));
        }
    }
    return b;
}

std::string dosPathOf(const std::string& hostPath) {
    std::string dos = "C:";
    for (char c : hostPath)
        dos += c == '/' ? '\\' : c;
    return dos;
}

TempFolder::TempFolder(const std::filesystem::path& under) {
    std::string pattern = (under / "glyphwell-XXXXXX").string();
    // mkdtemp replaces the X's in place, so afterwards the pattern holds the real name.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    host = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // A test may have taken away the owner's rights, which would stop the removal. Errors are
    // dropped because a destructor must not throw.
    std::filesystem::permissions(host, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(host, ignored);
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string TempFolder::write(const std::string& name, const Bytes& bytes) const {
    std::string path = host + "/" + name;
    writeFile(path, bytes);
    return path;
}

Bytes TempFolder::read(const std::string& name) const {
    std::ifstream in(host + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TempFolder::dos(const std::string& name) const { return dosPathOf(host + "/" + name); }
