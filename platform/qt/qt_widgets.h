// The widgets that show the dialog manager's windows on Qt and report what the user does to
// them; they hold no dialog rules.
#pragma once

#include "dialog_input.h"
#include "window.h"

class QKeyEvent;
class QString;
class QWidget;

namespace qtwin {

QWidget* makeDialogWidget(Window* dialog, QWidget* owner);
QWidget* makeControlWidget(Window* control, QWidget* dialogWidget);

// Brings a control's widget up to date with the dialog manager's state of it.
void syncControl(Window* control);
int listPageRows(Window* list);

// A static's text as its label widget holds it.
QString accessibleLabel(const std::string& text);

// The one translation of Qt's keys into the dialog manager's.
user::KeyPress translateKey(const QKeyEvent* e);

// Runs and ends the modal loop of a dialog's widget.
void execDialog(Window* dialog);
void doneDialog(Window* dialog);

} // namespace qtwin
