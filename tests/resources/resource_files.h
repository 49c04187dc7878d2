// The resource files as the tests read them: straight from their bytes at the offsets the formats
// fix, apart from the program's own readers, so each checks the other.
#pragma once

#include "windows.h"

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using FileBytes = std::vector<BYTE>;

// Palette indices of the faces, in the VGA order their files use.
enum Vga { Black, DarkRed, DarkGreen, Olive, DarkBlue, Purple, Teal, DarkGrey, LightGrey, Red, Green,
           Yellow, Blue, Magenta, Cyan, White };

inline FileBytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return FileBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline std::string committedResource(const std::string& name) { return GLYPHWELL_SOURCE_DIR "/resources/" + name; }
inline std::string builtResource(const std::string& name) { return GLYPHWELL_BINARY_DIR "/resources/" + name; }
inline std::string sampleFile(const std::string& name) { return GLYPHWELL_BINARY_DIR "/samples/" + name; }

inline unsigned le16(const FileBytes& b, std::size_t at) { return b.at(at) | (b.at(at + 1) << 8); }
inline unsigned le32(const FileBytes& b, std::size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }

// A palette of `count` entries at `at` (blue, green, red, 0) as COLORREFs.
inline std::vector<COLORREF> paletteAt(const FileBytes& b, std::size_t at, int count) {
    std::vector<COLORREF> p;
    for (int i = 0; i < count; ++i)
        p.push_back(RGB(b.at(at + 4 * i + 2), b.at(at + 4 * i + 1), b.at(at + 4 * i)));
    return p;
}

// The index of pixel (x, y) of rows stored bottom up from `bitsAt`, `rowBytes` each.
inline int indexAt(const FileBytes& b, std::size_t bitsAt, std::size_t rowBytes, int bits, int height, int x,
                   int y) {
    BYTE v = b.at(bitsAt + std::size_t(height - 1 - y) * rowBytes + std::size_t(x) * bits / 8);
    return bits == 4 ? (x % 2 ? v & 0x0F : v >> 4) : (v >> (7 - x % 8)) & 1;
}

// A button face file: 67 x 23 pixels, 4 bits each.
struct FaceFile {
    FileBytes bytes;
    explicit FaceFile(const std::string& name) : bytes(readBytes(committedResource(name + ".bmp"))) {}
    int at(int x, int y) const { return indexAt(bytes, le32(bytes, 10), 36, 4, 23, x, y); }
    COLORREF colour(int x, int y) const { return paletteAt(bytes, 54, 16).at(std::size_t(at(x, y))); }
};

// The 32 x 32, 16-colour icon files: palette at 62, XOR rows of 16 bytes from 126, AND rows of 4.
struct IconFile {
    FileBytes bytes;
    explicit IconFile(const std::string& path) : bytes(readBytes(path)) {}
    int at(int x, int y) const { return indexAt(bytes, 126, 16, 4, 32, x, y); }
    COLORREF colour(int x, int y) const { return paletteAt(bytes, 62, 16).at(std::size_t(at(x, y))); }
};

inline const char* const kFaceNames[] = {"editup", "editdn", "copyup", "copydn", "pasteup", "pastedn", "saveup",
                                         "savedn", "exitup", "exitdn", "delup",  "deldn",  "cutup",  "cutdn"};
inline const char* const kFaceStems[] = {"edit", "copy", "paste", "save", "exit", "del", "cut"};
