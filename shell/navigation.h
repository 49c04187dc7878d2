// Directory navigation and file masks of the browser and Save Icon As over the shared path
// buffers: the lists, masks and default extensions, full paths, the lists' notifications, Delete.
#pragma once

#include "control_ids.h"
#include "path_buffers.h"

void RefreshFileLists(HWND dialog);
void SplitPathSpec(const char* text, char* directory, char* spec);
void RememberDefaultExtension(char* defaultExt, const char* mask);
// False when the full path would not fit szFileName, or szCurrentDir is still a shortened path
// text; then neither buffer names another file.
bool BuildFullPath();
void ApplyFileMask(HWND dialog);

// What both file dialogs do when they open: the lists of the current directory without a prefix,
// and the mask in the edit, all of it selected and focused, so typing replaces it.
void OpenListsOnCurrentDirectory(HWND dialog);

// Reads the edit 202 into szFileName; a text longer than 127 characters is refused with a message
// (false) rather than cut into the name of another file.
bool ReadNameEdit(HWND dialog);

bool HasWildcard(const char* text);

// The lists' notifications. For the Files list a selection change puts the name into the edit
// and, in the browser (`showPreview`), shows the file; the caller runs its command 1 on a double click.
void HandleDrivesList(HWND dialog, UINT code);
void HandleFilesList(HWND dialog, UINT code, bool showPreview);
// Either list's notification, as both file dialogs take them: true for a double click on a file,
// on which the caller runs its command 1.
bool HandleFileDialogList(HWND dialog, WPARAM listId, UINT code, bool showPreview);

// The browser's Delete command: the file named in the edit, in the directory shown.
void DeleteNamedFile(HWND dialog);
