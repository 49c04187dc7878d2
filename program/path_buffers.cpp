// The path buffers, and the reading of the current path with its shortened form told apart.
#include "path_buffers.h"

#include "control_ids.h"
#include "program_messages.h"

#include <cstring>

char szWorkPath[256];
char szFileName[128];
char szCurrentDir[128];
char szListPrefix[128];
char szFileMask[128] = "*.ic?";
char szDefaultExt[32];

void ReadCurrentDir(HWND dialog) {
    GetDlgItemText(dialog, kPathStaticId, szCurrentDir, sizeof szCurrentDir);
    if (IsShortenedPath(szCurrentDir))
        dos::getcwd(szCurrentDir, 127); // left as it was when the directory does not fit
}

bool IsShortenedPath(const char* path) {
    if (!std::strstr(path, "..."))
        return false;
    // The static shows the current directory, whole or shortened; a whole one is that directory.
    char current[sizeof szCurrentDir];
    return !dos::getcwd(current, 127) || std::strcmp(current, path) != 0;
}

bool ApplyDefaultExtension(char* name, const char* defaultExt) {
    if (std::strchr(name, '.'))
        return true;
    if (std::strlen(name) + std::strlen(defaultExt) >= sizeof szFileName)
        return false;
    std::strcat(name, defaultExt);
    return true;
}

void ChangeToPathDrive(const char* path) {
    char letter = path[0];
    if (path[0] && path[1] == ':' && ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')))
        dos::setDrive((letter & ~0x20) - 'A' + 1);
}

void ReportNameTooLong(HWND dialog) {
    ShowExclamation(dialog, "The name and its path are too long (more than 127 characters).");
}
