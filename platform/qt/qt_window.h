// What a window handle is on Qt: a dialog built from a template, or one of its controls, with
// the pixels of the controls that the program draws itself.
#pragma once

#include "dialog_template.h"
#include "gdi_surface.h"
#include "windows.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QDialog;
class QListView;
class QWidget;

struct MenuItem {
    std::string text; // empty for a separator
    UINT id;
    UINT flags;
};

struct Menu {
    std::vector<MenuItem> appended; // what ChangeMenu added after the platform's own entries
};

struct Window {
    QWidget* widget = nullptr;
    Window* dialog = nullptr; // the dialog a control belongs to; a dialog's is itself
    bool isDialog = false;
    int id = 0;
    ControlKind kind = ControlKind::Static;
    DWORD style = 0;
    std::string templateText;
    Surface surface; // the preview's, an owner-drawn face's, a dialog's client pixels
    bool pendingErase = false;

    // A dialog's own.
    DLGPROC procedure = nullptr;
    DialogTemplate source;
    std::vector<std::unique_ptr<Window>> controls; // template order
    std::unique_ptr<Menu> systemMenu;
    bool ended = false;
    int result = 0;
    bool running = false; // inside its modal loop
};

namespace qtwin {

// The Windows 3.0 look: white faces, black text and frames, light grey buttons.
void useWindows30Look(); // once, before the first dialog: not the desktop theme
const QColor& faceColor();
const QFont& dialogFont();
double screenScale();

// A surface as an image and back; COLORREF is 0x00BBGGRR.
QImage imageOf(const Surface& surface);

// Dialog messages, in the order the program's procedures expect them.
BOOL sendMessage(Window* dialog, UINT message, WPARAM wParam, LPARAM lParam);
void sendCommand(Window* control, UINT code);

// Texts cross as UTF-8, the ANSI code page of the stand-in.
QString fromAnsi(const std::string& text);
std::string toAnsi(const QString& text);

// The text of a label with its "&" mnemonic: the text to draw and the letter, 0 for none.
QString withoutMnemonic(const std::string& text, QChar* letter = nullptr, int* position = nullptr);

Window* windowOf(QWidget* widget);
Window* activeDialog();

// Makes the widget of one control of `dialog` from its template.
void createControl(Window* dialog, const ControlTemplate& t, std::unique_ptr<Window>& out);

// List box contents, without any notification (the program fills it).
void listReset(Window* list, const std::vector<std::string>& entries);
std::string listSelection(Window* list, bool* any);
QListView* listView(Window* list);

} // namespace qtwin
