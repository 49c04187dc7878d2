// The program-wide icon workspace and its default icon.
#include "icon_workspace.h"

IconWorkspace iconWorkspace{};

void EnsureWorkingBitmap(HDC referenceDC) {
    IconWorkspace& ws = iconWorkspace;
    if (ws.hasWorkingBitmap != 0)
        return;
    ws.hasWorkingBitmap = 1;
    // The default header and entry are the first 22 bytes of the 16-colour template.
    ws.iconDir = DecodeIconDir(std::span<const BYTE, kIconDirSize>(Color16Template, kIconDirSize));
    ws.iconEntry = DecodeIconEntry(std::span<const BYTE, kIconEntrySize>(Color16Template + kIconDirSize, kIconEntrySize));
    ws.workingBitmap = CreateCompatibleBitmap(referenceDC, ws.iconEntry.bWidth, ws.iconEntry.bHeight);
}
