// The program's own message boxes: caption "Glyphwell", an OK button and the exclamation icon.
#pragma once

#include "windows.h"

void ShowExclamation(HWND owner, const char* text);

// "No Filename Specified.": no caption of its own, and the question-mark icon.
void ReportNoFileName(HWND owner);
