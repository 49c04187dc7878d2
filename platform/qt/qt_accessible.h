// Accessibility: what a screen reader learns of the dialog manager's windows, through Qt's
// accessibility interfaces, which Qt hands to the desktop's bus (AT-SPI). Every role, name, state
// and action is read from the window tree; the backend only translates.
#pragma once

#include "window.h"

class QAbstractItemView;
class QString;
class QWidget;

namespace qtwin {

class MessageBoxDialog;

// Once, after the QApplication is made.
void installAccessibility();
// A widget now shows a window of the dialog manager: an interface Qt made for it earlier (while
// it was being built) is dropped, so that the next one is made from the window.
void renewAccessible(QWidget* widget);
// Ties each static text to the control it names; before the dialog shows.
void tieLabels(Window* dialog);
// The program changed a window's text, or its checked or pressed state.
void accessibleTextChanged(Window* window);
void accessibleStateChanged(Window* window);
// The caret entry of a list that has the focus has it too: after the list's own focus is told,
// and when the caret moves.
void accessibleFocusOnEntry(QAbstractItemView* list);
// Says what the user's input did, as a notification of the dialog that a screen reader reads
// when it shows; nothing shows on the screen.
void accessibleAnnounce(Window* dialog, const QString& text);
// A message box became active: its OK has the focus.
void accessibleFocusOnOk(MessageBoxDialog* box);

} // namespace qtwin
