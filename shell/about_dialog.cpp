// The About box shows fixed texts only; OK, Enter and Escape close it.
#include "about_dialog.h"

#include "control_ids.h"

BOOL ABOUT(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return TRUE; // the focus goes to OK, its only tab stop
    case WM_COMMAND:
        if (wParam == kOkId || wParam == kCancelId)
            EndDialog(dialog, TRUE);
        return TRUE;
    default:
        return FALSE;
    }
}
