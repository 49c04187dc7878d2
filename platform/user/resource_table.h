// The program's resources, built into it from resources/: button faces, icon, cursor and dialog
// templates, found by type and name as LoadBitmap, LoadIcon, LoadCursor and DialogBox ask for them.
#pragma once

#include "windows.h"

#include <cstddef>
#include <span>

struct ResourceEntry {
    const char* name;  // upper case, without extension: "EDITUP"
    const char* type;  // "BITMAP", "ICON", "CURSOR" or "DIALOG"
    const BYTE* bytes; // the file's bytes, then a zero not counted in size
    std::size_t size;
};

// Generated from the resource files by cmake/embed_resources.cmake.
extern const ResourceEntry resourceTable[];
extern const std::size_t resourceCount;

// The bytes of the resource of `type` called `name`, the name matched without regard to case;
// empty when there is none.
std::span<const BYTE> findResource(const char* type, const char* name);
