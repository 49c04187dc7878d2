// Runs a dialog of the program modally under Qt's offscreen platform and drives it through real
// key presses and clicks on its widgets; message boxes are recorded and answered.
#pragma once

#include "qt_backend.h"
#include "qt_look.h"

#include <QListView>
#include <QString>

#include <functional>
#include <string>
#include <vector>

struct SeenMessageBox {
    std::string title;
    std::string text;
    int icon; // its MB_ICON* style, 0 for none
};

// Every message box shown while it lives is recorded and answered with Enter (or, where it asks
// yes or no, `key`).
class MessageBoxAnswerer {
public:
    explicit MessageBoxAnswerer(int key = Qt::Key_Return);
    ~MessageBoxAnswerer();
    std::vector<SeenMessageBox> seen;

private:
    struct Impl;
    Impl* impl;
};

// Runs `templateName` with `procedure` and calls `script` with the dialog once it is up; returns
// DialogBox's result. A script that leaves the dialog open fails the test and ends it.
int runDialog(const char* templateName, DLGPROC procedure, const std::function<void(HWND)>& script,
              HWND owner = nullptr);

namespace drive {

QWidget* widget(HWND dialog, int id);
QListView* list(HWND dialog, int id);
void typeInto(HWND dialog, int id, const QString& text); // selects all with Ctrl+A, then types
void key(HWND dialog, int id, int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void clickEntry(HWND dialog, int listId, const QString& entry);
void doubleClickEntry(HWND dialog, int listId, const QString& entry);
void click(HWND dialog, int id);
std::vector<std::string> entries(HWND dialog, int listId);
std::string text(HWND dialog, int id);
// What the control shows on the screen, pixel by pixel (0x00BBGGRR).
COLORREF shownPixel(HWND dialog, int id, int x, int y);
// Waits, processing events, until `condition` holds or `ms` pass.
bool waitFor(const std::function<bool()>& condition, int ms = 2000);

} // namespace drive
