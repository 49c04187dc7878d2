// The one reader of icon files: header checks, image data into the workspace, caption, render.
#include "icon_loader.h"

#include "control_ids.h"
#include "icon_renderer.h"
#include "icon_workspace.h"
#include "program_messages.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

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

// A record read over its old value: intended, so that a file too short for it keeps the old bytes.
template <std::size_t Size, typename Record>
Record readOver(int file, const Record& old, void (*encode)(const Record&, std::span<BYTE, Size>),
                Record (*decode)(std::span<const BYTE, Size>)) {
    std::array<BYTE, Size> bytes;
    encode(old, bytes);
    readInto(file, bytes.data(), Size);
    return decode(bytes);
}

short reject(HWND dialog, int file, const char* text) {
    ShowExclamation(dialog, text);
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

    ws.iconDir = readOver<kIconDirSize>(file, ws.iconDir, EncodeIconDir, DecodeIconDir);
    if (!CheckIconType(ws.iconDir))
        return reject(dialog, file, "This Is Not A Windows 3.0 Icon!");

    ws.iconEntry = readOver<kIconEntrySize>(file, ws.iconEntry, EncodeIconEntry, DecodeIconEntry);
    if (!CheckImageSize(ws.iconEntry))
        return reject(dialog, file, "This Is Not A Windows 3.0 Icon!");

    dos::seek(file, long(ws.iconEntry.dwImageOffset), dos::SEEK_START);
    std::memset(ws.imageBits, 0, kImageBitsSize - 1); // intended: 2047 of the 2048 bytes; the last keeps its value
    readInto(file, ws.imageBits, LOWORD(ws.iconEntry.dwBytesInRes));
    dos::close(file);

    char caption[128];
    std::snprintf(caption, sizeof caption, "%s - %u Colors : %u X %u", kProgramCaption, unsigned(ws.iconEntry.bColorCount),
                  unsigned(ws.iconEntry.bWidth), unsigned(ws.iconEntry.bHeight));
    SetWindowText(dialog, caption);

    std::size_t xorOffset = XorBitsOffset(ws.iconEntry.bColorCount);
    HWND preview = GetDlgItem(dialog, kPreviewId);
    InvalidateRect(preview, nullptr, TRUE);
    UpdateWindow(preview);
    RenderIconBits(targetDC, 0, 0, std::span<const BYTE>(ws.imageBits).subspan(xorOffset), ws.iconEntry);
    return 1;
}
