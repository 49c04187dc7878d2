// What start-up loads for the whole run and the dialogs use: the instance, the application icon
// and the cursors.
#pragma once

#include "windows.h"

extern HINSTANCE hInstance;
extern HICON hAppIcon;
extern HCURSOR hArrowCursor;
extern HCURSOR hCrossCursor;
