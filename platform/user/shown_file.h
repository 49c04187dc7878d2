// The file named on the command line, shown as the user would show it: a click on its entry in
// the dialog's Files list.
#pragma once

#include "window.h"

#include <string>

namespace user {

// Clicks the entry `name` (a bare file name, as listed) in `dialog`'s lists. A file that the
// mask leaves out is listed first by its own extension, typed as "*.EXT" and Enter into the
// dialog's focused edit. False when no list holds the name even then.
bool showFileAsClicked(Window* dialog, const std::string& name);

// A file or folder dropped on `dialog`, by its host path: the folder is listed, typed as
// "C:\\FOLDER\\MASK" and Enter into the dialog's edit (the mask of the edit when it holds one,
// else *.ic?); a file's folder is listed by the file's extension and the file clicked. False when
// the dialog has no edit or the file is not listed even then.
bool openDroppedPath(Window* dialog, const std::string& hostPath, bool isFolder);

// Whether `dialog` lists folders and files (an edit and a list that DlgDirList fills), so that a
// path dropped on it is listed; the others (Setup, About) take none.
bool listsFiles(const Window* dialog);

} // namespace user
