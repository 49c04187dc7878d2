// What a window handle is: a dialog built from a template, or one of its controls, with all the
// state the dialog manager keeps of it. The toolkit's own window hangs off `native`.
#pragma once

#include "dialog_template.h"
#include "gdi_surface.h"
#include "list_items.h"
#include "windows.h"

#include <memory>
#include <string>
#include <vector>

struct NativeWindow; // the backend's; opaque to the dialog manager

struct MenuItem {
    std::string text; // empty for a separator
    UINT id;
    UINT flags;
    bool enabled = true;
};

struct Menu {
    std::vector<MenuItem> appended; // what ChangeMenu added after the platform's own entries
};

struct Window {
    NativeWindow* native = nullptr;
    Window* dialog = nullptr; // the dialog a control belongs to; a dialog's is itself
    bool isDialog = false;
    int id = 0;
    ControlKind kind = ControlKind::Static;
    DWORD style = 0;
    std::string text; // a dialog's caption, a control's label, an edit's contents
    RECT rect{};      // pixels: a control's in its dialog's client area, a dialog's client area on the screen
    Surface surface;  // the preview's, an owner-drawn face's, a dialog's client pixels
    bool pendingErase = false;

    // Buttons.
    bool checked = false;         // a radio button
    bool pressed = false;         // held down by the mouse or the space bar
    bool tracking = false;        // the mouse went down on it and has not come up
    bool selectionPainted = false; // the last WM_DRAWITEM was for the pressed state

    // An edit's selection, in bytes of `text`.
    int selectionStart = 0, selectionEnd = 0;

    // A list box: its strings in the order shown, and the selected one (-1 for none).
    ListItems items;
    int selected = -1;
    unsigned itemsVersion = 0; // counts refills, so a backend knows when to show new strings
    long listedWith = -1;      // the DlgDirList flags that last filled it, -1 for none

    // A dialog's own.
    DLGPROC procedure = nullptr;
    DialogTemplate source;
    std::vector<std::unique_ptr<Window>> controls; // template order
    Window* focus = nullptr;
    std::unique_ptr<Menu> systemMenu;
    std::string shownFile; // the file whose icon the caption describes, as the user chose it
    bool ended = false;
    int result = 0;
    bool running = false; // inside its modal loop

    int width() const { return rect.right - rect.left; }
    int height() const { return rect.bottom - rect.top; }
};
