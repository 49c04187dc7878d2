// Copy of the shown icon to the clipboard, and paste of the clipboard's picture into it.
#pragma once

#include "icon_format.h"

#include <span>

// Puts a copy of the working bitmap on the clipboard as CF_BITMAP.
void CopyIconToClipboard(HWND dialog, const ICONDIRENTRY& entry);
// Scales the clipboard's CF_BITMAP to the entry's size and makes it the icon, in table colours.
void PasteIconFromClipboard(HWND dialog, const ICONDIRENTRY& entry, std::span<BYTE, kImageBitsSize> imageBits);
