// SETUP: shows the stored editor name and the in-memory cmdline; OK writes both to the profile,
// Cancel leaves everything as it was.
#include "setup_dialog.h"

#include "editor_launch.h"
#include "program_messages.h"

#include <cstring>

namespace {

char szSetupEditor[128];

// OK: false, with the dialog left open, when the edit holds more than the 127 characters that
// the profile's reader would keep, or the profile cannot be written.
bool storeSettings(HWND dialog) {
    char text[1024];
    GetDlgItemText(dialog, kEditorNameEditId, text, sizeof text);
    if (std::strlen(text) >= sizeof szSetupEditor) {
        ReportEditorNameTooLong(dialog);
        return false;
    }
    std::strcpy(szSetupEditor, text);
    short choice = IsDlgButtonChecked(dialog, kPassFileName) ? kPassFileName : kEditorAlone;
    // A profile that cannot be written would leave the next Edit on settings the user never saw;
    // both go in at once, so a second Setup at the same time cannot pair its name with this choice.
    if (!StoreEditorSettings(szSetupEditor, choice)) {
        ShowExclamation(dialog, "The settings could not be saved: the profile win.ini cannot be written. "
                                "Check that it is a file you may write, in $XDG_CONFIG_HOME/glyphwell "
                                "(by default ~/.config/glyphwell).");
        return false;
    }
    cmdline = choice;
    return true;
}

} // namespace

BOOL SETUP(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        // Shown in full, even past 127 characters, so that OK can refuse it rather than cut it.
        char stored[1024];
        GetProfileString(kProfileSection, kEditorKey, "", stored, sizeof stored);
        SetDlgItemText(dialog, kEditorNameEditId, stored);
        CheckRadioButton(dialog, kPassFileName, kEditorAlone, cmdline);
        return TRUE;
    }
    case WM_COMMAND:
        if (wParam == kOkId && storeSettings(dialog))
            EndDialog(dialog, TRUE);
        else if (wParam == kCancelId)
            EndDialog(dialog, FALSE);
        return TRUE;
    default:
        return FALSE;
    }
}
