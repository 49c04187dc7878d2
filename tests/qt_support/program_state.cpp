// Resetting the program-wide state between tests.
#include "program_state.h"

#include "bitmap_buttons.h"
#include "color_table.h"
#include "dos_drives.h"
#include "editor_launch.h"
#include "icon_workspace.h"
#include "navigation.h"

#include <cstring>

namespace {
// Puts the program's globals back to their starting values so that each test begins alike, and
// releases what they own at the end. The flag carries from startProgramAfresh to endProgram
// whether there are button faces to free.
bool facesLoaded = false;
}

void startProgramAfresh(const std::string& folder, bool withButtonFaces) {
    std::filesystem::current_path(folder);
    dos::loadDosDrives();
    std::strcpy(szFileMask, "*.ic?");
    std::memset(szDefaultExt, 0, sizeof szDefaultExt);
    std::memset(szListPrefix, 0, sizeof szListPrefix);
    cmdline = 502;
    // The bitmap is deleted before the workspace is overwritten, since the assignment would lose
    // its only handle here.
    if (iconWorkspace.hasWorkingBitmap)
        DeleteObject(iconWorkspace.workingBitmap);
    iconWorkspace = IconWorkspace{};
    FillColorTable();
    facesLoaded = withButtonFaces;
    if (withButtonFaces)
        LoadButtonFaces(nullptr);
}

void endProgram(const std::filesystem::path& directory) {
    if (facesLoaded)
        FreeButtonFaces();
    facesLoaded = false;
    if (iconWorkspace.hasWorkingBitmap)
        DeleteObject(iconWorkspace.workingBitmap);
    iconWorkspace = IconWorkspace{};
    std::filesystem::current_path(directory);
}
