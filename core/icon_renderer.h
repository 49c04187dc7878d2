// Turns the XOR bits of the shown icon into a new working bitmap and copies it to a DC.
#pragma once

#include "icon_format.h"

#include <span>

// `xorBits` runs from the XOR bits position to the end of the image bits buffer; bytes an entry
// asks for beyond it read as zero. Always 1.
short RenderIconBits(HDC targetDC, int x, int y, std::span<const BYTE> xorBits, const ICONDIRENTRY& entry);
