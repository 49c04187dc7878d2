// The one reader of icon files: header checks, image data into the workspace, caption, render.
#include "icon_loader.h"

#include "icon_renderer.h"
#include "icon_workspace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kCaption = "Glyphwell";
constexpr int kPreviewId = 220;

// The most of a file the loader reads: far more than any icon it accepts, and a bound on what a
// device or an enormous file can make it read.
constexpr unsigned kReadLimit = 1u << 20;

// Copies up to `count` bytes from `at` in the file; bytes the file does not supply leave the
// buffer as it was.
void copyFrom(std::span<const BYTE> file, std::size_t at, BYTE* buffer, std::size_t count) {
    if (at < file.size())
        std::memcpy(buffer, file.data() + at, std::min(count, file.size() - at));
}

short reject(HWND dialog, const char* text) {
    MessageBox(dialog, text, kCaption, MB_ICONEXCLAMATION);
    return 0;
}

} // namespace

short LoadIconBytes(HWND dialog, HDC targetDC, std::span<const BYTE> file) {
    IconWorkspace& ws = iconWorkspace;
    BYTE dirBytes[kIconDirSize];
    EncodeIconDir(ws.iconDir, dirBytes);
    copyFrom(file, 0, dirBytes, kIconDirSize);
    ws.iconDir = DecodeIconDir(dirBytes);
    if (!CheckIconType(ws.iconDir))
        return reject(dialog, "This Is Not A Windows 3.0 Icon!");

    BYTE entryBytes[kIconEntrySize];
    EncodeIconEntry(ws.iconEntry, entryBytes);
    copyFrom(file, kIconDirSize, entryBytes, kIconEntrySize);
    ws.iconEntry = DecodeIconEntry(entryBytes);
    if (!CheckImageSize(ws.iconEntry))
        return reject(dialog, "This Is Not A Windows 3.0 Icon!");

    std::memset(ws.imageBits, 0, kImageBitsSize - 1);
    copyFrom(file, ws.iconEntry.dwImageOffset, ws.imageBits, LOWORD(ws.iconEntry.dwBytesInRes));

    char caption[128];
    std::snprintf(caption, sizeof caption, "Glyphwell - %u Colors : %u X %u", unsigned(ws.iconEntry.bColorCount),
                  unsigned(ws.iconEntry.bWidth), unsigned(ws.iconEntry.bHeight));
    SetWindowText(dialog, caption);

    std::size_t xorOffset = XorBitsOffset(ws.iconEntry.bColorCount);
    HWND preview = GetDlgItem(dialog, kPreviewId);
    InvalidateRect(preview, nullptr, TRUE);
    UpdateWindow(preview);
    RenderIconBits(targetDC, 0, 0, std::span<const BYTE>(ws.imageBits).subspan(xorOffset), ws.iconEntry);
    return 1;
}

short LoadIconFile(HWND dialog, HDC targetDC, const char* path) {
    int file = dos::open(path, dos::OPEN_READ);
    if (file < 0)
        return reject(dialog, "Couldn't Open Icon");
    // Grown as the file turns out to be longer, so a small icon costs a small buffer.
    std::vector<BYTE> bytes(4096);
    std::size_t done = 0;
    while (true) {
        int n = dos::read(file, bytes.data() + done, unsigned(bytes.size() - done));
        if (n <= 0)
            break;
        done += unsigned(n);
        if (done == bytes.size()) {
            if (bytes.size() == kReadLimit)
                break;
            bytes.resize(std::min<std::size_t>(bytes.size() * 4, kReadLimit));
        }
    }
    bytes.resize(done);
    short shown = LoadIconBytes(dialog, targetDC, bytes);
    dos::close(file); // after a message, as ever: the file is open while the box shows
    return shown;
}
