// One picture to one classic icon file: scaled, mapped to the display's colours, encoded and
// written by core's encoder and writer, in a workspace of the caller's.
#pragma once

#include "icon_workspace.h"
#include "picture_reader.h"

#include <string>
#include <vector>

struct IconKind {
    int colors = 16;  // 16, 8 or 2
    int height = 32;  // 32, or 16 with 2 colours
    bool dither = false;
    bool mask = false; // pixels under half opacity transparent in the AND mask
    bool fit = false;  // proportions kept, centred on white
};

// The classic rendition of an RGBA picture of any size, as an icon file's bytes: averaged to the
// place it takes in the icon (see AreaAverage), each pixel the nearest display colour of `kind`
// (or dithered), packed as a save packs it, in a workspace of the caller's (which it owns from
// then on). Its palette names each index by the colour stored there; a save's template does not.
std::vector<BYTE> classicIconBytes(const Picture& picture, const IconKind& kind, IconWorkspace& workspace);

// Converts `picture` in `workspace` (which it owns from then on: its working bitmap is replaced)
// and writes the icon's bytes, as a save makes them, to the host file `path` through the atomic
// replace every save goes through. True when the file was written; errno says why not.
bool convertPicture(const Picture& picture, const IconKind& kind, IconWorkspace& workspace, const std::string& path);

// Frees what convertPicture left in `workspace`.
void releaseWorkspace(IconWorkspace& workspace);
