// What the dialog manager's own files share: the open dialogs, where a window is on the screen,
// and the end of a capture whose window goes away.
#pragma once

#include "window.h"

namespace user {

bool isOpen(const Window* window);   // a dialog, or a control of one, not yet destroyed
Window* innermostDialog();           // the dialog opened last and still open
POINT screenOrigin(Window* window);  // its client area's top left on the screen
void releaseCaptureOf(Window* dialog); // the dialog goes away: a capture by it or its controls ends
// While a capture's frozen screen exists, a DC of the capturing window reads and draws it at the
// window's client origin, so that blits reach beyond the window; null otherwise.
HDC frozenScreenDC(Window* window);

} // namespace user
