// Pictures that go by drag and drop: the dialog's own Paste and Copy carry them, each with the drag
// in the clipboard's place, so that a drop pastes exactly as Paste does and a drag gives exactly
// what Copy would, while the desktop's clipboard keeps what it holds.
#pragma once

#include "window.h"

#include <string>

namespace user {

// Where the program takes pictures: the dialog by its template's name, its Paste and Copy
// buttons, and the control that a drag of its picture starts from.
struct PictureDrops {
    std::string dialogTemplate;
    int pasteButton = 0;
    int copyButton = 0;
    int source = 0;
};

// Set by the program before its dialogs run; none until then.
void acceptPictureDrops(const PictureDrops& where);

// Whether a picture dropped on `dialog` is pasted into it.
bool takesPictures(const Window* dialog);
// Presses `dialog`'s Paste with `picture` in the clipboard's place, and frees the picture. False
// when the dialog takes no pictures, or the clipboard is open.
bool pasteDroppedPicture(Window* dialog, HBITMAP picture);

// Whether a drag of the dialog's picture starts on `control`.
bool isPictureSource(const Window* control);
// What the dialog's Copy would put on the clipboard, made with the drag in the clipboard's place;
// the caller frees it. Null when `control` is no source, or Copy gave nothing.
HBITMAP pictureForDrag(Window* control);

} // namespace user
