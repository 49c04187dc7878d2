// The Setup dialog (template TESTER): the editor's name and whether it is given the file.
#pragma once

#include "windows.h"

BOOL SETUP(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
