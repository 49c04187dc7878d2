// The fixed sixteen colours every icon is drawn and encoded with, and the pixel codec.
#pragma once

#include "icon_format.h"

#include <span>

extern COLORREF ColorTable[16];

void FillColorTable();

// Exact match, first wins; any other colour is 0 (black).
WORD ColorToIndex(COLORREF color);

// An 8-colour pixel value to its table index: 0 and 8 are black, 1-7 are the bright 9-15.
BYTE EightColorRemap(BYTE value);

// Packs the pixels of the bitmap selected into `memoryDC` into XOR bits, bottom row first, after
// clearing 800 bytes from the XOR bits position. Stops at the end of the buffer.
void PackXorBits(HDC memoryDC, const ICONDIRENTRY& entry, std::span<BYTE, kImageBitsSize> imageBits);

// Encodes `bitmap` (the working bitmap) into `imageBits` by the entry's colour count. Always 1.
short CaptureWorkingBitmap(HDC referenceDC, HBITMAP bitmap, const ICONDIRENTRY& entry,
                           std::span<BYTE, kImageBitsSize> imageBits);
