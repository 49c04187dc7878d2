// Reads an icon file into the workspace, describes it in the dialog's caption and shows it.
#pragma once

#include "windows.h"

#include <span>

// 1 when the icon was accepted and drawn into `targetDC` (the preview's DC), 0 after a message.
short LoadIconFile(HWND dialog, HDC targetDC, const char* path);

// The same for a file's bytes already read: what LoadIconFile does after its one read. Bytes the
// file lacks (a short file, an image past its end) leave the workspace's as they were.
short LoadIconBytes(HWND dialog, HDC targetDC, std::span<const BYTE> file);
