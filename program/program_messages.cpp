// One place for the caption and style that every failure message of the program shares.
#include "program_messages.h"

#include "control_ids.h"

void ShowExclamation(HWND owner, const char* text) {
    MessageBox(owner, text, kProgramCaption, MB_OK | MB_ICONEXCLAMATION);
}

void ReportNoFileName(HWND owner) { MessageBox(owner, "No Filename Specified.", nullptr, MB_OK | MB_ICONQUESTION); }
