// Fuzz target: any bytes as an icon file, decoded into the workspace and rendered, then encoded
// again as a save would; GDI objects must not leak, and an accepted icon must be described by its
// entry and re-encode into the length its save template gives.
#include "color_table.h"
#include "fuzz_input.h"
#include "icon_loader.h"
#include "icon_workspace.h"
#include "recording_windows.h"
#include "window.h"
#include "control_ids.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using fuzzing::fail;

struct FuzzRig {
    HWND dialog = recording::makeDialog(300, 200, {kPreviewId});
    FuzzRig() { FillColorTable(); }
};

FuzzRig& rig() {
    static FuzzRig instance;
    return instance;
}

// A zero-sized entry leaves no bitmap to count.
int workingBitmaps() { return iconWorkspace.hasWorkingBitmap && iconWorkspace.workingBitmap ? 1 : 0; }

// What SaveIconFile encodes before it writes: the working bitmap's pixels packed as XOR bits.
void encodeAsSaved(HWND dialog) {
    IconWorkspace& ws = iconWorkspace;
    HDC ownerDC = GetDC(dialog);
    EnsureWorkingBitmap(ownerDC);
    HDC memoryDC = CreateCompatibleDC(ownerDC);
    SelectObject(memoryDC, ws.workingBitmap);
    BYTE packed[kImageBitsSize];
    std::memcpy(packed, ws.imageBits, sizeof packed);
    PackXorBits(memoryDC, ws.iconEntry, packed);
    SaveLayout layout = SaveTemplateFor(ws.iconEntry.bColorCount, ws.iconEntry.bHeight);
    std::size_t length = layout.header.size() + (layout.header.empty() ? 0 : layout.bitsLength);
    if (length != 0 && length != 198 && length != 326 && length != 766)
        fail("a save would write " + std::to_string(length) + " bytes");
    if (XorBitsOffset(ws.iconEntry.bColorCount) + layout.bitsLength > kImageBitsSize)
        fail("a save would write past the image bits");
    DeleteDC(memoryDC);
    ReleaseDC(dialog, ownerDC);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzRig& r = rig();
    int before = LiveGdiObjects() - workingBitmaps();
    HWND preview = GetDlgItem(r.dialog, kPreviewId);
    HDC previewDC = GetDC(preview);
    short shown = LoadIconBytes(r.dialog, previewDC, std::span<const BYTE>(data, size));
    ReleaseDC(preview, previewDC);
    if (shown) {
        const ICONDIRENTRY& e = iconWorkspace.iconEntry;
        char caption[128];
        std::snprintf(caption, sizeof caption, "Glyphwell - %u Colors : %u X %u", unsigned(e.bColorCount),
                      unsigned(e.bWidth), unsigned(e.bHeight));
        if (r.dialog->text != caption)
            fail("caption " + r.dialog->text + ", entry says " + caption);
        if (!recording::log().messageBoxes.empty())
            fail("an accepted icon showed a message");
    } else if (recording::log().messageBoxes.size() != 1) {
        fail("a refused icon showed " + std::to_string(recording::log().messageBoxes.size()) + " messages");
    }
    encodeAsSaved(r.dialog);
    int after = LiveGdiObjects() - workingBitmaps();
    if (before != after)
        fail("GDI objects before " + std::to_string(before) + ", after " + std::to_string(after));
    recording::log().messageBoxes.clear();
    recording::log().calls.clear();
    return 0;
}
