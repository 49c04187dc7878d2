// The recording backend: every window is real to the dialog manager, and the backend only notes
// what it is asked to show.
#include "recording_windows.h"

#include "window_backend.h"

namespace recording {

namespace {

// `w` is dereferenced for its id, so it may not be null; a control with id 220 gives "update 220".
void note(const std::string& what, const Window* w) { log().calls.push_back(what + " " + std::to_string(w->id)); }

// Keeps no state of its own: what it records, and the active window it reports, live in log(). The
// other queries get fixed answers, so layout and control flow do not depend on the machine.
class RecordingBackend : public WindowBackend {
public:
    void createDialog(Window*, Window*) override {}
    void createControl(Window*) override {}
    void destroyDialog(Window*) override {}
    void place(Window*) override {}
    void textChanged(Window* w) override { log().calls.push_back("SetWindowText " + w->text); }
    void stateChanged(Window*) override {}
    void update(Window* w) override { note("update", w); }
    void repaintNow(Window* w) override { note("repaint", w); }
    void focus(Window*, bool) override {}
    bool show(Window*, int) override { return false; }
    bool isMinimized(Window*) override { return false; }
    void minimize(Window*) override {}
    void startMove(Window*) override {}
    Window* activeDialog() override { return log().activeWindow; }
    double scale() override { return 1.0; }
    // Counts bytes, not glyphs: "Cancel" is 36 pixels wide, and a character of two bytes counts as
    // 12.
    int textWidth(const std::string& text) override { return 6 * int(text.size()); }
    int listPageRows(Window*) override { return 10; }
    RECT screenRect() override { return RECT{0, 0, 640, 480}; }
    POINT clientOrigin(Window* dialog) override { return POINT{dialog->rect.left, dialog->rect.top}; }
    POINT cursorPosition() override { return POINT{0, 0}; }
    void movePointer(POINT) override {}
    void runModalLoop(Window*) override {}
    void endModalLoop(Window*) override {}
    // The box is logged before the callback runs, so the callback already finds it there. `call`
    // is a local copy: a further box opened from the callback may reallocate `messageBoxes`
    // without disturbing it. The answer is IDOK whatever buttons `style` asks for.
    int messageBox(Window* owner, const std::string& text, const std::string& caption, UINT style) override {
        MessageBoxCall call{owner, text, caption, style};
        log().messageBoxes.push_back(call);
        log().calls.push_back("MessageBox " + call.text);
        if (log().onMessageBox)
            log().onMessageBox(call);
        return IDOK;
    }
    UINT popupMenu(Window*, const std::vector<MenuItem>&, POINT) override { return 0; }
    void beep() override { log().calls.push_back("beep"); }
    void announce(Window*, const std::string& text) override { log().calls.push_back("announce " + text); }
    void setCursor(const CursorResource*) override {}
    void post(std::function<void()>) override {}
    bool freezeScreen(Surface&, POINT&) override { return false; }
    void showFrozenScreen(Surface*, POINT) override {}
    void hideFrozenScreen() override {}
    bool clipboardAvailable() override { return false; }
    void clipboardClear() override {}
    void clipboardOffer(HBITMAP, std::function<void()>) override {}
    bool clipboardOfferIsCurrent() override { return false; }
    HBITMAP clipboardRead() override { return nullptr; }
};

// The backend is static, so the pointer handed over stays valid between tests, and installing
// again passes the same object.
void install() {
    static RecordingBackend backend;
    setWindowBackend(&backend);
}

} // namespace

Log& log() {
    static Log instance;
    return instance;
}

// Assigns in place, so a held reference to the Log stays good, while its recorded entries,
// callback and active window are dropped.
void reset() {
    install();
    log() = Log{};
}

// Does not clear the log: what creation and sizing record stays in it until reset().
HWND makeDialog(int width, int height, std::vector<int> childIds, int childSize) {
    install();
    DialogTemplate source;
    source.name = "RECORDING";
    for (int id : childIds)
        source.controls.push_back(ControlTemplate{ControlKind::Icon, id, "", 0, 0, 0, 0, 0});
    HWND dialog = user::createDialog(source, nullptr, nullptr);
    // The caption is added so that `height` is left for the client area: with a 20-pixel caption,
    // 100 becomes 120.
    MoveWindow(dialog, 0, 0, width, height + GetSystemMetrics(SM_CYCAPTION), FALSE);
    for (const auto& child : dialog->controls)
        MoveWindow(child.get(), 0, 0, childSize, childSize, FALSE);
    return dialog;
}

void destroy(HWND dialog) { user::destroyDialog(dialog); }

} // namespace recording
