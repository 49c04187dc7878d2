// Icon header records, checks, offsets and the four save templates.
#include "icon_format.h"

namespace {

// Converts icon headers between raw bytes and records, and supplies the fixed headers that precede
// saved image bits. The record codecs assemble values byte by byte through the helpers here, so
// neither struct padding nor host byte order matters. XorBitsOffset and the templates must agree:
// a template is 22 bytes of directory and entry plus that offset, 70 or 126 bytes in all.
WORD readWord(std::span<const BYTE> b, std::size_t at) { return WORD(b[at] | (b[at + 1] << 8)); }
DWORD readDword(std::span<const BYTE> b, std::size_t at) {
    // Each byte is widened before its shift; as an int, a top byte of 0x80 or more would reach the
    // sign bit.
    return DWORD(b[at]) | (DWORD(b[at + 1]) << 8) | (DWORD(b[at + 2]) << 16) | (DWORD(b[at + 3]) << 24);
}
void writeWord(std::span<BYTE> b, std::size_t at, WORD v) {
    b[at] = BYTE(v);
    b[at + 1] = BYTE(v >> 8);
}
void writeDword(std::span<BYTE> b, std::size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = BYTE(v >> (8 * i));
}

} // namespace

ICONDIR DecodeIconDir(std::span<const BYTE, kIconDirSize> b) {
    return ICONDIR{readWord(b, 0), readWord(b, 2), readWord(b, 4)};
}

void EncodeIconDir(const ICONDIR& dir, std::span<BYTE, kIconDirSize> b) {
    writeWord(b, 0, dir.idReserved);
    writeWord(b, 2, dir.idType);
    writeWord(b, 4, dir.idCount);
}

ICONDIRENTRY DecodeIconEntry(std::span<const BYTE, kIconEntrySize> b) {
    return ICONDIRENTRY{b[0], b[1], b[2], b[3], readWord(b, 4), readWord(b, 6), readDword(b, 8), readDword(b, 12)};
}

void EncodeIconEntry(const ICONDIRENTRY& e, std::span<BYTE, kIconEntrySize> b) {
    b[0] = e.bWidth;
    b[1] = e.bHeight;
    b[2] = e.bColorCount;
    b[3] = e.bReserved;
    writeWord(b, 4, e.wPlanes);
    writeWord(b, 6, e.wBitCount);
    writeDword(b, 8, e.dwBytesInRes);
    writeDword(b, 12, e.dwImageOffset);
}

bool CheckIconType(const ICONDIR& dir) { return dir.idType == 1; }

bool CheckImageSize(const ICONDIRENTRY& entry) {
    // The high word is tested too, because 0x00010010 has a low word of only 16. The largest size
    // accepted is 2047.
    return HIWORD(entry.dwBytesInRes) == 0 && LOWORD(entry.dwBytesInRes) < kImageBitsSize;
}

// A 40-byte bitmap header and 4 bytes a palette entry: 40 + 2 * 4 = 48, 40 + 16 * 4 = 104.
std::size_t XorBitsOffset(BYTE colorCount) { return colorCount == 2 ? 48 : 104; }

std::size_t XorRowBytes(const ICONDIRENTRY& entry) {
    // Matches the packing loops, which take 8 or 2 pixels a byte and add no row padding: width 33
    // gives 5 or 17 bytes.
    return entry.bColorCount == 2 ? (entry.bWidth + 7u) / 8u : (entry.bWidth + 1u) / 2u;
}

// Palette of the 16- and 8-colour templates: dark grey at 7 and light grey at 8, the reverse of
// the colour table, as the files have always been written.
#define GW_COLOR_HEADER(colors)                                                                    \
    0x00, 0x00, 0x01, 0x00, 0x01, 0x00,                                                            \
    0x20, 0x20, colors, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE8, 0x02, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00, \
    0x28, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00, \
    0x00, 0x00, 0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, \
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                                                \
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x80, 0x00, \
    0x80, 0x00, 0x00, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x80, 0x00, 0x00, 0x80, 0x80, 0x80, 0x00, \
    0xC0, 0xC0, 0xC0, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, \
    0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00

// biHeight is twice the image height because it counts the mask rows as well: 0x40 for 32 rows.
#define GW_MONO_HEADER(height, bytesLo, bytesHi, biHeight, sizeLo, sizeHi)                           \
    0x00, 0x00, 0x01, 0x00, 0x01, 0x00,                                                            \
    0x20, height, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, bytesLo, bytesHi, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00, \
    0x28, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, biHeight, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, \
    0x00, 0x00, 0x00, 0x00, sizeLo, sizeHi, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, \
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                                                \
    0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00

const BYTE Color16Template[126] = {GW_COLOR_HEADER(0x10)};
// Differs from the 16-colour template only in the colour count byte; the palette keeps 16 entries.
const BYTE Color8Template[126] = {GW_COLOR_HEADER(0x08)};
const BYTE Mono32x32Template[70] = {GW_MONO_HEADER(0x20, 0x30, 0x01, 0x40, 0x00, 0x01)};
const BYTE Mono32x16Template[70] = {GW_MONO_HEADER(0x10, 0xB0, 0x00, 0x20, 0x80, 0x00)};

#undef GW_COLOR_HEADER
#undef GW_MONO_HEADER

SaveLayout SaveTemplateFor(BYTE colorCount, BYTE height) {
    switch (colorCount) {
    case 16:
        // 512 bytes of pixels and 128 of mask; with the 104 before them they make the 0x02E8 in
        // the entry.
        return {Color16Template, 640};
    case 8:
        return {Color8Template, 640};
    case 2:
        // Any height but 16 gets the 32-row template. Half of each length is pixels and half is
        // mask.
        return height == 16 ? SaveLayout{Mono32x16Template, 128} : SaveLayout{Mono32x32Template, 256};
    default:
        return {{}, 0};
    }
}
