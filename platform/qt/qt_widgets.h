// The widgets that show the dialog manager's windows on Qt and report what the user does to
// them; they hold no dialog rules.
#pragma once

#include "window.h"

class QWidget;

namespace qtwin {

QWidget* makeDialogWidget(Window* dialog, QWidget* owner);
QWidget* makeControlWidget(Window* control, QWidget* dialogWidget);

// Brings a control's widget up to date with the dialog manager's state of it.
void syncControl(Window* control);
int listPageRows(Window* list);

// Runs and ends the modal loop of a dialog's widget.
void execDialog(Window* dialog);
void doneDialog(Window* dialog);

} // namespace qtwin
