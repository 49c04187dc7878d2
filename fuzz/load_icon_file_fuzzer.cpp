// Fuzz target: any bytes as an icon file on disk, opened and read by LoadIconFile with its one
// read; it must show what LoadIconBytes shows for the same bytes (result, caption, working
// bitmap, messages), and leave no handle or GDI object behind.
#include "color_table.h"
#include "control_ids.h"
#include "fuzz_input.h"
#include "icon_fixtures.h"
#include "icon_loader.h"
#include "icon_workspace.h"
#include "recording_windows.h"
#include "window.h"

#include <dirent.h>
#include <string>
#include <vector>

namespace {

using fuzzing::fail;

// Filling the colour table in the constructor puts it in place before the first load.
struct FuzzRig {
    HWND dialog = recording::makeDialog(300, 200, {kPreviewId});
    TempFolder folder;
    FuzzRig() { FillColorTable(); }
};

// Built on the first input and kept for the whole run, so the dialog, the folder and the global
// workspace carry over from one input to the next.
FuzzRig& rig() {
    static FuzzRig instance;
    return instance;
}

// The count includes the "." and ".." entries and the descriptor opendir itself holds, so only the
// difference between two calls means anything.
int openDescriptors() {
    int count = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++count;
        closedir(d);
    }
    return count;
}

struct Shown {
    short result;
    std::string caption;
    std::vector<COLORREF> pixels;
    std::size_t messages;
};

// Resetting the caption first gives both loads the same start, so a load that leaves it alone
// compares equal.
template <typename Load> Shown show(FuzzRig& r, Load load) {
    HWND preview = GetDlgItem(r.dialog, kPreviewId);
    HDC previewDC = GetDC(preview);
    SetWindowText(r.dialog, "Glyphwell");
    short result = load(previewDC);
    ReleaseDC(preview, previewDC);
    Shown shown{result, r.dialog->text, {}, recording::log().messageBoxes.size()};
    // The working bitmap: what the preview paints, Copy copies and Save writes.
    if (iconWorkspace.hasWorkingBitmap && iconWorkspace.workingBitmap) {
        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, iconWorkspace.workingBitmap);
        // The grid is fixed whatever the entry's size, giving 1024 samples; with no working bitmap
        // the list stays empty, so a bitmap after only one of the loads also counts as a
        // difference.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                shown.pixels.push_back(GetPixel(dc, x, y));
        DeleteDC(dc);
    }
    // Cleared after the count is taken, so the next load's messages are counted from zero.
    recording::log().messageBoxes.clear();
    recording::log().calls.clear();
    return shown;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzRig& r = rig();
    const std::string path = r.folder.dos("input.ico");
    r.folder.write("input.ico", Bytes(data, data + size));
    int descriptors = openDescriptors();
    // The working bitmap outlives a load, so it is left out of the count: 10 objects without one
    // and 11 with one both give 10.
    int objects = LiveGdiObjects() - (iconWorkspace.hasWorkingBitmap && iconWorkspace.workingBitmap ? 1 : 0);
    Shown fromFile = show(r, [&](HDC dc) { return LoadIconFile(r.dialog, dc, path.c_str()); });
    if (openDescriptors() != descriptors)
        fail("LoadIconFile left a file open");
    Shown fromBytes = show(r, [&](HDC dc) { return LoadIconBytes(r.dialog, dc, std::span<const BYTE>(data, size)); });
    if (fromFile.result != fromBytes.result)
        fail("the file gave " + std::to_string(fromFile.result) + ", its bytes " + std::to_string(fromBytes.result));
    if (fromFile.caption != fromBytes.caption)
        fail("the file's caption " + fromFile.caption + ", its bytes' " + fromBytes.caption);
    if (fromFile.messages != fromBytes.messages)
        fail("the file and its bytes showed different messages");
    if (fromFile.pixels != fromBytes.pixels)
        fail("the file and its bytes showed different pixels");
    // Counted after both loads, so a leak in either one shows here.
    if (LiveGdiObjects() - (iconWorkspace.hasWorkingBitmap && iconWorkspace.workingBitmap ? 1 : 0) != objects)
        fail("GDI objects leaked");
    return 0;
}
