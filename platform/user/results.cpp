// The results of the user's input, gathered while it is handled and said once it is answered.
#include "results.h"

#include "dialog_manager.h"
#include "window_backend.h"

#include <algorithm>

namespace {

// State shared by the nested scopes of one input. `depth` counts the scopes open, and 0 means
// none; `noted` keeps its results in the order they came, which is the order they are spoken in.
struct OpenInput {
    int depth = 0;
    Window* dialog = nullptr;
    std::string command;
    std::vector<std::pair<user::Result, std::string>> noted;
};
OpenInput input;

void say(Window* dialog, const std::string& text) {
    if (!text.empty())
        windowBackend().announce(dialog, text);
}

} // namespace

namespace user {

ResultScope::ResultScope(Window* dialog) {
    // Only the outermost scope starts a fresh record, with its own depth already counted as 1. A
    // nested scope just raises the depth, and its `dialog` is ignored.
    if (input.depth++ == 0)
        input = OpenInput{1, dialog, {}, {}};
}

ResultScope::~ResultScope() {
    if (--input.depth > 0)
        return;
    // The record is taken out and reset before anything is said, so a result noted during the
    // announcement finds depth 0 and is not added to a finished input.
    OpenInput done = std::move(input);
    input = OpenInput{};
    // Handling the input may have closed the dialog it began in, so the stored pointer is checked
    // before use.
    Window* dialog = isOpen(done.dialog) ? done.dialog : innermostDialog();
    say(dialog, resultText(done.command, done.noted));
}

void nameCommand(const std::string& label) {
    // The first label wins: a command named later in the same input does not replace it.
    if (input.depth > 0 && input.command.empty())
        input.command = label;
}

void noteResult(Result what, const std::string& detail) {
    if (input.depth > 0)
        input.noted.emplace_back(what, detail);
    else
        say(innermostDialog(), resultText({}, {{what, detail}}));
}

std::string resultText(const std::string& command, const std::vector<std::pair<Result, std::string>>& noted) {
    auto has = [&](Result r) {
        return std::any_of(noted.begin(), noted.end(), [r](const auto& n) { return n.first == r; });
    };
    std::vector<std::string> parts;
    // Repeats are dropped, so two Copied notes still give one "copied", at the first one's place.
    auto add = [&](const std::string& part) {
        if (!part.empty() && std::find(parts.begin(), parts.end(), part) == parts.end())
            parts.push_back(part);
    };
    // A beep says the command did not do what it is for: what it would have done goes unsaid.
    const bool refused = has(Result::Refused);
    for (const auto& [what, detail] : noted) {
        switch (what) {
        case Result::Shown:
            add(detail);
            break;
        case Result::Copied:
            add(command == "Cut" ? "the area cut, in the icon and on the clipboard" : "copied");
            break;
        case Result::Pasted:
            if (command != "Cut") // the area goes through the clipboard into the icon
                add("pasted");
            break;
        case Result::NoPicture:
            add("nothing pasted: the clipboard holds no picture");
            break;
        case Result::Trashed:
            add("moved to the trash");
            break;
        case Result::Deleted:
            // The refusal may be noted after the deletion, so the whole list was searched
            // beforehand: Deleted then Refused under "Delete" gives just "Delete refused".
            if (!refused)
                add("deleted");
            break;
        case Result::Refused:
            add(command.empty() ? "refused" : command + " refused");
            break;
        }
    }
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

host::TrashResult moveToTrashAndTell(const char* hostPath) {
    host::TrashResult result = host::moveToDesktopTrash(hostPath);
    if (result == host::TrashResult::Moved)
        noteResult(Result::Trashed);
    else if (result == host::TrashResult::NoTrash)
        noteResult(Result::Deleted); // a beep follows where the file cannot be deleted either
    // Any other outcome is returned without a note.
    return result;
}

} // namespace user
