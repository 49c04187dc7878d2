// Writes the shown icon to a file behind the template for its colour count and height.
#pragma once

#include "icon_format.h"

// 1 when the file was written completely; 0 after "Error Opening Saving File.", with any previous
// file left as it was. A colour count other than 2, 8 or 16 writes nothing and gives 0.
short SaveIconFile(HWND owner, const char* path, const ICONDIRENTRY& entry);
