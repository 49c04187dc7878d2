// The one writer of icon files: re-encodes the working bitmap and writes template and bits.
#include "icon_writer.h"

#include "color_table.h"
#include "icon_workspace.h"
#include "program_messages.h"

#include <algorithm>
#include <vector>

namespace {

bool writeAll(int file, const BYTE* bytes, std::size_t count) {
    return count == 0 || dos::write(file, bytes, unsigned(count)) == int(count);
}

} // namespace

std::vector<BYTE> IconFileBytes(const ICONDIRENTRY& entry, const IconWorkspace& workspace) {
    SaveLayout layout = SaveTemplateFor(entry.bColorCount, entry.bHeight);
    if (layout.header.empty())
        return {};
    std::vector<BYTE> bytes(layout.header.size() + layout.bitsLength);
    std::copy(layout.header.begin(), layout.header.end(), bytes.begin());
    std::copy_n(workspace.imageBits + XorBitsOffset(entry.bColorCount), layout.bitsLength,
                bytes.begin() + std::ptrdiff_t(layout.header.size()));
    return bytes;
}

// A colour count without a template is refused before the file is opened, so an existing file
// is never cut to nothing.
bool WriteIconBits(const char* path, const ICONDIRENTRY& entry, const IconWorkspace& workspace) {
    std::vector<BYTE> bytes = IconFileBytes(entry, workspace);
    if (bytes.empty())
        return false;
    // The new contents replace the old file only once all of them are written (see dos::OPEN_CREATE).
    int file = dos::open(path, dos::OPEN_CREATE);
    if (file < 0)
        return false;
    bool written = writeAll(file, bytes.data(), bytes.size());
    return dos::close(file) == 0 && written;
}

short SaveIconFile(HWND owner, const char* path, const ICONDIRENTRY& entry) {
    IconWorkspace& ws = iconWorkspace;
    HDC ownerDC = GetDC(owner);
    EnsureWorkingBitmap(ownerDC);
    HDC memoryDC = CreateCompatibleDC(ownerDC);
    SelectObject(memoryDC, ws.workingBitmap);
    SetMapMode(memoryDC, GetMapMode(ownerDC));
    PackXorBits(memoryDC, entry, ws.imageBits);

    bool written = WriteIconBits(path, entry, ws);
    if (!written)
        ShowExclamation(GetActiveWindow(), "Error Opening Saving File.");
    DeleteDC(memoryDC);
    ReleaseDC(owner, ownerDC);
    return written ? 1 : 0;
}
