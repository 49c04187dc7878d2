// What the icon and cursor handles point to, and the readers of the .bmp, .ico and .cur files
// behind LoadBitmap, LoadIcon and LoadCursor.
#pragma once

#include "gdi_surface.h"

#include <memory>
#include <span>
#include <vector>

struct IconResource {
    Surface image;                 // the icon's colours, top row first
    std::vector<bool> transparent; // its AND mask, top row first: the screen shows through
};

struct CursorResource {
    int width = 0, height = 0;
    int hotX = 0, hotY = 0;
    std::vector<bool> andMask, xorMask; // top row first; the screen becomes (screen AND a) XOR x
    bool stockArrow = false;            // the platform's arrow (IDC_ARROW): no masks, the window system draws it
};

// A new bitmap holding a 1-, 4- or 8-bit uncompressed BMP file's colours; null for anything else,
// a short or damaged file included. Freed by the caller with DeleteObject.
HBITMAP bitmapFromBmp(std::span<const BYTE> bytes);

// The first image of an .ico file (1, 4 or 8 bits a pixel); null when the file is not one.
std::unique_ptr<IconResource> iconFromIco(std::span<const BYTE> bytes);

// The first image of a monochrome .cur file; null when the file is not one.
std::unique_ptr<CursorResource> cursorFromCur(std::span<const BYTE> bytes);
