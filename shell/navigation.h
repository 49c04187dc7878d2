// Directory navigation and file masks shared by the browser, Save Icon As and the
// editor launch: the path buffers, the current mask and default extension, the lists' notifications.
#pragma once

#include "windows.h"

extern char szWorkPath[256];
extern char szFileName[128];
extern char szCurrentDir[128];
extern char szListPrefix[128];
extern char szFileMask[128];
extern char szDefaultExt[32];

// Control ids the two file dialogs share.
constexpr int kDrivesListId = 201;
constexpr int kNameEditId = 202;
constexpr int kFilesListId = 203;
constexpr int kPathStaticId = 206;

void RefreshFileLists(HWND dialog);
void SplitPathSpec(const char* text, char* directory, char* spec);
void RememberDefaultExtension(char* defaultExt, const char* mask);
// False, and `name` unchanged, when the extension would not fit the 128-byte name.
bool ApplyDefaultExtension(char* name, const char* defaultExt);
void ChangeToPathDrive(const char* path);
void ReadCurrentDir(HWND dialog);
// False when the full path would not fit szFileName; then neither buffer names another file.
bool BuildFullPath();
void ApplyFileMask(HWND dialog);

// What both file dialogs do when they open: the lists of the current directory without a prefix,
// and the mask in the edit, all of it selected and focused, so typing replaces it.
void OpenListsOnCurrentDirectory(HWND dialog);

// Reads the edit 202 into szFileName; a text longer than 127 characters is refused with a message
// (false) rather than cut into the name of another file.
bool ReadNameEdit(HWND dialog);
// The message for a name or path that does not fit its buffer.
void ReportNameTooLong(HWND dialog);

bool HasWildcard(const char* text);

// The lists' notifications. For the Files list a selection change puts the name into the edit
// and, in the browser (`showPreview`), shows the file; the caller runs its command 1 on a double click.
void HandleDrivesList(HWND dialog, UINT code);
void HandleFilesList(HWND dialog, UINT code, bool showPreview);

// The browser's Delete command: the file named in the edit, in the directory shown.
void DeleteNamedFile(HWND dialog);
