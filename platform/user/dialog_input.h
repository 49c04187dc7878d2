// What a backend tells the dialog manager: the user's keys, mouse and closing, and its requests to
// paint. The manager applies the dialog rules and sends the dialog procedure its messages.
#pragma once

#include "window.h"

#include <string>

namespace user {

enum class Key { Other, Enter, Escape, Tab, Space, Up, Down, Left, Right, PageUp, PageDown, Home, End, F4,
                 F10, Menu };

constexpr unsigned kShift = 1, kControl = 2, kAlt = 4;

struct KeyPress {
    Key key = Key::Other;
    unsigned modifiers = 0;
    char letter = 0; // the ASCII letter or digit the key gives, lower case; 0 for none
};

// A key pressed while `target` (a control, or the dialog itself) has the keyboard. True when the
// dialog manager took it; otherwise the native control may handle it (an edit's typing).
bool keyDown(Window* target, const KeyPress& key);
// Enter and Escape post their command, which arrives once the key is answered. The dialog
// manager's own typing (a dropped path, the file named on the command line) reads what Enter
// lists, so it gives Enter's command at once.
void enterNow(Window* dialog);
void keyUp(Window* target, const KeyPress& key);

enum class Mouse { Down, Move, Up, DoubleClick, RightDown };

// The mouse on `target` at (x, y) of its client area. For a list, `row` is the entry under the
// mouse (-1 for none), as the native list lays them out.
void mouse(Window* target, Mouse what, int x, int y, int row = -1);
// The mouse over the frozen screen of a capture, at (x, y) on the screen.
void captureMouse(Mouse what, int x, int y, bool leftHeld);
// A key while a capture holds the mouse: the arrows move the pointer (by ten with Shift), Space or
// Enter press and then release the button where it is, Escape and Alt+F4 end the capture as a
// click without a move does. False when no capture holds the mouse.
bool captureKey(const KeyPress& key);

// The user typed into an edit: the native edit's text and selection now. False when the dialog
// manager refuses the change (it does not fit); the edit then goes back to what it was.
bool editChanged(Window* edit, const std::string& text, int selectionStart, int selectionEnd);
void focusChanged(Window* window); // the keyboard moved to `window` natively (a click, activation)
void closeRequested(Window* dialog); // the window manager's close button

// The backend is about to show `window`: a dialog gets WM_ERASEBKGND and WM_PAINT on its surface,
// an owner-drawn button its WM_DRAWITEM for a full repaint.
void paint(Window* window);

// The dialog procedure's answer to a message.
BOOL sendMessage(Window* dialog, UINT message, WPARAM wParam, LPARAM lParam);

// A label's text without its "&" marks, and its mnemonic (lower case, 0 for none) at `position`
// of the shown text (-1 for none).
std::string labelText(const std::string& text, char* mnemonic = nullptr, int* position = nullptr);

// Whether the user can Tab to it.
bool isTabStop(const Window* control);

// What a screen reader reads of the tree: the control a static text names (an edit, a list, or a
// static the program writes into, beside the label on its line or just below it), null for none;
// whether a static only decorates (the black bars and frames); and a press it asks for, which
// clicks the button as the mouse and the keys do.
Window* labelledControl(const Window* label);
// A name for a list that no label names, from what DlgDirList put in it; empty for none.
std::string listingName(const Window* list);
// The file the user has chosen in `dialog`: the entry selected in its Files list, else the name
// typed into its edit (without drive and folders); empty where the edit holds a mask.
std::string chosenFile(const Window* dialog);
bool isDecoration(const Window* control);
// The group box that encloses a control on the dialog (Setup's question round its radio buttons),
// null for none: a screen reader hears the group's name as the control's context.
Window* enclosingGroup(const Window* control);
void press(Window* control);

// Window DCs got by GetDC and not yet released: makes a leak visible in tests.
int openWindowDCs();

// Windows made and not yet destroyed, dialogs and their controls: the same for windows.
int openWindows();

// Makes a dialog's windows from a template without running it, and destroys them; DialogBox uses
// both, and so do tests that need a dialog without a modal loop.
Window* createDialog(const DialogTemplate& source, Window* owner, DLGPROC procedure);
void destroyDialog(Window* dialog);

} // namespace user

// The program's one module, whose resources are built into it.
HINSTANCE glyphwellModule();
