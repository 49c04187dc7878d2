// LaunchIconEditor: the command line built in szWorkPath from the profile's iconeditor and,
// with cmdline 501, the file name; started in the directory the browser shows.
#include "editor_launch.h"

#include "path_buffers.h"
#include "program_messages.h"

#include <cstdio>
#include <cstring>
#include <string>

short cmdline = kEditorAlone;

namespace {

constexpr const char* kDefaultEditor = "sdkpaint.exe";

// The file name as one argument of WinExec's command line, exactly as it is: bare when it holds
// no blank and no quote (the usual case, one blank and the name), otherwise in quotes with each
// of its own quotes doubled. A name that begins with "-" or "+" goes as "./NAME", the same file,
// so that no editor takes it for an option or a command ("+cmd" in vi).
std::string asOneArgument(const char* name) {
    std::string file = (name[0] == '-' || name[0] == '+') ? std::string("./") + name : std::string(name);
    if (!std::strpbrk(file.c_str(), " \t\""))
        return file;
    std::string quoted = "\"";
    for (char c : file)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

void reportNotStarted(HWND dialog, const char* editor) {
    std::string text = std::string("The icon editor \"") + editor + "\" could not be started.";
    ShowExclamation(dialog, text.c_str());
}

void reportCommandLineTooLong(HWND dialog) {
    ShowExclamation(dialog, "The editor's command line is too long (more than 255 characters).");
}

} // namespace

bool StoreEditorSettings(const char* editor, short choice) {
    char number[8];
    std::snprintf(number, sizeof number, "%d", choice);
    const char* const keys[] = {kEditorKey, kCmdlineKey};
    const char* const values[] = {editor, number};
    return WriteProfileKeys(kProfileSection, keys, values, 2);
}

void ReportEditorNameTooLong(HWND dialog) {
    ShowExclamation(dialog, "The icon editor's name is too long (more than 127 characters).");
}

void LaunchIconEditor(HWND dialog) {
    if (!szFileName[0]) {
        ReportNoFileName(dialog);
        return;
    }
    ReadCurrentDir(dialog);
    if (!ApplyDefaultExtension(szFileName, szDefaultExt)) {
        ReportNameTooLong(dialog);
        return;
    }

    // Read through a larger buffer so that a longer value is refused, not cut into another command.
    char editor[1024];
    GetProfileString(kProfileSection, kEditorKey, "", editor, sizeof editor);
    if (std::strlen(editor) >= 128) {
        ReportEditorNameTooLong(dialog);
        return;
    }
    std::strcpy(szWorkPath, editor);
    cmdline = short(GetProfileInt(kProfileSection, kCmdlineKey, kEditorAlone));
    if (!szWorkPath[0]) {
        StoreEditorSettings(kDefaultEditor, cmdline);
        std::strcpy(szWorkPath, kDefaultEditor);
    }
    const std::string program = szWorkPath;
    // The editor inherits the process's directory, so a bare name means the file listed there;
    // a typed relative path is resolved from there too.
    ChangeToPathDrive(szCurrentDir);
    dos::chdir(szCurrentDir);
    if (cmdline == kPassFileName) {
        // A name typed with a drive or a folder (D:\house.ico, ..\icons\a.ico) is a DOS path, which
        // no host editor opens: it gets the file's host path. A bare name is the file in the
        // folder the editor starts in, as for a selected file.
        char host[sizeof szWorkPath];
        const char* file = std::strpbrk(szFileName, ":\\") && dos::hostpath(szFileName, host, sizeof host)
                               ? host : szFileName;
        std::string argument = asOneArgument(file);
        if (std::strlen(szWorkPath) + 1 + argument.size() >= sizeof szWorkPath) {
            reportCommandLineTooLong(dialog);
            return;
        }
        std::strcat(szWorkPath, " ");
        std::strcat(szWorkPath, argument.c_str());
    }

    if (WinExec(szWorkPath, SW_SHOW) <= 31) // 31 and below are WinExec's errors
        reportNotStarted(dialog, program.c_str());
}
