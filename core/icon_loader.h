// Reads an icon file into the workspace, describes it in the dialog's caption and shows it.
#pragma once

#include "windows.h"

// 1 when the icon was accepted and drawn into `targetDC` (the preview's DC), 0 after a message.
short LoadIconFile(HWND dialog, HDC targetDC, const char* path);
