// The external icon editor's settings in the profile and its launch from the browser.
#pragma once

#include "windows.h"

// The in-memory copy of the profile's cmdline: 501 passes the file to the editor, 502 does not.
extern short cmdline;

// Starts the configured editor in the directory shown, with szFileName (no wildcard) when
// cmdline is 501.
void LaunchIconEditor(HWND dialog);

// The profile's section and the command-line choices, shared with the Setup dialog.
inline constexpr const char* kProfileSection = "Glyphwell";
constexpr short kPassFileName = 501;
constexpr short kEditorAlone = 502;

// The Setup dialog's, and the launch's, message for an editor name longer than 127 characters.
void ReportEditorNameTooLong(HWND dialog);
