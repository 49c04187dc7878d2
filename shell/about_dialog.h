// The About box (template ABOUT): the program's icon, name, version and credits.
#pragma once

#include "windows.h"

BOOL ABOUT(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
