// Writes the shown icon to a file behind the template for its colour count and height.
#pragma once

#include "icon_format.h"
#include "icon_workspace.h"

#include <vector>

// The file a save writes for `entry`: its template, then the image bits of `workspace` from the
// XOR bits position. Empty for a colour count without a template.
std::vector<BYTE> IconFileBytes(const ICONDIRENTRY& entry, const IconWorkspace& workspace);

// Writes the template for `entry` and the image bits of `workspace` from the XOR bits position to
// `path` through the atomic save; says nothing. True when the file was written completely; any
// previous file is otherwise left as it was.
bool WriteIconBits(const char* path, const ICONDIRENTRY& entry, const IconWorkspace& workspace);

// 1 when the file was written completely; 0 after "Error Opening Saving File.", with any previous
// file left as it was. A colour count other than 2, 8 or 16 writes nothing and gives 0.
short SaveIconFile(HWND owner, const char* path, const ICONDIRENTRY& entry);
