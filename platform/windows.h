// The whole stand-in: every Windows 3.0 and DOS runtime call that Glyphwell makes, and nothing
// else. Grouped USER / GDI / KERNEL / DOS, one line a call; departures from Windows 3.0 are noted
// where they are declared.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Types --------------------------------------------------------------------------------------
// Win16 widths are kept where the program counts on them: WORD results, 16-bit WPARAM.

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned int;
using BOOL = int;
using COLORREF = std::uint32_t; // 0x00BBGGRR
// Message arguments are pointer-wide, so a DC or a DRAWITEMSTRUCT pointer fits, as in Win32;
// what the program reads of them is 16-bit (LOWORD, HIWORD).
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LONG_PTR = std::intptr_t;

// Handles the compiler can tell apart: a DC passed where a window belongs does not compile.
typedef struct Window* HWND;
typedef struct GdiDc* HDC;
typedef struct GdiBitmap* HBITMAP;
typedef struct GdiBrush* HBRUSH;
typedef struct Module* HINSTANCE;
typedef struct IconResource* HICON;
typedef struct CursorResource* HCURSOR;
typedef struct Menu* HMENU;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

struct POINT {
    int x;
    int y;
};

struct RECT {
    int left;
    int top;
    int right;
    int bottom;
};

struct BITMAP {
    int bmType;
    int bmWidth;
    int bmHeight;
    int bmWidthBytes;
    BYTE bmPlanes;
    BYTE bmBitsPixel;
    void* bmBits;
};

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr WORD LOWORD(DWORD v) { return WORD(v & 0xFFFF); }
constexpr WORD HIWORD(DWORD v) { return WORD(v >> 16); }
constexpr LPARAM MAKELONG(WORD low, WORD high) { return LPARAM(DWORD(low) | (DWORD(high) << 16)); }

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};

struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    DWORD itemData;
};

// ---- USER ---------------------------------------------------------------------------------------

constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_USER = 0x0400;
constexpr UINT EM_SETSEL = WM_USER + 1;
constexpr UINT LBN_SELCHANGE = 1;
constexpr UINT LBN_DBLCLK = 2;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_APPEND = 0x0100;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODA_DRAWENTIRE = 1;
constexpr UINT ODA_SELECT = 2;
constexpr UINT ODA_FOCUS = 4;
constexpr UINT ODS_SELECTED = 1;
constexpr UINT DDL_DIRECTORY = 0x0010;
constexpr UINT DDL_DRIVES = 0x4000;
constexpr UINT DDL_EXCLUSIVE = 0x8000;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int COLOR_BACKGROUND = 1;
constexpr int SW_SHOW = 5;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
inline const char* const IDC_ARROW = reinterpret_cast<const char*>(std::uintptr_t(32512));

using DLGPROC = BOOL (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
using FARPROC = DLGPROC;

int WinMain(HINSTANCE instance, HINSTANCE previous, char* commandLine, int show); // the program's entry

FARPROC MakeProcInstance(DLGPROC procedure, HINSTANCE instance);
void FreeProcInstance(FARPROC procedure);
int DialogBox(HINSTANCE instance, const char* templateName, HWND owner, FARPROC procedure); // nested modal loop
void EndDialog(HWND dialog, int result);  // asks the loop to stop; DialogBox returns `result`
int MessageBox(HWND owner, const char* text, const char* caption, UINT style); // modal; no caption gives "Error"
void MessageBeep(UINT type);
void SetWindowText(HWND window, const char* text);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgItemText(HWND dialog, int id, char* buffer, int size);
void SetDlgItemText(HWND dialog, int id, const char* text);
void CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId); // ids outside first..last untouched
WORD IsDlgButtonChecked(HWND dialog, int id);
LONG SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam); // EM_SETSEL
HWND SetFocus(HWND window);
HMENU GetSystemMenu(HWND window, BOOL revert);
BOOL ChangeMenu(HMENU menu, UINT position, const char* text, UINT id, UINT flags); // MF_APPEND only
// Listing over the DOS stand-in: "[dir]", "[..]" and "[-c-]" entries; the path shortened with "...".
// Departures: a sorted list puts the parent, then directories, then drives, then files, names
// without regard to case; names longer than 127 characters are not listed.
int DlgDirList(HWND dialog, char* spec, int listId, int staticId, UINT flags);
BOOL DlgDirSelect(HWND dialog, char* buffer, int listId); // fills at most 128 bytes of `buffer`
void InvalidateRect(HWND window, const RECT* rect, BOOL erase); // rect null: the whole client area
void UpdateWindow(HWND window); // a control with its own pixels shows them when the handler returns
HDC GetDC(HWND window);  // draws into the window's own surface, which the screen shows
int ReleaseDC(HWND window, HDC dc);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
void EndPaint(HWND window, const PAINTSTRUCT* paint);
HWND GetActiveWindow();
void GetClientRect(HWND window, RECT* rect);
// The window manager's frame is not counted: the size given is the client area plus one caption.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL ShowWindow(HWND window, int show);
BOOL IsIconic(HWND window);
int GetSystemMetrics(int index);
COLORREF GetSysColor(int index);
HICON LoadIcon(HINSTANCE instance, const char* name);       // resources/ by name, any case
HCURSOR LoadCursor(HINSTANCE instance, const char* name);   // IDC_ARROW with a null instance
HBITMAP LoadBitmap(HINSTANCE instance, const char* name);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
HCURSOR SetCursor(HCURSOR cursor);
// Departures: the capture freezes the screen into a full-screen window on top that takes every
// mouse event for `window`, whose DC then reads and draws the frozen screen, until its message is
// answered after ReleaseCapture. The screen is read from the X root window, or where that shows
// not the whole screen (native Wayland, XWayland) from the desktop's screenshot portal, whose
// picture is taken in device pixels and read one pixel a block of the screen's whole scale.
// Where neither answers (the portal within 5 s) it beeps and the capture ends as a click without
// a move would end it. A Wayland client is not told where its window is: there the dialog's
// origin is where the stand-in asked for it to be, and the mouse points of the capture window (at
// the screen's top left), ClientToScreen and the DC's reads all go through that one origin, so
// they agree and the pixels read are those under the pointer wherever the compositor put it.
HWND SetCapture(HWND window);
void ReleaseCapture();
void ClientToScreen(HWND window, POINT* point);
// The desktop clipboard. CF_BITMAP is its image: other programs get PNG, BMP and Qt's other image
// formats, and any image they offer in a format Qt reads is a true-colour bitmap here (transparency shows white; up to
// 16384 x 16384 pixels in all). Departures: OpenClipboard fails only while it is open already;
// the other calls then do nothing, but a bitmap handed over belongs to the clipboard all the
// same, which frees it. A bitmap read from another program's image lives until CloseClipboard.
constexpr UINT CF_BITMAP = 2;
BOOL OpenClipboard(HWND owner);
BOOL EmptyClipboard();
HBITMAP SetClipboardData(UINT format, HBITMAP bitmap); // CF_BITMAP only
HBITMAP GetClipboardData(UINT format);
BOOL CloseClipboard();

// ---- GDI ----------------------------------------------------------------------------------------
// The display is the 16-colour VGA device: a compatible bitmap and a window's pixels hold only its
// colours, and a colour written into them (SetPixel, a brush, a blit from a true-colour bitmap or
// the screen) becomes the nearest of them (display_palette.h). Departures: a 24- or 32-bit bitmap
// of CreateBitmapIndirect is true colour and round trips exactly, the frozen screen too; a 1-bit one
// holds display colours; GetObject says 24 bits of every bitmap; MM_TEXT is the only mapping mode
// that converts (others are kept as numbers and convert as MM_TEXT does); stretching samples the
// nearest pixel.

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF; // GetPixel outside a bitmap: matches no table colour
constexpr int MM_TEXT = 1;
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD DSTINVERT = 0x00550009;

HDC CreateCompatibleDC(HDC dc);          // a memory DC holding a 1 x 1 default bitmap
BOOL DeleteDC(HDC dc);                   // the bitmap selected into it stays its owner's
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height); // starts black
HBITMAP CreateBitmapIndirect(const BITMAP* description);       // 1, 24 or 32 bits per pixel
HBITMAP SelectObject(HDC dc, HBITMAP bitmap); // returns the previous bitmap
HBRUSH SelectObject(HDC dc, HBRUSH brush);    // returns the previous brush
BOOL DeleteObject(HBITMAP bitmap);            // refused (FALSE) while selected into a DC
BOOL DeleteObject(HBRUSH brush);
int GetObject(HBITMAP bitmap, int size, BITMAP* description);
HBRUSH CreateSolidBrush(COLORREF color);
int GetMapMode(HDC dc);
int SetMapMode(HDC dc, int mode);
BOOL DPtoLP(HDC dc, POINT* points, int count);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom); // current pen (black) and brush (white)
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
// Signed extents: a negative extent covers [corner + extent, corner) and mirrors against the other side.
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                int srcWidth, int srcHeight, DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop); // DSTINVERT only
// "DISPLAY" only, and only while a window holds the mouse capture: a DC on the frozen screen
// (logical 0, 0 is the screen's top left) that the capture window shows. Null otherwise.
HDC CreateDC(const char* driver, const char* device, const char* output, const void* initData);
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
// HORZRES, VERTRES: the screen's size in its logical pixels, the units MoveWindow places in; on
// a HiDPI screen each is a whole block of device pixels (a fractional scale is rounded).
int GetDeviceCaps(HDC dc, int index);
POINT SetBrushOrg(HDC dc, int x, int y);
BOOL UnrealizeObject(HBRUSH brush);

// ---- KERNEL strings -----------------------------------------------------------------------------

int lstrlen(const char* text);
char* lstrcpy(char* dest, const char* src);
char* AnsiPrev(const char* start, const char* current); // one character back, never before start

// ---- KERNEL -------------------------------------------------------------------------------------
// The profile is $XDG_CONFIG_HOME/glyphwell/win.ini (default ~/.config/glyphwell/win.ini).
// A null key asks GetProfileString for the section's key names, each zero-terminated, as Windows does.

int GetProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                     int size);
int GetProfileInt(const char* section, const char* key, int defaultValue);
// A null value deletes the key, a null key the section. Departure: a text that would not read back
// as written (a line break in the value, "=" in the key, "]" in the section) is refused (FALSE).
BOOL WriteProfileString(const char* section, const char* key, const char* value);
// Not in Windows 3.0: `count` keys of one section set to their values in one replacement of the
// file, so that no reader and no other copy of the program sees some of them without the others.
BOOL WriteProfileKeys(const char* section, const char* const* keys, const char* const* values, int count);
// Departures: never through a shell, and `show` is left to the program. The first word names the
// program: a bare name is found on PATH, a DOS path (drive or "\") through the drive table, a name
// with "/" is a host path; one ending in ".exe" that is not found is tried without it. The other
// words are its arguments: blanks separate, "..." groups, "" inside a group is one quote, "\" is
// plain. Started detached in the current directory; > 31 started, 2 not found, 8 no process, 11 not runnable.
// An argument naming an icon library's entry becomes the path of a copy of it in the cache folder.
WORD WinExec(const char* commandLine, int show);

// ---- DOS ----------------------------------------------------------------------------------------
// The runtime library's file and directory services over DOS paths: a drive letter, ":" and "\".
// C: is the host's root folder; the profile's [Drives] section maps further letters (D=/media/cd).
// Names resolve without regard to case. Bytes are never translated.
// Departure: an icon library (an NE or PE file named .exe .dll .icl .cpl .scr .drv that holds icon
// groups) is a read-only directory whose files are its groups, each read as a one-image classic
// icon file; nothing in it can be created or removed.

namespace dos {

constexpr int OPEN_READ = 0; // read only
// Read and write, creating or truncating. Departure: the new contents replace the old file only
// when close() succeeds, so a failed write (full disk) leaves the previous file as it was.
constexpr int OPEN_CREATE = 1;
constexpr int SEEK_START = 0;

int open(const char* path, int mode); // a handle, or -1
int read(int handle, void* buffer, unsigned count);        // bytes read, or -1
int write(int handle, const void* buffer, unsigned count); // bytes written, or -1
long seek(int handle, long offset, int origin);            // the new position, or -1
int close(int handle); // 0, or -1 when the file could not be completed
int remove(const char* path); // 0, or -1
int setDrive(int drive);  // 1 is A:; a drive that does not exist leaves the current one
int getDrive();           // 1 is A:
int chdir(const char* path); // changes the current directory of the path's drive
char* getcwd(char* buffer, int size); // "C:\DIR"; null and the buffer untouched when it does not fit
// Not in DOS: the host path of the file that `path` names (names matched without regard to case),
// for a host program to open; an icon library's entry stays as it is, for WinExec to copy. Null
// and the buffer untouched when it names nothing there or does not fit.
char* hostpath(const char* path, char* buffer, int size);

} // namespace dos
