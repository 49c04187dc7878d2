// The external icon editor's settings in the profile and its launch from the browser.
#pragma once

#include "control_ids.h"
#include "windows.h"

// The in-memory copy of the profile's cmdline: 501 passes the file to the editor, 502 does not.
extern short cmdline;

// Starts the configured editor in the directory shown, with szFileName (no wildcard) when
// cmdline is 501; an editor that cannot be started is reported by its name.
void LaunchIconEditor(HWND dialog);

// Stores the editor's name and the choice in the profile in one write, so that a reader or
// another copy never sees the one without the other; false when the profile cannot be written.
bool StoreEditorSettings(const char* editor, short choice);

// The Setup dialog's, and the launch's, message for an editor name longer than 127 characters.
void ReportEditorNameTooLong(HWND dialog);
