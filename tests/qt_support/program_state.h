// The program's own state as it is at start, for tests that run its dialogs one after another.
#pragma once

#include <filesystem>
#include <string>

// Makes `folder` the current directory and reads the drive table afresh (after the test has
// written its profile), puts the path buffers, mask, default extension, cmdline setting and the
// icon workspace back to their start, fills the colour table and loads the button faces.
void startProgramAfresh(const std::string& folder, bool withButtonFaces = true);

// Frees the button faces and the working bitmap, and goes back to `directory`.
void endProgram(const std::filesystem::path& directory);
