// The navigation over the path buffers: filling the lists, masks, default extensions, full
// paths, drives and directories, and Delete.
#include "navigation.h"

#include "icon_loader.h"

#include <cstring>

namespace {

// Copies `text` into `buffer` of `size` bytes when it fits, and says whether it did.
bool copyIfFits(char* buffer, std::size_t size, const char* text) {
    std::size_t n = std::strlen(text);
    if (n >= size)
        return false;
    std::memmove(buffer, text, n + 1);
    return true;
}

// The extension RememberDefaultExtension would take from `mask`, or null.
const char* rememberableExtension(const char* mask) {
    const char* dot = std::strchr(mask, '.');
    if (!dot || std::strpbrk(dot, "*?"))
        return nullptr;
    return dot;
}

} // namespace

bool HasWildcard(const char* text) { return std::strpbrk(text, "*?") != nullptr; }

bool ReadNameEdit(HWND dialog) {
    char text[1024];
    GetDlgItemText(dialog, kNameEditId, text, sizeof text);
    if (!copyIfFits(szFileName, sizeof szFileName, text)) {
        ReportNameTooLong(dialog);
        return false;
    }
    return true;
}

void RefreshFileLists(HWND dialog) {
    std::strcpy(szWorkPath, szListPrefix); // 127 + 127 characters always fit the 256 bytes
    std::strcat(szWorkPath, szFileMask);
    DlgDirList(dialog, szWorkPath, kDrivesListId, kPathStaticId, DDL_EXCLUSIVE | DDL_DRIVES | DDL_DIRECTORY);
    DlgDirList(dialog, szWorkPath, kFilesListId, kPathStaticId, 0);
    SetDlgItemText(dialog, kNameEditId, szFileMask);
}

void SplitPathSpec(const char* text, char* directory, char* spec) {
    const char* p = text + lstrlen(text);
    while (p > text && *p != ':' && *p != '\\')
        p = AnsiPrev(text, p);
    if (*p == ':' || *p == '\\') {
        lstrcpy(spec, p + 1);
        std::size_t n = std::size_t(p - text) + 1;
        std::memmove(directory, text, n);
        directory[n] = '\0';
    } else {
        lstrcpy(spec, text);
        directory[0] = '\0';
    }
}

void RememberDefaultExtension(char* defaultExt, const char* mask) {
    const char* extension = rememberableExtension(mask);
    if (extension)
        copyIfFits(defaultExt, sizeof szDefaultExt, extension); // ApplyFileMask has refused longer ones
}

bool BuildFullPath() {
    // A shortened path text that the current directory could not replace names no directory.
    if (IsShortenedPath(szCurrentDir))
        return false;
    char name[sizeof szFileName];
    std::strcpy(name, szFileName);
    if (!ApplyDefaultExtension(name, szDefaultExt))
        return false;
    std::strcpy(szWorkPath, szCurrentDir);
    std::size_t length = std::strlen(szWorkPath);
    if (length == 0 || szWorkPath[length - 1] != '\\')
        std::strcat(szWorkPath, "\\");
    if (std::strlen(szWorkPath) + std::strlen(name) >= sizeof szFileName)
        return false;
    std::strcat(szWorkPath, name);
    std::strcpy(szFileName, szWorkPath);
    return true;
}

void ApplyFileMask(HWND dialog) {
    // A mask whose extension would not fit the default extension changes nothing.
    const char* lastPart = std::strrchr(szFileName, '\\');
    const char* specPart = lastPart ? lastPart + 1 : (std::strrchr(szFileName, ':') ? std::strrchr(szFileName, ':') + 1 : szFileName);
    const char* extension = rememberableExtension(specPart);
    if (extension && std::strlen(extension) >= sizeof szDefaultExt) {
        ReportNameTooLong(dialog);
        return;
    }
    SplitPathSpec(szFileName, szWorkPath, szFileMask);
    if (szWorkPath[0])
        std::strcpy(szListPrefix, szWorkPath);
    RememberDefaultExtension(szDefaultExt, szFileMask);
    ChangeToPathDrive(szFileName);
    RefreshFileLists(dialog);
}

void OpenListsOnCurrentDirectory(HWND dialog) {
    std::memset(szListPrefix, 0, sizeof szListPrefix);
    RefreshFileLists(dialog);
    SetDlgItemText(dialog, kNameEditId, szFileMask);
    SendDlgItemMessage(dialog, kNameEditId, EM_SETSEL, 0, MAKELONG(0, 32767));
    SetFocus(GetDlgItem(dialog, kNameEditId));
}

void HandleDrivesList(HWND dialog, UINT code) {
    if (code != LBN_SELCHANGE && code != LBN_DBLCLK)
        return;
    if (!DlgDirSelect(dialog, szWorkPath, kDrivesListId))
        return;
    std::strcat(szWorkPath, szFileMask); // a selection of at most 127 and the mask fit the 256 bytes
    if (code == LBN_SELCHANGE) {
        if (std::strlen(szWorkPath) >= sizeof szFileName) {
            ReportNameTooLong(dialog);
            return;
        }
        SetDlgItemText(dialog, kNameEditId, szWorkPath);
        return;
    }
    ChangeToPathDrive(szWorkPath);
    DlgDirList(dialog, szWorkPath, kDrivesListId, kPathStaticId, DDL_EXCLUSIVE | DDL_DRIVES | DDL_DIRECTORY);
    std::memset(szListPrefix, 0, sizeof szListPrefix);
    RefreshFileLists(dialog);
}

bool HandleFileDialogList(HWND dialog, WPARAM listId, UINT code, bool showPreview) {
    if (listId == kDrivesListId) {
        HandleDrivesList(dialog, code);
        return false;
    }
    HandleFilesList(dialog, code, showPreview);
    return code == LBN_DBLCLK;
}

void HandleFilesList(HWND dialog, UINT code, bool showPreview) {
    if (code != LBN_SELCHANGE)
        return;
    DlgDirSelect(dialog, szWorkPath, kFilesListId);
    SetDlgItemText(dialog, kNameEditId, szWorkPath);
    SendDlgItemMessage(dialog, kNameEditId, EM_SETSEL, 0, MAKELONG(0, 32767));
    if (!showPreview)
        return;
    if (!ReadNameEdit(dialog))
        return;
    ReadCurrentDir(dialog);
    if (!BuildFullPath()) {
        ReportNameTooLong(dialog);
        return;
    }
    HWND preview = GetDlgItem(dialog, kPreviewId);
    HDC dc = GetDC(preview);
    LoadIconFile(dialog, dc, szFileName);
    ReleaseDC(preview, dc);
}

void DeleteNamedFile(HWND dialog) {
    if (!ReadNameEdit(dialog))
        return;
    ReadCurrentDir(dialog);
    if (HasWildcard(szFileName))
        return;
    if (!ApplyDefaultExtension(szFileName, szDefaultExt)) {
        ReportNameTooLong(dialog);
        return;
    }
    // Only a file of the directory shown is deleted: a name with a drive or directory of its own,
    // or a directory that cannot be entered, deletes nothing.
    bool bare = !std::strpbrk(szFileName, "\\/:") && std::strcmp(szFileName, "..") != 0;
    ChangeToPathDrive(szCurrentDir);
    bool entered = !IsShortenedPath(szCurrentDir) && dos::chdir(szCurrentDir) == 0;
    // A file that stays (read-only, or a trash that did not take it) is heard, not silently kept.
    if (bare && entered && dos::remove(szFileName) != 0)
        MessageBeep(0);
    DlgDirList(dialog, szFileMask, kFilesListId, kPathStaticId, 0);
}
