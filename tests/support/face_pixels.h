// A button face resource against the pixels a screen or a widget shows of it: which differ, and
// whether those that do are only the dotted focus mark the stand-in draws inside the face.
#pragma once

#include "gdi_surface.h"
#include "windows.h"

#include <QImage>
#include <QRect>

struct FacePixels {
    QRect mark;         // the outline the focus mark's pixels lie on; empty for none
    int markPixels = 0; // black pixels on that outline, well inside the face
    int stray = 0;      // every other differing pixel; -1 when the face is missing or does not fit
};

// The face `name` against `shown` at `at`.
inline FacePixels facePixels(const QImage& shown, QPoint at, const char* name) {
    HBITMAP face = LoadBitmap(nullptr, name);
    const Surface* s = SurfaceOf(face);
    FacePixels out;
    if (!s || !shown.rect().contains(QRect(at, QSize(s->width, s->height)))) {
        out.stray = -1;
        DeleteObject(face);
        return out;
    }
    auto faceRgb = [&](int x, int y) {
        COLORREF c = s->at(x, y);
        return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int(c >> 16));
    };
    auto differs = [&](int x, int y) { return shown.pixel(at.x() + x, at.y() + y) != faceRgb(x, y); };
    QRect area;
    for (int y = 0; y < s->height; ++y)
        for (int x = 0; x < s->width; ++x)
            if (differs(x, y))
                area |= QRect(x, y, 1, 1);
    // Inside the bevel: three pixels at the top and left, four at the right and bottom.
    const bool inside = area.left() >= 3 && area.top() >= 3 && area.right() < s->width - 4 && area.bottom() < s->height - 4;
    for (int y = area.top(); !area.isEmpty() && y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!differs(x, y))
                continue;
            bool onOutline = x == area.left() || x == area.right() || y == area.top() || y == area.bottom();
            if (inside && onOutline && shown.pixel(at.x() + x, at.y() + y) == qRgb(0, 0, 0))
                ++out.markPixels;
            else
                ++out.stray;
        }
    if (out.markPixels)
        out.mark = area;
    DeleteObject(face);
    return out;
}
