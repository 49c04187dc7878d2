// The one reader of icon files: header checks, image data into the workspace, caption, render.
#include "icon_loader.h"

#include "icon_renderer.h"
#include "icon_workspace.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kCaption = "Glyphwell";
constexpr int kPreviewId = 220;

// Reads up to `count` bytes; bytes the file does not supply leave the buffer as it was.
void readInto(int file, BYTE* buffer, unsigned count) {
    unsigned done = 0;
    while (done < count) {
        int n = dos::read(file, buffer + done, count - done);
        if (n <= 0)
            break;
        done += unsigned(n);
    }
}

short reject(HWND dialog, int file, const char* text) {
    MessageBox(dialog, text, kCaption, MB_ICONEXCLAMATION);
    if (file >= 0)
        dos::close(file);
    return 0;
}

} // namespace

short LoadIconFile(HWND dialog, HDC targetDC, const char* path) {
    IconWorkspace& ws = iconWorkspace;
    int file = dos::open(path, dos::OPEN_READ);
    if (file < 0)
        return reject(dialog, -1, "Couldn't Open Icon");

    BYTE dirBytes[kIconDirSize];
    EncodeIconDir(ws.iconDir, dirBytes);
    readInto(file, dirBytes, kIconDirSize);
    ws.iconDir = DecodeIconDir(dirBytes);
    if (!CheckIconType(ws.iconDir))
        return reject(dialog, file, "This Is Not A Windows 3.0 Icon!");

    BYTE entryBytes[kIconEntrySize];
    EncodeIconEntry(ws.iconEntry, entryBytes);
    readInto(file, entryBytes, kIconEntrySize);
    ws.iconEntry = DecodeIconEntry(entryBytes);
    if (!CheckImageSize(ws.iconEntry))
        return reject(dialog, file, "This Is Not A Windows 3.0 Icon!");

    dos::seek(file, long(ws.iconEntry.dwImageOffset), dos::SEEK_START);
    std::memset(ws.imageBits, 0, kImageBitsSize - 1);
    readInto(file, ws.imageBits, LOWORD(ws.iconEntry.dwBytesInRes));
    dos::close(file);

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
