// The capture stand-in's side that the rest of the Qt layer and the tests see: the frozen screen
// behind a capturing dialog's DC, and the screen picture used where none can be grabbed.
#pragma once

#include "qt_window.h"

#include <QImage>

namespace qtwin {

// While a capture's frozen screen exists, a DC of `dialog` reads and draws it at the dialog's
// client origin, so that blits reach beyond the window; null otherwise.
HDC frozenScreenDC(Window* dialog);

} // namespace qtwin

// The screen that a capture freezes when the platform has none to grab (the offscreen tests): the
// picture, with the program's visible windows drawn over it where they are. A null image ends it.
void setScreenImageForTests(const QImage& screen);
