// Fuzz target: any text as a dialog template. A template that parses ends at its END: whatever
// follows it changes nothing; every control's kind agrees with its class's style; a refusal names
// a line of the text.
#include "dialog_template.h"
#include "fuzz_input.h"

#include <algorithm>
#include <string>

using fuzzing::fail;

namespace {

bool sameControl(const ControlTemplate& a, const ControlTemplate& b) {
    return a.kind == b.kind && a.id == b.id && a.text == b.text && a.style == b.style && a.x == b.x &&
           a.y == b.y && a.width == b.width && a.height == b.height;
}

bool sameTemplate(const DialogTemplate& a, const DialogTemplate& b) {
    return a.name == b.name && a.caption == b.caption && a.style == b.style && a.x == b.x && a.y == b.y &&
           a.width == b.width && a.height == b.height &&
           std::equal(a.controls.begin(), a.controls.end(), b.controls.begin(), b.controls.end(), sameControl);
}

// The low four bits of a static's or a button's style are what make its kind.
bool styleFitsKind(const ControlTemplate& c) {
    DWORD low = c.style & 0xF;
    switch (c.kind) {
    case ControlKind::Edit:
    case ControlKind::ListBox:
        return true;
    case ControlKind::Static:
        return low == SS_LEFT || low == SS_CENTER;
    case ControlKind::Icon:
        return low == SS_ICON;
    case ControlKind::BlackRect:
        return low == SS_BLACKRECT;
    case ControlKind::BlackFrame:
        return low == SS_BLACKFRAME;
    case ControlKind::PushButton:
        return low == BS_PUSHBUTTON;
    case ControlKind::DefPushButton:
        return low == BS_DEFPUSHBUTTON;
    case ControlKind::OwnerDrawButton:
        return low == BS_OWNERDRAW;
    case ControlKind::RadioButton:
        return low == BS_AUTORADIOBUTTON;
    case ControlKind::GroupBox:
        return low == BS_GROUPBOX;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The template, then (after a NUL) what is appended to it.
    std::vector<std::string> parts = fuzzing::pieces(data, size, 2);
    const std::string& text = parts[0];
    std::string error;
    std::optional<DialogTemplate> parsed = parseDialogTemplate(text, &error);
    if (!parsed) {
        long lines = long(std::count(text.begin(), text.end(), '\n')) + 1;
        long line = error.rfind("line ", 0) == 0 ? std::atol(error.c_str() + 5) : -1;
        if (line < 1 || line > lines)
            fail("refusal \"" + error + "\" names no line of a " + std::to_string(lines) + "-line text");
        return 0;
    }
    for (const ControlTemplate& c : parsed->controls) {
        (void)dialogUnitsToPixelsX(c.x, 2.0);
        (void)dialogUnitsToPixelsY(c.height, 2.0);
        if (!styleFitsKind(c))
            fail("control " + std::to_string(c.id) + ": kind and style disagree");
    }
    std::optional<DialogTemplate> extended = parseDialogTemplate(text + "\n" + parts[1]);
    if (!extended || !sameTemplate(*parsed, *extended))
        fail("text after END changed the template");
    return 0;
}
