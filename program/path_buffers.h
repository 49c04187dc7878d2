// The path buffers that both file dialogs and the editor launch work on, and the path operations
// they all need: the current path read back from its static, default extensions, drives.
#pragma once

#include "windows.h"

extern char szWorkPath[256];
extern char szFileName[128];
extern char szCurrentDir[128];
extern char szListPrefix[128];
extern char szFileMask[128]; // "*.ic?" at start
extern char szDefaultExt[32];

// Reads the current path shown in static 206 into szCurrentDir; a shortened one is replaced by
// the current directory when that fits, and is left as it is otherwise.
void ReadCurrentDir(HWND dialog);

// True for a path text that the static shortened with "...": one that is not the current
// directory itself, since a folder's real name may hold "..." too. Such a text names no folder.
bool IsShortenedPath(const char* path);

// False, and `name` unchanged, when the extension would not fit the 128-byte name.
bool ApplyDefaultExtension(char* name, const char* defaultExt);

// Makes the drive of a path's "X:" prefix current; a path without one changes nothing.
void ChangeToPathDrive(const char* path);

// The message for a name or path that does not fit its buffer.
void ReportNameTooLong(HWND dialog);
