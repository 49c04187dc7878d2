// The single-image Windows 3.0 icon layout as Glyphwell reads and writes it: header records,
// the header checks, where the XOR bits start, and the four templates written in front of them.
#pragma once

#include "windows.h"

#include <cstddef>
#include <span>

struct ICONDIR {
    WORD idReserved;
    WORD idType;
    WORD idCount;
};

struct ICONDIRENTRY {
    BYTE bWidth;
    BYTE bHeight;
    BYTE bColorCount;
    BYTE bReserved;
    WORD wPlanes;
    WORD wBitCount;
    DWORD dwBytesInRes;
    DWORD dwImageOffset;
};

constexpr std::size_t kIconDirSize = 6;
constexpr std::size_t kIconEntrySize = 16;
constexpr std::size_t kImageBitsSize = 2048;

// Field by field, little-endian: the records are never copied over raw bytes.
ICONDIR DecodeIconDir(std::span<const BYTE, kIconDirSize> bytes);
void EncodeIconDir(const ICONDIR& dir, std::span<BYTE, kIconDirSize> bytes);
ICONDIRENTRY DecodeIconEntry(std::span<const BYTE, kIconEntrySize> bytes);
void EncodeIconEntry(const ICONDIRENTRY& entry, std::span<BYTE, kIconEntrySize> bytes);

// The header checks, in the order the loader applies them.
bool CheckIconType(const ICONDIR& dir);          // idType is 1
bool CheckImageSize(const ICONDIRENTRY& entry);  // dwBytesInRes below 2048

// 48 bytes into the image data for 2 colours (header and 2 palette entries), 104 for any other count.
std::size_t XorBitsOffset(BYTE colorCount);

// Bytes of one row of XOR bits: 1 bit a pixel for 2 colours, 4 bits otherwise, rounded up.
std::size_t XorRowBytes(const ICONDIRENTRY& entry);

extern const BYTE Mono32x16Template[70];
extern const BYTE Mono32x32Template[70];
extern const BYTE Color16Template[126];
extern const BYTE Color8Template[126];

struct SaveLayout {
    std::span<const BYTE> header; // empty: nothing is written
    std::size_t bitsLength;       // bytes written from the XOR bits position
};

// The template for a colour count and height, and how many bits bytes follow it.
SaveLayout SaveTemplateFor(BYTE colorCount, BYTE height);
