// Showing the command line's file through the dialog manager's own input, so the dialog
// procedure sees exactly the messages that the user's typing and click give it.
#include "shown_file.h"

#include "dialog_input.h"

namespace user {
namespace {

// The list that holds `name` as an entry, and its row; a directory or drive entry is bracketed,
// so only a file's entry is the bare name.
Window* listHolding(Window* dialog, const std::string& name, int& row) {
    for (const auto& control : dialog->controls) {
        if (control->kind != ControlKind::ListBox)
            continue;
        for (std::size_t i = 0; i < control->items.size(); ++i)
            if (control->items[i] == name) {
                row = int(i);
                return control.get();
            }
    }
    return nullptr;
}

} // namespace

bool showFileAsClicked(Window* dialog, const std::string& name) {
    if (!dialog || dialog->ended || name.empty())
        return false;
    int row = -1;
    Window* list = listHolding(dialog, name, row);
    Window* edit = dialog->focus;
    if (!list && edit && edit->kind == ControlKind::Edit) {
        std::size_t dot = name.rfind('.');
        std::string mask = dot == std::string::npos || dot == 0 ? "*." : "*" + name.substr(dot);
        if (editChanged(edit, mask, 0, int(mask.size())))
            keyDown(edit, KeyPress{Key::Enter, 0, 0});
        list = listHolding(dialog, name, row);
    }
    if (!list || dialog->ended)
        return false;
    mouse(list, Mouse::Down, 0, 0, row);
    mouse(list, Mouse::Up, 0, 0, row);
    return true;
}

} // namespace user
