// The one icon being shown: its header records, image data and working bitmap.
#pragma once

#include "icon_format.h"

struct IconWorkspace {
    ICONDIR iconDir;
    ICONDIRENTRY iconEntry;
    BYTE imageBits[kImageBitsSize];
    HBITMAP workingBitmap;
    short hasWorkingBitmap;
};

// There is exactly one, all zero at start.
extern IconWorkspace iconWorkspace;

// Installs the default 32 x 32, 16-colour icon and a new working bitmap when none exists yet.
void EnsureWorkingBitmap(HDC referenceDC);
