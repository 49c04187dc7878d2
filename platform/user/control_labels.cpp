// What a screen reader is told of the window tree beyond each control's own state: which control
// a static text names, which group box holds a control, and which statics only decorate.
#include "dialog_input.h"

#include <algorithm>
#include <climits>

namespace {

// What a label can name: a control the user types into or chooses from, or a static that shows a
// text the program puts there (the current path).
bool nameable(const Window* c) {
    return c->kind == ControlKind::Edit || c->kind == ControlKind::ListBox ||
           (c->kind == ControlKind::Static && c->dialog && [&] {
               for (const ControlTemplate& t : c->dialog->source.controls)
                   if (t.id == c->id && t.kind == ControlKind::Static)
                       return t.text.empty();
               return false;
           }());
}

bool overlaps(int a0, int a1, int b0, int b1) { return a0 < b1 && b0 < a1; }

} // namespace

namespace user {

std::string listingName(const Window* list) {
    if (list->kind != ControlKind::ListBox || list->listedWith < 0)
        return {};
    return (list->listedWith & DDL_EXCLUSIVE) ? "Drives and directories" : "Files";
}

std::string chosenFile(const Window* dialog) {
    for (const auto& c : dialog->controls)
        if (listingName(c.get()) == "Files" && c->selected >= 0 && std::size_t(c->selected) < c->items.size())
            return std::string(c->items[std::size_t(c->selected)]);
    for (const auto& c : dialog->controls)
        if (c->kind == ControlKind::Edit) {
            std::string name = c->text.substr(c->text.find_last_of("\\:") + 1);
            return name.find_first_of("*?") == std::string::npos ? name : std::string();
        }
    return {};
}

bool isDecoration(const Window* control) {
    return control->kind == ControlKind::BlackRect || control->kind == ControlKind::BlackFrame;
}

Window* enclosingGroup(const Window* control) {
    if (!control || control->isDialog || control->kind == ControlKind::GroupBox || !control->dialog)
        return nullptr;
    const RECT& r = control->rect;
    for (const auto& c : control->dialog->controls) {
        const RECT& g = c->rect;
        if (c->kind == ControlKind::GroupBox && g.left <= r.left && g.top <= r.top && r.right <= g.right &&
            r.bottom <= g.bottom)
            return c.get();
    }
    return nullptr;
}

// As a dialog lays its labels out: beside the control on its line, or just above it.
Window* labelledControl(const Window* label) {
    if (!label || label->kind != ControlKind::Static || label->text.empty() || !label->dialog || nameable(label))
        return nullptr;
    const RECT& l = label->rect;
    const int reach = 2 * (l.bottom - l.top); // two lines of the label's height at most
    Window* best = nullptr;
    int bestDistance = INT_MAX;
    for (const auto& c : label->dialog->controls) {
        if (c.get() == label || !nameable(c.get()))
            continue;
        const RECT& r = c->rect;
        int distance = INT_MAX;
        if (overlaps(l.top, l.bottom, r.top, r.bottom) && r.left > l.left)
            distance = std::max(0, r.left - l.right); // on its line, to its right
        else if (overlaps(l.left, l.right, r.left, r.right) && r.top >= l.top + (l.bottom - l.top) / 2)
            distance = std::max(0, r.top - l.bottom); // below it
        if (distance <= reach && distance < bestDistance) {
            best = c.get();
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace user
