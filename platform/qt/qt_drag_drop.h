// Drag and drop on the dialogs' widgets: what a drop does, and the drag of a dialog's picture.
#pragma once

#include "window.h"

class QDropEvent;
class QMimeData;
class QWidget;

namespace qtwin {

// Whether `dialog` takes what another program's drag offers.
bool takesDrop(Window* dialog, const QMimeData* data);
// Answers Copy, whatever the source proposes: a drop is only read, so the source keeps its own.
// False (and nothing answered) when the source does not offer Copy.
bool acceptAsCopy(QDropEvent* event);
// Takes the drop; what it does follows once the drag has ended, as the user's own input would.
void drop(QWidget* dialogWidget, Window* dialog, const QMimeData* data);

// Whether a press on `control` may start a drag of its dialog's picture.
bool dragsPicture(const Window* control);
// Drags the picture out, as PNG and as a PNG file; returns when the drop is done.
void dragPicture(QWidget* source, Window* control);

} // namespace qtwin
