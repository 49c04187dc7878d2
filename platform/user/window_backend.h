// All that the dialog manager asks of a window system: native windows to show its windows, a
// modal loop, message boxes, the clipboard, the screen, a cursor and a beep. The dialog rules
// stay in the dialog manager; a backend only shows what it is told and reports what the user did
// (through dialog_input.h).
#pragma once

#include "window.h"

#include <functional>
#include <string>
#include <vector>

struct CursorResource;

class WindowBackend {
public:
    virtual ~WindowBackend() = default;

    // Native windows. A dialog's is made before its controls', and destroyed with them.
    virtual void createDialog(Window* dialog, Window* owner) = 0;
    virtual void createControl(Window* control) = 0;
    virtual void destroyDialog(Window* dialog) = 0;
    virtual void place(Window* window) = 0;        // its rect changed
    virtual void textChanged(Window* window) = 0;  // caption, label or an edit's contents, set by the program
    virtual void stateChanged(Window* window) = 0; // checked, pressed, selection or list contents
    virtual void update(Window* window) = 0;       // show its pixels again when convenient
    virtual void repaintNow(Window* window) = 0;   // paint it before returning
    virtual void focus(Window* window, bool byTab) = 0;
    virtual bool show(Window* dialog, int how) = 0; // SW_SHOW, SW_SHOWNA, SW_RESTORE; whether it was visible
    virtual bool isMinimized(Window* dialog) = 0;
    virtual void minimize(Window* dialog) = 0;
    virtual void startMove(Window* dialog) = 0;
    virtual Window* activeDialog() = 0; // the dialog whose window the desktop has active, if one of ours

    // Measures, in pixels of the dialog font and the screen.
    virtual double scale() = 0;                       // device pixels per logical one
    virtual int textWidth(const std::string& text) = 0;
    virtual int listPageRows(Window* list) = 0;       // the rows a list shows at once
    virtual RECT screenRect() = 0;                    // the screen's area, in the units windows are placed in
    virtual POINT clientOrigin(Window* dialog) = 0;   // the client area's top left on the screen
    virtual POINT cursorPosition() = 0;               // the mouse pointer, on the screen
    virtual void movePointer(POINT to) = 0;           // where the desktop lets a program move it

    // One level of modal loop for `dialog`; endModalLoop makes runModalLoop return.
    virtual void runModalLoop(Window* dialog) = 0;
    virtual void endModalLoop(Window* dialog) = 0;
    virtual int messageBox(Window* owner, const std::string& text, const std::string& caption, UINT style) = 0;
    // Shows the system menu at `at` (screen) and returns the chosen entry's id, 0 for none.
    virtual UINT popupMenu(Window* dialog, const std::vector<MenuItem>& entries, POINT at) = 0;
    virtual void beep() = 0;
    // Tells a screen reader what the user's input did (results.h), politely, showing nothing.
    virtual void announce(Window* dialog, const std::string& text) = 0;
    virtual void setCursor(const CursorResource* cursor) = 0; // null: the platform's arrow
    virtual void post(std::function<void()> task) = 0;        // runs once the current message is answered

    // The frozen screen of a capture: the screen's pixels as they are now (false where they cannot
    // be read), then a window over the whole screen showing `frozen` that reports the mouse.
    virtual bool freezeScreen(Surface& frozen, POINT& origin) = 0;
    virtual void showFrozenScreen(Surface* frozen, POINT origin) = 0;
    virtual void hideFrozenScreen() = 0;

    // The desktop clipboard's picture.
    virtual bool clipboardAvailable() = 0;
    virtual void clipboardClear() = 0;
    // Offers `bitmap`'s pixels to other programs; `released` runs when the desktop lets the offer go.
    virtual void clipboardOffer(HBITMAP bitmap, std::function<void()> released) = 0;
    virtual bool clipboardOfferIsCurrent() = 0; // the desktop still holds our last offer
    virtual HBITMAP clipboardRead() = 0;        // another program's picture as a new bitmap, or null
};

// The backend the calls of windows.h use; set once at start-up (the program's or a test's).
void setWindowBackend(WindowBackend* backend);
WindowBackend& windowBackend();
