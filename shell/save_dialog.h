// Save Icon As (template SAVEICON): a file chooser of its own that saves the shown icon.
#pragma once

#include "windows.h"

BOOL SAVEICON(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
