// Copy and Paste through the clipboard, with the preview control as the reference device and,
// during Paste, as the surface the clipboard picture is scaled on.
#include "clipboard_exchange.h"

#include "color_table.h"
#include "control_ids.h"
#include "icon_renderer.h"
#include "icon_workspace.h"

#include <cstdlib>

// The copy takes its size and format from the working bitmap itself; `entry` is not read.
void CopyIconToClipboard(HWND dialog, const ICONDIRENTRY&) {
    HWND preview = GetDlgItem(dialog, kPreviewId);
    HDC previewDC = GetDC(preview);
    EnsureWorkingBitmap(previewDC);

    HDC sourceDC = CreateCompatibleDC(previewDC);
    SelectObject(sourceDC, iconWorkspace.workingBitmap);
    SetMapMode(sourceDC, GetMapMode(previewDC));
    BITMAP description;
    GetObject(iconWorkspace.workingBitmap, sizeof description, &description);

    OpenClipboard(preview);
    EmptyClipboard();
    HBITMAP copy = CreateBitmapIndirect(&description);
    HDC copyDC = CreateCompatibleDC(previewDC);
    SelectObject(copyDC, copy);
    BitBlt(copyDC, 0, 0, description.bmWidth, description.bmHeight, sourceDC, 0, 0, SRCCOPY);
    SetClipboardData(CF_BITMAP, copy); // the clipboard's from here on
    CloseClipboard();

    DeleteDC(sourceDC);
    DeleteDC(copyDC);
    ReleaseDC(preview, previewDC);
#ifdef GLYPHWELL_LEAK_PROBE
    if (std::getenv("GLYPHWELL_LEAK_PROBE"))
        for (int i = 0; i < 40; ++i) {
            char* volatile lost = new char[4096];
            lost[0] = 1;
        }
#endif
}

void PasteIconFromClipboard(HWND dialog, const ICONDIRENTRY& entry, std::span<BYTE, kImageBitsSize> imageBits) {
    std::size_t xorOffset = XorBitsOffset(entry.bColorCount);
    HWND preview = GetDlgItem(dialog, kPreviewId);
    HDC previewDC = GetDC(preview);
    EnsureWorkingBitmap(previewDC);

    OpenClipboard(preview);
    HBITMAP picture = GetClipboardData(CF_BITMAP);
    if (!picture) {
        CloseClipboard();
        ReleaseDC(preview, previewDC);
        return;
    }
    HDC memoryDC = CreateCompatibleDC(previewDC);
    SelectObject(memoryDC, picture);
    SetMapMode(memoryDC, GetMapMode(previewDC));
    BITMAP description;
    GetObject(picture, sizeof description, &description);
    POINT extent{description.bmWidth, description.bmHeight};
    DPtoLP(previewDC, &extent, 1);

    // The whole picture, squeezed or stretched to the icon's size, then read back from the screen.
    StretchBlt(previewDC, 0, 0, entry.bWidth, entry.bHeight, memoryDC, 0, 0, extent.x, extent.y, SRCCOPY);
    SelectObject(memoryDC, iconWorkspace.workingBitmap);
    StretchBlt(memoryDC, 0, 0, entry.bWidth, entry.bHeight, previewDC, 0, 0, entry.bWidth, entry.bHeight, SRCCOPY);
    DeleteDC(memoryDC);

    CaptureWorkingBitmap(previewDC, iconWorkspace.workingBitmap, entry, imageBits);
    std::span<const BYTE> xorBits = std::span<const BYTE>(imageBits).subspan(xorOffset);
    RenderIconBits(previewDC, 0, 0, xorBits, entry);

    CloseClipboard();
    ReleaseDC(preview, previewDC);
}
