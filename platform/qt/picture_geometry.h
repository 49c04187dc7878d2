// Where a picture goes in an icon: stretched over all of it, as Paste does, or fitted.
#pragma once

struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
};

// With `fit` the picture keeps its proportions, as large as the icon holds, centred; otherwise it
// covers the whole icon.
Placement placePicture(int pictureWidth, int pictureHeight, int iconWidth, int iconHeight, bool fit);
