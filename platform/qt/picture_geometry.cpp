// The placement of a picture in an icon.
#include "picture_geometry.h"

#include <algorithm>
#include <cmath>

// Scales by the smaller side ratio so both sides fit: 100 x 50 in 32 x 32 becomes 32 x 16 at (0,
// 8). Clamping keeps a very thin picture at least one pixel wide.
Placement placePicture(int pictureWidth, int pictureHeight, int iconWidth, int iconHeight, bool fit) {
    if (!fit || pictureWidth <= 0 || pictureHeight <= 0)
        return {0, 0, iconWidth, iconHeight};
    double scale = std::min(double(iconWidth) / pictureWidth, double(iconHeight) / pictureHeight);
    int w = std::clamp(int(std::lround(pictureWidth * scale)), 1, iconWidth);
    int h = std::clamp(int(std::lround(pictureHeight * scale)), 1, iconHeight);
    return {(iconWidth - w) / 2, (iconHeight - h) / 2, w, h};
}
