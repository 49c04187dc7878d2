// The dialog manager: dialogs from templates as nested modal loops, the keyboard (Enter, Escape,
// Tab, mnemonics, lists, buttons), the mouse on controls, radio groups, the system menu, and the
// order in which a dialog and its owner-drawn buttons are painted.
#include "dialog_input.h"
#include "dialog_manager.h"

#include "resource_objects.h"
#include "resource_table.h"
#include "results.h"
#include "window_backend.h"

#include <algorithm>
#include <cctype>

namespace {

// Builds dialogs from parsed templates and turns keys and mouse events into messages for the
// dialog procedure. Input enters through keyDown, keyUp and mouse, changes the state kept in
// Window (focus, pressed, tracking, selected, checked), and reaches the procedure through
// sendMessage, mostly as WM_COMMAND. DialogBox creates the dialog, sends WM_INITDIALOG, runs the
// backend's modal loop and destroys the dialog; EndDialog marks it ended and leaves the object
// alive until then. Since a procedure may end its dialog during a message, code that sends again
// checks `ended` first. A backend must be set before the rest is used.
constexpr UINT SC_MOVE = 0xF010;
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_RESTORE = 0xF120;
constexpr UINT kFocusState = 0x10; // ODS_FOCUS
constexpr COLORREF kWhite = 0x00FFFFFF;
constexpr COLORREF kButtonFace = 0x00C0C0C0;

// Not owned here. windowBackend() dereferences it unchecked, so setWindowBackend must come before
// the first dialog, message box or beep.
WindowBackend* currentBackend = nullptr;
// Raw pointers: createDialog adds a dialog once its controls exist, and destroyDialog takes it out
// before deleting it. isOpen relies on this to tell whether a remembered pointer still names a
// window.
std::vector<Window*> openDialogs; // innermost last

bool isButton(const Window* w) {
    return w->kind == ControlKind::PushButton || w->kind == ControlKind::DefPushButton ||
           w->kind == ControlKind::OwnerDrawButton || w->kind == ControlKind::RadioButton;
}

bool takesFocus(const Window* w) { return isButton(w) || w->kind == ControlKind::Edit || w->kind == ControlKind::ListBox; }

// Sends WM_COMMAND with the control's id in wParam and the notification code in the high word of
// lParam; the low word stays 0. An ended dialog gets nothing, so callers may end with this without
// checking again.
void command(Window* control, UINT code) {
    if (control && control->dialog && !control->dialog->ended)
        user::sendMessage(control->dialog, WM_COMMAND, WPARAM(control->id), MAKELONG(0, WORD(code)));
}

// The item sits on the stack and its DC is released on return, so the procedure must finish
// drawing within the message. The state comes from `pressed` and `focus`, which the caller must
// have set beforehand.
void drawItem(Window* button, UINT action) {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = UINT(button->id);
    item.itemAction = action;
    item.itemState = (button->pressed ? ODS_SELECTED : 0) | (button->dialog->focus == button ? kFocusState : 0);
    item.hwndItem = button;
    item.hDC = CreateSurfaceDC(&button->surface, 0, 0);
    item.rcItem = RECT{0, 0, button->width(), button->height()};
    user::sendMessage(button->dialog, WM_DRAWITEM, WPARAM(button->id), LPARAM(&item));
    ReleaseSurfaceDC(item.hDC);
}

// An owner-drawn button paints each change of its pressed state (ODA_SELECT) at once.
void setPressed(Window* button, bool pressed) {
    if (button->pressed == pressed)
        return;
    // Stored before drawItem, which reads it for ODS_SELECTED; drawn the other way round, the
    // button would show its old face.
    button->pressed = pressed;
    if (button->kind == ControlKind::OwnerDrawButton) {
        if (button->dialog->ended)
            return;
        drawItem(button, ODA_SELECT);
        // Set before the repaint so that paint() shows the face just drawn instead of sending a
        // second WM_DRAWITEM with ODA_DRAWENTIRE. paint() clears it again, so it spares a single
        // repaint.
        button->selectionPainted = true;
        windowBackend().repaintNow(button);
    } else {
        windowBackend().stateChanged(button);
    }
}

void setFocusTo(Window* control, bool byTab) {
    Window* dialog = control->dialog;
    Window* previous = dialog->focus;
    // Recorded before the backend is told: if the native focus change comes back through
    // focusChanged, that finds the focus already in place and does nothing.
    dialog->focus = control;
    windowBackend().focus(control, byTab);
    for (Window* w : {previous, control})
        if (w && w != dialog && isButton(w))
            windowBackend().stateChanged(w);
}

// The radio buttons of `radio`'s group: from the one that starts it (WS_GROUP) to the next start.
std::vector<Window*> radioGroup(Window* radio) {
    // `radio` must be one of its dialog's controls, for the search result is used unchecked. With
    // radio buttons A (WS_GROUP), B, C and D (WS_GROUP), starting from C walks back to A and then
    // collects A, B and C, stopping at D. A control of another kind ends the group too.
    auto& cs = radio->dialog->controls;
    auto self = std::find_if(cs.begin(), cs.end(), [&](const auto& c) { return c.get() == radio; });
    auto first = self;
    while (first != cs.begin() && !((*first)->style & WS_GROUP) && (*(first - 1))->kind == ControlKind::RadioButton)
        --first;
    std::vector<Window*> group;
    for (auto it = first; it != cs.end() && (*it)->kind == ControlKind::RadioButton; ++it) {
        if (it != first && ((*it)->style & WS_GROUP))
            break;
        group.push_back(it->get());
    }
    return group;
}

// An automatic radio button checks itself and clears the others of its group.
void checkInGroup(Window* radio) {
    for (Window* r : radioGroup(radio))
        if (r->checked != (r == radio)) {
            // Reached just for buttons whose state differs, so choosing the button that is already
            // checked redraws nothing.
            r->checked = r == radio;
            windowBackend().stateChanged(r);
        }
}

// The common end of mouse, Space, mnemonic, arrow and screen reader presses. A radio group is
// settled before the command goes out, so the procedure finds the new choice already checked.
void click(Window* control) {
    user::nameCommand(user::labelText(control->text));
    if (control->kind == ControlKind::RadioButton)
        checkInGroup(control);
    command(control, 0);
}

// A mnemonic clicks its button, or hands the focus from its label to the next control that takes it.
bool mnemonic(Window* dialog, char letter) {
    // Controls are tried in template order and the first match wins. `letter` must be lower case,
    // as labelText gives its mnemonics. Edits and lists are passed over, since the text of an edit
    // is what the user typed and not a label.
    auto& cs = dialog->controls;
    for (std::size_t i = 0; i < cs.size(); ++i) {
        char own = 0;
        user::labelText(cs[i]->text, &own);
        if (!own || own != letter || cs[i]->kind == ControlKind::Edit || cs[i]->kind == ControlKind::ListBox)
            continue;
        if (isButton(cs[i].get())) {
            setFocusTo(cs[i].get(), false);
            click(cs[i].get());
            return true;
        }
        // The match is a label or a group box, which can't take the focus itself. With no tab stop
        // after it the key counts as not taken.
        for (std::size_t j = i + 1; j < cs.size(); ++j)
            if (user::isTabStop(cs[j].get())) {
                setFocusTo(cs[j].get(), true);
                return true;
            }
        return false;
    }
    return false;
}

void moveFocus(Window* dialog, int step) {
    std::vector<Window*> stops;
    for (const auto& c : dialog->controls)
        if (user::isTabStop(c.get()))
            stops.push_back(c.get());
    if (stops.empty())
        return;
    auto at = std::find(stops.begin(), stops.end(), dialog->focus);
    std::ptrdiff_t n = std::ptrdiff_t(stops.size());
    // A focus that is no tab stop starts just outside the list: Tab from -1 lands on 0, Shift+Tab
    // from 0 lands on the last stop. Adding n keeps the remainder from going negative: with 3
    // stops, from 0 by -1, (-1 % 3 + 3) % 3 gives 2.
    std::ptrdiff_t i = at == stops.end() ? (step > 0 ? -1 : 0) : at - stops.begin();
    setFocusTo(stops[std::size_t(((i + step) % n + n) % n)], true);
}

// Enter: the focused push button, else the default push button, else IDOK.
int enterCommand(Window* dialog) {
    // Owner-drawn and radio buttons don't answer Enter themselves, even with the focus; the
    // default button's id is used then.
    Window* f = dialog->focus;
    if (f && (f->kind == ControlKind::PushButton || f->kind == ControlKind::DefPushButton))
        return f->id;
    for (const auto& c : dialog->controls)
        if (c->kind == ControlKind::DefPushButton)
            return c->id;
    return 1;
}

void sysCommand(Window* dialog, UINT id) {
    if (dialog->ended)
        return;
    // The procedure hears of the choice first, which is how entries appended by the program reach
    // it; their ids normally match no case below. It may end the dialog here, hence the second
    // check before Close sends IDCANCEL.
    user::sendMessage(dialog, WM_SYSCOMMAND, id, 0);
    // The low four bits of a system command are reserved by Windows, so they are masked off before
    // comparing.
    switch (id & 0xFFF0) {
    case SC_CLOSE:
        // As the dialog manager does: Close is the Cancel command.
        if (!dialog->ended)
            user::sendMessage(dialog, WM_COMMAND, IDCANCEL, MAKELONG(0, 0));
        break;
    case SC_MINIMIZE:
        windowBackend().minimize(dialog);
        break;
    case SC_RESTORE:
        windowBackend().show(dialog, SW_RESTORE);
        break;
    case SC_MOVE:
        windowBackend().startMove(dialog);
        break;
    default:
        break;
    }
}

// The platform's entries, then what the program appended.
void openSystemMenu(Window* dialog, POINT at) {
    if (!(dialog->source.style & WS_SYSMENU) || dialog->ended)
        return;
    bool minimized = windowBackend().isMinimized(dialog);
    std::vector<MenuItem> entries{{"&Restore", SC_RESTORE, MF_STRING, minimized},
                                  {"&Move", SC_MOVE, MF_STRING, !minimized}};
    // WS_MINIMIZEBOX has the same value as WS_GROUP. The bit means a minimize box on a dialog's
    // style and a group start on a control's, so the two styles must not be mixed.
    if (dialog->source.style & WS_MINIMIZEBOX)
        entries.push_back({"Mi&nimize", SC_MINIMIZE, MF_STRING, !minimized});
    entries.push_back({"", 0, MF_SEPARATOR});
    entries.push_back({"&Close\tAlt+F4", SC_CLOSE, MF_STRING});
    if (dialog->systemMenu)
        entries.insert(entries.end(), dialog->systemMenu->appended.begin(), dialog->systemMenu->appended.end());
    // A result of 0 means that nothing was chosen, so an appended entry with id 0 could never run.
    if (UINT chosen = windowBackend().popupMenu(dialog, entries, at))
        sysCommand(dialog, chosen);
}

POINT offset(POINT p, int x, int y) { return POINT{p.x + x, p.y + y}; }

// The selection is stored before the notification, so the procedure sees the new row. A row
// already selected sends nothing, which keeps a drag within one entry, or Up on the first entry,
// quiet.
void selectEntry(Window* list, int row) {
    if (row == list->selected)
        return;
    list->selected = row;
    windowBackend().stateChanged(list);
    command(list, LBN_SELCHANGE);
}

// The keys a focused list box takes: a move of its selection, which the user made, so it notifies.
bool listKey(Window* list, const user::KeyPress& k) {
    int count = int(list->items.size());
    // An empty list still takes the navigation keys, so they do nothing, but leaves letters to the
    // native control. Returning here also keeps the clamp and the remainder below from working
    // with a count of 0.
    if (count == 0)
        return k.key != user::Key::Other;
    // One row less than fits, so a page move keeps one entry in view: 10 visible rows move the
    // selection by 9. A list showing one row still moves by 1.
    int page = std::max(1, windowBackend().listPageRows(list) - 1);
    int at = list->selected;
    int to = at;
    switch (k.key) {
    case user::Key::Up:
    case user::Key::Left:
        to = at < 0 ? 0 : at - 1;
        break;
    case user::Key::Down:
    case user::Key::Right:
        to = at < 0 ? 0 : at + 1;
        break;
    case user::Key::PageUp:
        to = at - page;
        break;
    case user::Key::PageDown:
        to = at < 0 ? page : at + page;
        break;
    case user::Key::Home:
        to = 0;
        break;
    case user::Key::End:
        to = count - 1;
        break;
    case user::Key::Other:
        if (!k.letter || (k.modifiers & (user::kAlt | user::kControl)))
            return false;
        // The next entry after the selection that starts with the letter, round to the top.
        for (int step = 1; step <= count; ++step) {
            // With 5 entries and 3 selected, the steps visit 4, 0, 1, 2 and finally 3 itself, so a
            // sole match stays selected. With no selection, -1 makes the search start at entry 0.
            int i = ((at < 0 ? -1 : at) + step) % count;
            if (!list->items[std::size_t(i)].empty() &&
                std::tolower(static_cast<unsigned char>(list->items[std::size_t(i)][0])) == k.letter) {
                to = i;
                break;
            }
        }
        break;
    default:
        return false;
    }
    // Moves above may overshoot: Up from 0 gives -1 and PageDown may pass the end, and both are
    // brought back to the nearest entry.
    selectEntry(list, std::clamp(to, 0, count - 1));
    return true;
}

// Arrows move through a radio group, checking as they go.
bool radioKey(Window* radio, const user::KeyPress& k) {
    int step = k.key == user::Key::Down || k.key == user::Key::Right ? 1
               : k.key == user::Key::Up || k.key == user::Key::Left ? -1
                                                                     : 0;
    if (!step)
        return false;
    std::vector<Window*> group = radioGroup(radio);
    auto at = std::find(group.begin(), group.end(), radio);
    std::ptrdiff_t n = std::ptrdiff_t(group.size());
    // Wraps at both ends: in a group of 3, Down from index 2 goes to 0 and Up from 0 goes to 2.
    // The group contains at least `radio` itself, so n is never 0.
    Window* next = group[std::size_t((((at - group.begin()) + step) % n + n) % n)];
    setFocusTo(next, false);
    click(next);
    return true;
}

// A button's keys: Space holds it down (the release clicks it), a plain letter is a mnemonic.
bool buttonKey(Window* button, const user::KeyPress& k) {
    // The click waits for keyUp. Key repeats while Space is held come here again, and setPressed
    // ignores them because the state is unchanged.
    if (k.key == user::Key::Space && !(k.modifiers & user::kAlt)) {
        setPressed(button, true);
        return true;
    }
    return k.letter && !(k.modifiers & (user::kControl | user::kAlt)) && mnemonic(button->dialog, k.letter);
}

// Arrows are tried first; Space and mnemonics then work as on other buttons.
bool radioButtonKey(Window* radio, const user::KeyPress& k) { return radioKey(radio, k) || buttonKey(radio, k); }

// The keys each kind of control takes while it has the focus, after the dialog's own; an edit
// takes none here, its typing is its own.
struct ControlKeys {
    ControlKind kind;
    bool (*take)(Window* control, const user::KeyPress& key);
};
// keyDown looks up the focused control's kind here. A kind without an entry, such as an edit,
// makes it return false, and the key goes on to the native control.
const ControlKeys kControlKeys[] = {
    {ControlKind::ListBox, listKey},
    {ControlKind::PushButton, buttonKey},
    {ControlKind::DefPushButton, buttonKey},
    {ControlKind::OwnerDrawButton, buttonKey},
    {ControlKind::RadioButton, radioButtonKey},
};

// The right and bottom edges lie outside: on a button 80 wide, x = 79 is inside and x = 80 is not.
bool insideOf(const Window* w, int x, int y) { return x >= 0 && y >= 0 && x < w->width() && y < w->height(); }

void buttonMouse(Window* button, user::Mouse what, int x, int y) {
    switch (what) {
    case user::Mouse::Down:
    // The second press of a quick pair arrives as DoubleClick; treated as a press, it leads to a
    // click of its own on release.
    case user::Mouse::DoubleClick:
        setFocusTo(button, false);
        button->tracking = true;
        setPressed(button, true);
        break;
    case user::Mouse::Move:
        if (button->tracking)
            setPressed(button, insideOf(button, x, y));
        break;
    case user::Mouse::Up:
        if (button->tracking) {
            // Tracking and the pressed face are cleared before the click, because its command may
            // open another dialog and not return until that one closes.
            button->tracking = false;
            setPressed(button, false);
            if (insideOf(button, x, y)) // released off the button, it does nothing
                click(button);
        }
        break;
    case user::Mouse::RightDown:
        break;
    }
}

void listMouse(Window* list, user::Mouse what, int row) {
    bool valid = row >= 0 && row < int(list->items.size());
    switch (what) {
    case user::Mouse::Down:
        setFocusTo(list, false);
        list->tracking = true;
        if (valid) {
            // Set directly instead of through selectEntry, which would stay silent when the
            // clicked row is already selected.
            list->selected = row;
            windowBackend().stateChanged(list);
            command(list, LBN_SELCHANGE); // every click, as Windows sends it
        }
        break;
    case user::Mouse::Move:
        // Dragging notifies on entering another row; positions with no entry under them keep the
        // last selection.
        if (list->tracking && valid)
            selectEntry(list, row);
        break;
    case user::Mouse::Up:
        list->tracking = false;
        break;
    case user::Mouse::DoubleClick:
        if (valid) {
            list->selected = row;
            windowBackend().stateChanged(list);
            command(list, LBN_DBLCLK);
        }
        break;
    case user::Mouse::RightDown:
        break;
    }
}

// Enter and Escape post their command, as the dialog manager's message loop gets it: it runs once
// the key is answered, never inside whatever the key interrupted; a dialog gone or ended by then
// gets none.
void postCommand(Window* dialog, int id) {
    windowBackend().post([dialog, id] {
        // isOpen compares addresses without reading the window, so it must come first: the dialog
        // may have been deleted since the key, and `ended` can be read only if it is still there.
        if (!user::isOpen(dialog) || dialog->ended)
            return;
        user::ResultScope results(dialog);
        user::sendMessage(dialog, WM_COMMAND, WPARAM(id), MAKELONG(0, 0));
    });
}

// Packs x into the low word and y into the high word as signed 16-bit values: x = -1 becomes
// 0xFFFF, which the procedure must widen as a signed number to get -1 back.
LPARAM pointParam(int x, int y) { return MAKELONG(WORD(std::int16_t(x)), WORD(std::int16_t(y))); }

} // namespace

void setWindowBackend(WindowBackend* backend) { currentBackend = backend; }

WindowBackend& windowBackend() { return *currentBackend; }

namespace user {

// Calls the procedure directly, so its work, including any nested dialog, is done when this
// returns. Without a procedure the answer is FALSE.
BOOL sendMessage(Window* dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!dialog || !dialog->procedure)
        return FALSE;
    return dialog->procedure(dialog, message, wParam, lParam);
}

std::string labelText(const std::string& text, char* mnemonicLetter, int* position) {
    std::string out;
    if (mnemonicLetter)
        *mnemonicLetter = 0;
    if (position)
        *position = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "Save && &Exit" comes out as "Save & Exit" with mnemonic 'e' at position 7: a doubled
        // mark gives one plain "&", a single one is dropped and names the next character. The
        // first mnemonic wins, and a lone "&" at the very end stays in the text.
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != '&') {
                if (mnemonicLetter && !*mnemonicLetter)
                    *mnemonicLetter = char(std::tolower(static_cast<unsigned char>(text[i])));
                if (position && *position < 0)
                    *position = int(out.size());
            }
        }
        out += text[i];
    }
    return out;
}

bool isTabStop(const Window* control) { return takesFocus(control) && (control->style & WS_TABSTOP); }

void press(Window* control) {
    if (control && control->dialog && !control->dialog->ended && isButton(control)) {
        ResultScope results(control->dialog);
        click(control);
    }
}

bool keyDown(Window* target, const KeyPress& k) {
    ResultScope results(target ? target->dialog : nullptr);
    // A capture comes before all dialog rules, so while it holds the mouse even Escape and Alt+F4
    // go to it and not to the dialog.
    if (captureKey(k))
        return true;
    Window* dialog = target ? target->dialog : nullptr;
    if (!dialog || dialog->ended)
        return true;
    // Keys go to the control that has the keyboard, whichever way it got it.
    if (!target->isDialog)
        focusChanged(target);
    const bool alt = k.modifiers & kAlt, shift = k.modifiers & kShift;
    if (alt && k.key == Key::F4) {
        sysCommand(dialog, SC_CLOSE);
        return true;
    }
    // Window managers take Alt+Space for their own menu: Shift+F10 and the Menu key open it too.
    if ((alt && k.key == Key::Space) || (shift && k.key == Key::F10) || k.key == Key::Menu) {
        openSystemMenu(dialog, windowBackend().clientOrigin(dialog));
        return true;
    }
    if (alt && k.letter && mnemonic(dialog, k.letter))
        return true;
    switch (k.key) {
    case Key::Enter:
        postCommand(dialog, enterCommand(dialog));
        return true;
    case Key::Escape:
        postCommand(dialog, IDCANCEL);
        return true;
    case Key::Tab:
        moveFocus(dialog, shift ? -1 : 1);
        return true;
    default:
        break;
    }
    Window* focused = dialog->focus;
    // A key that arrived on the dialog itself while a control has the focus isn't passed on to
    // that control.
    if (!focused || focused != target)
        return false;
    for (const ControlKeys& keys : kControlKeys)
        if (keys.kind == focused->kind)
            return keys.take(focused, k);
    return false;
}

void enterNow(Window* dialog) {
    if (!dialog || dialog->ended)
        return;
    ResultScope results(dialog);
    sendMessage(dialog, WM_COMMAND, WPARAM(enterCommand(dialog)), MAKELONG(0, 0));
}

void keyUp(Window* target, const KeyPress& k) {
    // Completes the press that Space began in buttonKey. `tracking` marks a press held by the
    // mouse, which Space must not finish.
    if (target && k.key == Key::Space && isButton(target) && target->pressed && !target->tracking) {
        ResultScope results(target->dialog);
        setPressed(target, false);
        click(target);
    }
}

void mouse(Window* target, Mouse what, int x, int y, int row) {
    if (!target || !target->dialog || target->dialog->ended)
        return;
    ResultScope results(target->dialog);
    if (target->isDialog) {
        switch (what) {
        case Mouse::RightDown:
            openSystemMenu(target, offset(windowBackend().clientOrigin(target), x, y));
            break;
        case Mouse::Down:
        case Mouse::DoubleClick:
            sendMessage(target, WM_LBUTTONDOWN, 1, pointParam(x, y));
            break;
        case Mouse::Move:
            sendMessage(target, WM_MOUSEMOVE, 0, pointParam(x, y));
            break;
        case Mouse::Up:
            sendMessage(target, WM_LBUTTONUP, 0, pointParam(x, y));
            break;
        }
    } else if (isButton(target)) {
        buttonMouse(target, what, x, y);
    } else if (target->kind == ControlKind::ListBox) {
        listMouse(target, what, row);
    } else if (target->kind == ControlKind::Edit && what == Mouse::Down) {
        setFocusTo(target, false);
    }
}

// Dialog units and a window's width that limits what an edit without automatic scrolling takes.
bool editChanged(Window* edit, const std::string& text, int selectionStart, int selectionEnd) {
    if (text != edit->text && !(edit->style & ES_AUTOHSCROLL)) {
        // An edit 100 pixels wide leaves 92 for text: 92 still fits, 93 is refused. A refusal
        // returns before anything is stored, so edit->text keeps the last accepted text. Changes
        // of the selection alone skip the measuring.
        int room = edit->width() - 2 - 4 - 2; // frame, margins, the caret
        if (windowBackend().textWidth(text) > room) {
            ResultScope results(edit->dialog);
            nameCommand("Typing");
            MessageBeep(0);
            return false;
        }
    }
    edit->text = text;
    edit->selectionStart = selectionStart;
    edit->selectionEnd = selectionEnd;
    return true;
}

void focusChanged(Window* window) {
    // Records a change that has already happened natively, so unlike setFocusTo it doesn't ask the
    // backend to move the focus.
    if (window && window->dialog && !window->isDialog && window->dialog->focus != window) {
        Window* previous = window->dialog->focus;
        window->dialog->focus = window;
        for (Window* w : {previous, window})
            if (w && isButton(w))
                windowBackend().stateChanged(w);
    }
}

void closeRequested(Window* dialog) {
    if (dialog && !dialog->ended)
        sysCommand(dialog, SC_CLOSE);
}

void paint(Window* window) {
    if (!window || !window->dialog || window->dialog->ended)
        return;
    if (window->isDialog) {
        HDC dc = CreateSurfaceDC(&window->surface, 0, 0);
        // The background is erased through the DC passed in wParam before WM_PAINT, so that the
        // program's drawing lands on top of it.
        sendMessage(window, WM_ERASEBKGND, WPARAM(dc), 0);
        ReleaseSurfaceDC(dc);
        sendMessage(window, WM_PAINT, 0, 0);
    } else if (window->kind == ControlKind::OwnerDrawButton) {
        // A repaint right after a change of the pressed state shows that state's face.
        if (!window->selectionPainted)
            drawItem(window, ODA_DRAWENTIRE);
        window->selectionPainted = false;
    }
}

Window* createDialog(const DialogTemplate& source, Window* owner, DLGPROC procedure) {
    auto* w = new Window;
    w->isDialog = true;
    // A dialog is its own `dialog`, so code can reach the procedure, focus and ended state through
    // window->dialog for dialogs and controls alike. The caller must pass the result to
    // destroyDialog.
    w->dialog = w;
    w->procedure = procedure;
    w->source = source;
    w->style = source.style;
    w->text = source.caption;
    WindowBackend& backend = windowBackend();
    double scale = backend.scale();
    // At scale 1, 40 units give 70 pixels across (40 * 7 / 4) and 65 down (40 * 13 / 8).
    int width = dialogUnitsToPixelsX(source.width, scale), height = dialogUnitsToPixelsY(source.height, scale);
    // The template's position counts from the owner's client area, or from the screen.
    POINT origin = owner ? backend.clientOrigin(owner) : POINT{0, 0};
    origin = offset(origin, dialogUnitsToPixelsX(source.x, scale), dialogUnitsToPixelsY(source.y, scale));
    w->rect = RECT{origin.x, origin.y, origin.x + width, origin.y + height};
    w->surface.resizeLazily(width, height, kWhite);
    backend.createDialog(w, owner);

    for (const ControlTemplate& t : source.controls) {
        auto c = std::make_unique<Window>();
        c->dialog = w;
        c->id = t.id;
        c->kind = t.kind;
        c->style = t.style;
        c->text = t.text;
        int x = dialogUnitsToPixelsX(t.x, scale), y = dialogUnitsToPixelsY(t.y, scale);
        int cw = dialogUnitsToPixelsX(t.width, scale), ch = dialogUnitsToPixelsY(t.height, scale);
        if (t.kind == ControlKind::Icon) {
            // The icon static sizes itself to hold a 32 x 32 icon, as Windows does.
            cw = std::max(cw, int(32 * scale));
            ch = std::max(ch, int(32 * scale));
            c->surface.resize(cw, ch, kWhite);
            if (HICON icon = t.text.empty() ? nullptr : LoadIcon(nullptr, t.text.c_str())) {
                HDC dc = CreateSurfaceDC(&c->surface, 0, 0);
                DrawIcon(dc, 0, 0, icon);
                ReleaseSurfaceDC(dc);
            }
        } else if (t.kind == ControlKind::OwnerDrawButton) {
            c->surface.resize(cw, ch, kButtonFace);
        }
        // Control positions count from the dialog's client area; screenOrigin adds the dialog's
        // own origin to them.
        c->rect = RECT{x, y, x + cw, y + ch};
        // The list owns the control before the backend hears of it. Growing the vector moves the
        // unique_ptrs and not the windows, so raw pointers such as `focus` stay valid until the
        // dialog is deleted.
        w->controls.push_back(std::move(c));
        backend.createControl(w->controls.back().get());
    }
    openDialogs.push_back(w);
    return w;
}

void destroyDialog(Window* dialog) {
    // The capture ends while the dialog and its controls still exist. The dialog then leaves the
    // open list, so posted commands skip it, and the backend lets go of it before the memory is
    // freed.
    releaseCaptureOf(dialog);
    openDialogs.erase(std::remove(openDialogs.begin(), openDialogs.end(), dialog), openDialogs.end());
    windowBackend().destroyDialog(dialog);
    delete dialog;
}

int openWindows() {
    int count = 0;
    for (const Window* d : openDialogs)
        count += 1 + int(d->controls.size());
    return count;
}

bool isOpen(const Window* window) {
    for (Window* d : openDialogs) {
        if (d == window)
            return true;
        for (const auto& c : d->controls)
            if (c.get() == window)
                return true;
    }
    return false;
}

Window* innermostDialog() { return openDialogs.empty() ? nullptr : openDialogs.back(); }

POINT screenOrigin(Window* window) {
    if (!window || !window->dialog)
        return POINT{0, 0};
    POINT origin = windowBackend().clientOrigin(window->dialog);
    return window->isDialog ? origin : offset(origin, window->rect.left, window->rect.top);
}

} // namespace user

// The one program module: resources are built into it.
struct Module {
} theModule;

HINSTANCE glyphwellModule() { return &theModule; }

// The procedure serves as its own instance, so FreeProcInstance has nothing to release.
FARPROC MakeProcInstance(DLGPROC procedure, HINSTANCE) { return procedure; }
void FreeProcInstance(FARPROC) {}

int DialogBox(HINSTANCE, const char* templateName, HWND owner, FARPROC procedure) {
    std::span<const BYTE> bytes = findResource("DIALOG", templateName);
    std::optional<DialogTemplate> source =
        bytes.empty() ? std::nullopt
                      : parseDialogTemplate(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!source)
        return -1; // as when Windows cannot create the dialog

    Window* w = user::createDialog(*source, owner, procedure);
    // The controls exist and the dialog is listed as open by now, so the procedure can fill them
    // in. It may also end the dialog here; the modal loop is then skipped and the result returned
    // at once.
    BOOL focusDefault = user::sendMessage(w, WM_INITDIALOG, 0, 0);
    if (!w->ended) {
        // TRUE asks for the focus on the first tab stop; FALSE leaves it where the procedure put
        // it.
        if (focusDefault)
            for (const auto& c : w->controls)
                if (user::isTabStop(c.get())) {
                    setFocusTo(c.get(), true);
                    break;
                }
        w->running = true;
        windowBackend().runModalLoop(w);
        w->running = false;
    }
    // Read before destroyDialog deletes the window that holds it.
    int result = w->result;
    user::destroyDialog(w);
    return result;
}

void EndDialog(HWND dialog, int result) {
    if (!dialog || !dialog->isDialog || dialog->ended)
        return;
    // The first call decides the result, as later ones return above. The window stays valid for
    // the handlers still running on it; `running` is false during WM_INITDIALOG, when there is no
    // loop to stop.
    dialog->ended = true;
    dialog->result = result;
    if (dialog->running)
        windowBackend().endModalLoop(dialog);
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT style) {
    return windowBackend().messageBox(owner, text ? text : "", caption ? caption : "Error", style);
}

void MessageBeep(UINT) {
    // Recorded along with the sound, so a refusal marked by a beep is also noted as a result.
    user::noteResult(user::Result::Refused);
    windowBackend().beep();
}

HMENU GetSystemMenu(HWND window, BOOL) {
    if (!window || !window->isDialog)
        return nullptr;
    // Made on first request and owned by the dialog, so the handle is valid until the dialog is
    // destroyed, and later calls return the same menu.
    if (!window->systemMenu)
        window->systemMenu = std::make_unique<Menu>();
    return window->systemMenu.get();
}

BOOL ChangeMenu(HMENU menu, UINT, const char* text, UINT id, UINT flags) {
    // Appending is the one change supported; other flags return FALSE and leave the menu alone.
    if (!menu || !(flags & MF_APPEND))
        return FALSE;
    menu->appended.push_back(MenuItem{(flags & MF_SEPARATOR) || !text ? "" : text, id, flags});
    return TRUE;
}

HWND GetActiveWindow() {
    if (Window* active = windowBackend().activeDialog())
        return active;
    return user::innermostDialog();
}

HWND SetFocus(HWND window) {
    Window* dialog = GetActiveWindow();
    // Taken before setFocusTo overwrites it. A null window or a dialog moves nothing, and the
    // current focus is still returned.
    HWND previous = dialog ? dialog->focus : nullptr;
    if (window && window->dialog && !window->isDialog)
        setFocusTo(window, false);
    return previous;
}
