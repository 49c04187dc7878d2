// The icon browser, the program's one main window.
#pragma once

#include "windows.h"

BOOL BLD_VIEWICONSDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
