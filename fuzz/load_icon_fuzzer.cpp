// Fuzz target: any bytes as an icon file, loaded, rendered and saved again; GDI objects must not
// leak and a saved file must have one of the four lengths the templates give.
#include "color_table.h"
#include "icon_fixtures.h"
#include "icon_loader.h"
#include "icon_workspace.h"
#include "icon_writer.h"
#include "load_icon_fuzzer.h"
#include "recording_windows.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {

struct FuzzRig {
    TempFolder folder;
    HWND dialog = recording::makeDialog(300, 200, {220});
    std::string input = folder.host + "/input.ico";
    std::string inputDos = folder.dos("input.ico");
    std::string outputDos = folder.dos("output.ico");
    std::string output = folder.host + "/output.ico";
    FuzzRig() { FillColorTable(); }
};

FuzzRig& rig() {
    static FuzzRig instance;
    return instance;
}

// A zero-sized entry leaves no bitmap to count.
int workingBitmaps() { return iconWorkspace.hasWorkingBitmap && iconWorkspace.workingBitmap ? 1 : 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzRig& r = rig();
    FILE* f = std::fopen(r.input.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    int before = LiveGdiObjects() - workingBitmaps();
    HDC previewDC = GetDC(GetDlgItem(r.dialog, 220));
    LoadIconFile(r.dialog, previewDC, r.inputDos.c_str());
    ReleaseDC(GetDlgItem(r.dialog, 220), previewDC);
    if (SaveIconFile(r.dialog, r.outputDos.c_str(), iconWorkspace.iconEntry) == 1) {
        struct stat st {};
        if (stat(r.output.c_str(), &st) != 0) {
            std::fprintf(stderr, "no %s (%s)\n", r.output.c_str(), r.outputDos.c_str());
            std::abort();
        }
        long length = long(st.st_size);
        if (length != 0 && length != 198 && length != 326 && length != 766) {
            std::fprintf(stderr, "saved %ld bytes\n", length);
            std::abort();
        }
    }
    int after = LiveGdiObjects() - workingBitmaps();
    if (before != after) {
        std::fprintf(stderr, "GDI objects before %d, after %d\n", before, after);
        std::abort();
    }
    recording::log().messageBoxes.clear();
    recording::log().calls.clear();
    return 0;
}
