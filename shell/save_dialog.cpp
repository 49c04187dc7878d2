// SAVEICON: the same navigation as the browser over the shared path buffers; Save completes the
// typed name to a full path in the directory shown and writes the icon there.
#include "save_dialog.h"

#include "icon_workspace.h"
#include "icon_writer.h"
#include "navigation.h"
#include "program_messages.h"

#include <cstring>

namespace {

void initialise(HWND dialog) { OpenListsOnCurrentDirectory(dialog); }

// A wildcard applies a new mask and the dialog stays open; so does it after a message.
void saveCommand(HWND dialog) {
    if (!ReadNameEdit(dialog))
        return;
    if (HasWildcard(szFileName)) {
        ApplyFileMask(dialog);
        return;
    }
    if (!szFileName[0]) {
        ReportNoFileName(dialog);
        return;
    }
    ReadCurrentDir(dialog);
    // Refused rather than cut: a cut path would name another file.
    if (!BuildFullPath()) {
        ReportNameTooLong(dialog);
        return;
    }
    SaveIconFile(dialog, szFileName, iconWorkspace.iconEntry);
    EndDialog(dialog, TRUE); // whatever the save achieved; SaveIconFile has said so if it failed
}

} // namespace

BOOL SAVEICON(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        initialise(dialog);
        return TRUE;
    case WM_COMMAND: {
        UINT code = HIWORD(DWORD(lParam));
        switch (wParam) {
        case kFilesListId:
        case kDrivesListId:
            if (HandleFileDialogList(dialog, wParam, code, false))
                saveCommand(dialog);
            break;
        case kOkId:
            saveCommand(dialog);
            break;
        case kCancelId:
            EndDialog(dialog, FALSE);
            break;
        default:
            break;
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}
