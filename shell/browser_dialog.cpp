// The browser dialog's procedure: initialisation and centring, painting while minimised, the
// system menu, and the dispatch of commands to navigation, preview and the other dialogs.
#include "browser_dialog.h"

#include "about_dialog.h"
#include "bitmap_buttons.h"
#include "clipboard_exchange.h"
#include "editor_launch.h"
#include "icon_workspace.h"
#include "navigation.h"
#include "program_objects.h"
#include "save_dialog.h"
#include "screen_capture.h"
#include "setup_dialog.h"

#include <cstdint>
#include <cstring>

namespace {

// Handles the browser window's messages: a switch in the dialog procedure passes each to a helper
// here or to another module. Setup runs once, at WM_INITDIALOG, and fills the lists, extends the
// system menu, centres the window and loads the editor option. Commands meet in the shared path
// buffers: the name edit is read into szFileName, and its text decides between a new file mask and
// the icon editor. The two minimised helpers act only while the window is an icon; otherwise the
// dialog manager's default drawing applies.
void initialise(HWND dialog) {
    OpenListsOnCurrentDirectory(dialog);

    HMENU menu = GetSystemMenu(dialog, FALSE);
    ChangeMenu(menu, 0, nullptr, kMenuSeparatorId, MF_APPEND | MF_SEPARATOR);
    ChangeMenu(menu, 0, "&Setup...", kSetupCommand, MF_APPEND | MF_STRING);
    ChangeMenu(menu, 0, nullptr, kMenuSeparatorId, MF_APPEND | MF_SEPARATOR);
    ChangeMenu(menu, 0, "&About...", kAboutCommand, MF_APPEND | MF_STRING);

    HDC dc = GetDC(dialog);
    int screenWidth = GetDeviceCaps(dc, HORZRES), screenHeight = GetDeviceCaps(dc, VERTRES);
    ReleaseDC(dialog, dc);
    RECT client;
    GetClientRect(dialog, &client);
    std::int16_t clientWidth = std::int16_t(client.right - client.left);
    std::int16_t clientHeight = std::int16_t(client.bottom - client.top);
    if (clientWidth < 0)
        clientWidth = std::int16_t(-clientWidth);
    if (clientHeight < 0)
        clientHeight = std::int16_t(-clientHeight);
    // Signed 16-bit, halving toward zero: a screen smaller than the dialog gives negative offsets.
    std::int16_t x = std::int16_t(std::int16_t(screenWidth - clientWidth) / 2);
    // A 768-line screen and a client height of 300 give 468 / 2 = 234; a 480-line screen and a
    // height of 501 give -21 / 2 = -10.
    std::int16_t y = std::int16_t(std::int16_t(screenHeight - clientHeight) / 2);
    // MoveWindow takes the outer size while GetClientRect gave the inner one, so the caption's
    // height is added back.
    int windowHeight = clientHeight + GetSystemMetrics(SM_CYCAPTION);
    // kEditorAlone applies when the profile has no such entry.
    cmdline = std::int16_t(GetProfileInt(kProfileSection, kCmdlineKey, kEditorAlone));
    MoveWindow(dialog, x, y, clientWidth, windowHeight, TRUE);
}

void eraseMinimised(HWND dialog, HDC dc) {
    if (!IsIconic(dialog))
        return;
    HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BACKGROUND));
    if (!brush)
        return;
    SetBrushOrg(dc, 0, 0);
    // Makes GDI take up the origin just set when the brush is next selected, so this must come
    // before the fill.
    UnrealizeObject(brush);
    RECT client;
    GetClientRect(dialog, &client);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
}

void paintMinimised(HWND dialog) {
    // Leaving before BeginPaint keeps the update region intact for the default painting of the
    // open window.
    if (!IsIconic(dialog))
        return;
    PAINTSTRUCT paint;
    BeginPaint(dialog, &paint);
    RECT client;
    GetClientRect(dialog, &client);
    // A client area starts at 0,0, so right and bottom are its size: 36 wide with a 32-wide icon
    // puts the icon at 2.
    DrawIcon(paint.hdc, (client.right - GetSystemMetrics(SM_CXICON)) / 2,
             (client.bottom - GetSystemMetrics(SM_CYICON)) / 2, hAppIcon);
    EndPaint(dialog, &paint);
}

// "*.ico" in the edit relists the folder, while "a.ico" starts the editor. A refused text has
// already been reported, so it ends quietly here.
void editCommand(HWND dialog) {
    if (!ReadNameEdit(dialog))
        return;
    if (HasWildcard(szFileName))
        ApplyFileMask(dialog);
    else
        LaunchIconEditor(dialog);
}

// The Save, Setup and About dialogs run modally over the browser; their results are not used.
void runModal(HWND dialog, const char* templateName, DLGPROC procedure) {
    // The instance thunk must outlive the dialog. DialogBox returns only once that has ended, so
    // freeing it afterwards is in order.
    FARPROC instance = MakeProcInstance(procedure, hInstance);
    DialogBox(hInstance, templateName, dialog, instance);
    FreeProcInstance(instance);
}

} // namespace

BOOL BLD_VIEWICONSDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        initialise(dialog);
        // FALSE keeps the focus that initialise put on the name edit; TRUE would let the dialog
        // manager choose the control.
        return FALSE;
    case WM_ERASEBKGND:
        eraseMinimised(dialog, reinterpret_cast<HDC>(wParam));
        return FALSE;
    case WM_PAINT:
        paintMinimised(dialog);
        return FALSE;
    case WM_DRAWITEM:
        DrawBitmapButton(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return FALSE;
    case WM_SYSCOMMAND:
        // The program's own ids are compared whole, but system commands use the low four bits
        // internally, so SC_CLOSE is tested with them masked off.
        if (wParam == kSetupCommand)
            runModal(dialog, "TESTER", SETUP);
        else if (wParam == kAboutCommand)
            runModal(dialog, "About", ABOUT);
        else if ((wParam & 0xFFF0) == SC_CLOSE)
            EndDialog(dialog, 1);
        return FALSE;
    case WM_COMMAND: {
        UINT code = HIWORD(DWORD(lParam));
        switch (wParam) {
        case kOkId:
            editCommand(dialog);
            break;
        case kCancelId:
            EndDialog(dialog, 0);
            break;
        case kDrivesListId:
        case kFilesListId:
            // True only for a double click in the Files list. The selection change before it has
            // put the name into the edit, which editCommand then reads.
            if (HandleFileDialogList(dialog, wParam, code, true))
                editCommand(dialog);
            break;
        case kSaveButtonId:
            runModal(dialog, "SaveIcon", SAVEICON);
            // The save dialog works on the same mask and prefix buffers, so the lists are refilled
            // even after a cancel.
            RefreshFileLists(dialog);
            break;
        case kDeleteButtonId:
            DeleteNamedFile(dialog);
            break;
        case kCopyButtonId:
            CopyIconToClipboard(dialog, iconWorkspace.iconEntry);
            break;
        case kPasteButtonId:
            PasteIconFromClipboard(dialog, iconWorkspace.iconEntry, iconWorkspace.imageBits);
            break;
        case kCutButtonId:
            StartScreenCapture(dialog);
            break;
        default:
            break;
        }
        return TRUE;
    }
    case WM_LBUTTONDOWN:
        CaptureButtonDown(dialog, lParam);
        return FALSE;
    case WM_MOUSEMOVE:
        CaptureMouseMove(dialog, lParam);
        return FALSE;
    case WM_LBUTTONUP:
        CaptureButtonUp(dialog, lParam);
        return FALSE;
    default:
        return FALSE;
    }
}
