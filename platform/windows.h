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
using WPARAM = std::uint16_t;
using LPARAM = std::int32_t;

// Handles the compiler can tell apart: a DC passed where a window belongs does not compile.
typedef struct Window* HWND;
typedef struct GdiDc* HDC;
typedef struct GdiBitmap* HBITMAP;
typedef struct GdiBrush* HBRUSH;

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

// ---- USER ---------------------------------------------------------------------------------------

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr int IDOK = 1;

int MessageBox(HWND owner, const char* text, const char* caption, UINT style); // modal; no caption gives "Error"
void SetWindowText(HWND window, const char* text);
HWND GetDlgItem(HWND dialog, int id);
void InvalidateRect(HWND window, const RECT* rect, BOOL erase); // rect null: the whole client area
void UpdateWindow(HWND window);
HDC GetDC(HWND window);  // draws into the window's own surface, which the screen shows
int ReleaseDC(HWND window, HDC dc);
HWND GetActiveWindow();

// ---- GDI ----------------------------------------------------------------------------------------
// Departures: every bitmap is 24-bit true colour (a compatible bitmap of a memory DC too), so
// SetPixel/GetPixel round trip exactly; MM_TEXT is the only mapping mode that converts (others are
// kept as numbers and convert as MM_TEXT does); stretching samples the nearest pixel.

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

// ---- KERNEL -------------------------------------------------------------------------------------
// The profile is $XDG_CONFIG_HOME/glyphwell/win.ini (default ~/.config/glyphwell/win.ini).
// A null key asks GetProfileString for the section's key names, each zero-terminated, as Windows does.

int GetProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                     int size);
int GetProfileInt(const char* section, const char* key, int defaultValue);
BOOL WriteProfileString(const char* section, const char* key, const char* value); // null value deletes the key

// ---- DOS ----------------------------------------------------------------------------------------
// The runtime library's file and directory services over DOS paths: a drive letter, ":" and "\".
// C: is the host's root folder; the profile's [Drives] section maps further letters (D=/media/cd).
// Names resolve without regard to case. Bytes are never translated.

namespace dos {

constexpr int O_RDONLY = 0;
// Read and write, creating or truncating. Departure: the new contents replace the old file only
// when close() succeeds, so a failed write (full disk) leaves the previous file as it was.
constexpr int O_CREATE = 1;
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

} // namespace dos
