// The About box shows fixed texts only; OK, Enter and Escape close it.
#include "about_dialog.h"

BOOL ABOUT(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return TRUE; // the focus goes to OK, its only tab stop
    case WM_COMMAND:
        if (wParam == 1 || wParam == 2)
            EndDialog(dialog, TRUE);
        return TRUE;
    default:
        return FALSE;
    }
}
