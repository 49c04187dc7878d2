// The program's one list of its control ids, menu commands, caption and profile names; the
// dialog templates of resources/ use the same ids (tests/resources checks them).
#pragma once

// The browser's caption and that of the program's own message boxes.
inline constexpr const char* kProgramCaption = "Glyphwell";

// The settings in the profile.
inline constexpr const char* kProfileSection = "Glyphwell";
inline constexpr const char* kEditorKey = "iconeditor";
inline constexpr const char* kCmdlineKey = "cmdline";

// Enter and Escape in every dialog: the browser's Edit and Exit, Save and Cancel, OK and Cancel.
constexpr int kOkId = 1;
constexpr int kCancelId = 2;

// Both file dialogs (FSELINPUT, SAVEICON).
constexpr int kDrivesListId = 201;
constexpr int kNameEditId = 202;
constexpr int kFilesListId = 203;
constexpr int kPathStaticId = 206;

// The browser (FSELINPUT): the preview and the owner-drawn buttons besides Edit and Exit.
constexpr int kPreviewId = 220;
constexpr int kCopyButtonId = 400;
constexpr int kSaveButtonId = 401;
constexpr int kDeleteButtonId = 402;
constexpr int kPasteButtonId = 403;
constexpr int kCutButtonId = 404;

// What the browser appends to its system menu.
constexpr unsigned kAboutCommand = 2002;
constexpr unsigned kSetupCommand = 2003;
constexpr unsigned kMenuSeparatorId = 999;

// Setup (TESTER): the editor's name and the two radio buttons, whose ids are also the values of
// the profile's cmdline: 501 passes the file to the editor, 502 does not.
constexpr int kEditorNameEditId = 204;
constexpr short kPassFileName = 501;
constexpr short kEditorAlone = 502;
