// One picture to one classic icon file: scaled, mapped to the display's colours, encoded and
// written by core's encoder and writer, in a workspace of the caller's.
#pragma once

#include "icon_workspace.h"
#include "picture_reader.h"

#include <string>

struct IconKind {
    int colors = 16;  // 16, 8 or 2
    int height = 32;  // 32, or 16 with 2 colours
    bool dither = false;
    bool mask = false; // pixels under half opacity transparent in the AND mask
    bool fit = false;  // proportions kept, centred on white
};

// Converts `picture` in `workspace` (which it owns from then on: its working bitmap is replaced)
// and writes the icon's bytes, as a save makes them, to the host file `path` through the atomic
// replace every save goes through. True when the file was written; errno says why not.
bool convertPicture(const Picture& picture, const IconKind& kind, IconWorkspace& workspace, const std::string& path);

// Frees what convertPicture left in `workspace`.
void releaseWorkspace(IconWorkspace& workspace);
