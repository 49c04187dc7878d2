// Null until start-up loads them.
#include "program_objects.h"

HINSTANCE hInstance;
HICON hAppIcon;
HCURSOR hArrowCursor;
HCURSOR hCrossCursor;
