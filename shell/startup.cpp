// The program's entry: prepares the colour table, icon, cursors and button faces, runs the
// browser as its one window, and frees what it loaded when the browser ends.
#include "bitmap_buttons.h"
#include "browser_dialog.h"
#include "color_table.h"
#include "icon_workspace.h"
#include "program_objects.h"

int WinMain(HINSTANCE instance, HINSTANCE, char*, int) {
    // The previous instance, the command line and the show state are not used: copies run side
    // by side, and the browser opens where the program was started.
    hInstance = instance;
    FillColorTable();
    hAppIcon = LoadIcon(instance, "GLPHWL");
    hArrowCursor = LoadCursor(nullptr, IDC_ARROW);
    hCrossCursor = LoadCursor(instance, "crosshair");
    LoadButtonFaces(instance);

    FARPROC browser = MakeProcInstance(BLD_VIEWICONSDLGPROC, instance);
    DialogBox(instance, "FselInput", nullptr, browser);
    FreeProcInstance(browser);

    FreeButtonFaces();
    if (iconWorkspace.hasWorkingBitmap) {
        DeleteObject(iconWorkspace.workingBitmap);
        iconWorkspace.hasWorkingBitmap = 0; // the workspace no longer owns a bitmap
    }
    return 0;
}
