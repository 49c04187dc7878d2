// The icons inside icon libraries for the converter: a library given as an input stands for every
// group it holds ("LIBRARY:GROUP" for one), and the DOS layer's rendition of groups that have no
// VGA image.
#pragma once

#include "icon_conversion.h"

#include <span>
#include <string>
#include <vector>

// Each input that is an icon library becomes "LIBRARY:GROUP" for each of its groups, in the
// library's order; every other input stays as it is. `within` (one an input, or empty) is
// expanded alike.
std::vector<std::string> expandLibraries(const std::vector<std::string>& inputs, std::vector<std::string>& within);

// The icon's name for an input: "picture.ico" for "picture.png", "LIBRARY-GROUP.ico" for
// "LIBRARY.dll:GROUP.ICO".
std::string iconNameOf(const std::string& input);

// readPicture's, or for "LIBRARY:GROUP" the group's image nearest 32 x 32.
PictureRead readInputPicture(const std::string& input, int iconWidth, int iconHeight, bool fit);

// From start-up on, the DOS layer makes a group without a VGA image the converter's 16-colour
// 32 x 32 rendition of its image nearest that size, its transparency kept in the mask.
void installLibraryRendition();
