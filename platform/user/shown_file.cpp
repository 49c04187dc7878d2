// Showing the command line's file through the dialog manager's own input, so the dialog
// procedure sees exactly the messages that the user's typing and click give it.
#include "shown_file.h"

#include "dialog_input.h"
#include "windows.h"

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

// The mask part of `text`: what follows its last "\\" or ":".
std::string lastPart(const std::string& text) {
    std::size_t cut = text.find_last_of("\\:");
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

std::string extensionMask(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? "*." : "*" + name.substr(dot);
}

// Types `text` into `edit` and gives Enter's command, as the user would; at once, since what
// follows reads the lists it fills.
void typeAndEnter(Window* edit, const std::string& text) {
    if (editChanged(edit, text, 0, int(text.size()))) {
        focusChanged(edit); // the keys go to the edit
        enterNow(edit->dialog);
    }
}

Window* editOf(const Window* dialog) {
    for (const auto& control : dialog->controls)
        if (control->kind == ControlKind::Edit)
            return control.get();
    return nullptr;
}

bool click(Window* list, int row) {
    mouse(list, Mouse::Down, 0, 0, row);
    mouse(list, Mouse::Up, 0, 0, row);
    return true;
}

} // namespace

bool listsFiles(const Window* dialog) {
    if (!dialog || dialog->ended || !editOf(dialog))
        return false;
    for (const auto& control : dialog->controls)
        if (control->kind == ControlKind::ListBox && control->listedWith >= 0)
            return true;
    return false;
}

bool openDroppedPath(Window* dialog, const std::string& hostPath, bool isFolder) {
    Window* edit = listsFiles(dialog) ? editOf(dialog) : nullptr;
    if (!edit || hostPath.empty() || hostPath[0] != '/')
        return false;
    // Drive C: is the host's root.
    std::string folder = isFolder ? hostPath : hostPath.substr(0, hostPath.rfind('/'));
    std::string name = isFolder ? "" : hostPath.substr(hostPath.rfind('/') + 1);
    std::string dosFolder = "C:" + (folder.empty() ? std::string("/") : folder);
    for (char& c : dosFolder)
        c = c == '/' ? '\\' : c;
    std::string mask = lastPart(edit->text);
    if (isFolder)
        mask = mask.find_first_of("*?") != std::string::npos ? mask : "*.ic?";
    else
        mask = extensionMask(name);
    // The folder becomes the drive's current one, as a double click on it would make it; the
    // mask typed names only the drive, so it fits the edit however long the folder's path is.
    if (dos::chdir(dosFolder.c_str()) != 0)
        return false;
    typeAndEnter(edit, "C:" + mask);
    if (isFolder || dialog->ended)
        return !dialog->ended;
    int row = -1;
    Window* list = listHolding(dialog, name, row);
    return list && click(list, row);
}

bool showFileAsClicked(Window* dialog, const std::string& name) {
    if (!dialog || dialog->ended || name.empty())
        return false;
    int row = -1;
    Window* list = listHolding(dialog, name, row);
    Window* edit = dialog->focus;
    if (!list && edit && edit->kind == ControlKind::Edit) {
        typeAndEnter(edit, extensionMask(name));
        list = listHolding(dialog, name, row);
    }
    return list && !dialog->ended && click(list, row);
}

} // namespace user
