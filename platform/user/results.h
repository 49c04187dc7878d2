// What the user's input did, told to a screen reader: the dialog manager gathers what one key,
// click or press does (an icon shown, a copy, a paste, a file moved to the trash, a beep) and
// says it once the input is answered, through the backend; nothing changes on the screen.
#pragma once

#include "host_trash.h"
#include "window.h"

#include <string>
#include <utility>
#include <vector>

namespace user {

enum class Result { Shown, Copied, Pasted, NoPicture, Trashed, Deleted, Refused };

// Open while one input is handled; the outermost says what was noted when it closes.
class ResultScope {
public:
    explicit ResultScope(Window* dialog);
    ~ResultScope();
    ResultScope(const ResultScope&) = delete;
    ResultScope& operator=(const ResultScope&) = delete;
};

// The command the open input is: the label of the button it clicks ("Delete"), or "Cut".
void nameCommand(const std::string& label);
// `detail` names what is shown, for Result::Shown. Outside an input it is said at once.
void noteResult(Result what, const std::string& detail = {});
// The sentence a screen reader hears for what was noted during `command`, empty for nothing.
std::string resultText(const std::string& command, const std::vector<std::pair<Result, std::string>>& noted);

// The desktop's trash, with what it did noted: the handler the backend gives the DOS layer.
host::TrashResult moveToTrashAndTell(const char* hostPath);

} // namespace user
