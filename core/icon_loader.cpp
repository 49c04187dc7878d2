// The one reader of icon files: header checks, image data into the workspace, caption, render.
#include "icon_loader.h"

#include "control_ids.h"
#include "icon_renderer.h"
#include "icon_workspace.h"
#include "program_messages.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// What the loader reads of a file in one go: far more than any icon it accepts, and a bound on
// what a device or an enormous file can make it read at once.
constexpr unsigned kReadLimit = 1u << 20;

// Copies up to `count` bytes from `at` of the file; bytes it does not supply leave the buffer as it was.
using ReadAt = std::function<void(std::size_t at, BYTE* buffer, std::size_t count)>;

void copyFrom(std::span<const BYTE> file, std::size_t at, BYTE* buffer, std::size_t count) {
    if (at < file.size())
        std::memcpy(buffer, file.data() + at, std::min(count, file.size() - at));
}

// A record read over its old value: intended, so that a file too short for it keeps the old bytes.
template <std::size_t Size, typename Record>
Record readOver(std::span<const BYTE> file, std::size_t at, const Record& old,
                void (*encode)(const Record&, std::span<BYTE, Size>), Record (*decode)(std::span<const BYTE, Size>)) {
    std::array<BYTE, Size> bytes;
    encode(old, bytes);
    copyFrom(file, at, bytes.data(), Size);
    return decode(bytes);
}

short reject(HWND dialog, const char* text) {
    ShowExclamation(dialog, text);
    return 0;
}

// The headers from the file's first bytes, the image from wherever `readImage` finds it.
short decodeIcon(HWND dialog, HDC targetDC, std::span<const BYTE> head, const ReadAt& readImage) {
    IconWorkspace& ws = iconWorkspace;
    ws.iconDir = readOver<kIconDirSize>(head, 0, ws.iconDir, EncodeIconDir, DecodeIconDir);
    if (!CheckIconType(ws.iconDir))
        return reject(dialog, "This Is Not A Windows 3.0 Icon!");

    ws.iconEntry = readOver<kIconEntrySize>(head, kIconDirSize, ws.iconEntry, EncodeIconEntry, DecodeIconEntry);
    if (!CheckImageSize(ws.iconEntry))
        return reject(dialog, "This Is Not A Windows 3.0 Icon!");

    std::memset(ws.imageBits, 0, kImageBitsSize - 1); // intended: 2047 of the 2048 bytes; the last keeps its value
    readImage(ws.iconEntry.dwImageOffset, ws.imageBits, LOWORD(ws.iconEntry.dwBytesInRes));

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

// Reads until `buffer` is full or the file ends; how many bytes it holds.
std::size_t readFully(int file, BYTE* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        int n = dos::read(file, buffer + done, unsigned(count - done));
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    return done;
}

} // namespace

short LoadIconBytes(HWND dialog, HDC targetDC, std::span<const BYTE> file) {
    return decodeIcon(dialog, targetDC, file,
                      [file](std::size_t at, BYTE* buffer, std::size_t count) { copyFrom(file, at, buffer, count); });
}

short LoadIconFile(HWND dialog, HDC targetDC, const char* path) {
    int file = dos::open(path, dos::OPEN_READ);
    if (file < 0)
        return reject(dialog, "Couldn't Open Icon");
    // An icon fits the first buffer, read without clearing it first; a longer file grows a second.
    std::array<BYTE, 4096> first;
    std::vector<BYTE> grown;
    std::size_t done = readFully(file, first.data(), first.size());
    std::span<const BYTE> bytes(first.data(), done);
    if (done == first.size()) {
        grown.assign(first.begin(), first.end());
        while (done == grown.size() && grown.size() < kReadLimit) {
            grown.resize(std::min<std::size_t>(grown.size() * 4, kReadLimit));
            done += readFully(file, grown.data() + done, grown.size() - done);
        }
        bytes = std::span<const BYTE>(grown.data(), done);
    }
    const bool wholeFile = done < kReadLimit;
    short shown = decodeIcon(dialog, targetDC, bytes, [&](std::size_t at, BYTE* buffer, std::size_t count) {
        // An image past what one read takes is read where it lies, as from any file.
        if (wholeFile || at + count <= bytes.size())
            copyFrom(bytes, at, buffer, count);
        else if (dos::seek(file, long(at), dos::SEEK_START) == long(at))
            readFully(file, buffer, count);
    });
    dos::close(file); // after a message, as ever: the file is open while the box shows
    return shown;
}
