// The recording editor script and the reading of its records.
#include "recording_editor.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

RecordingEditor::RecordingEditor(const std::vector<std::string>& names) {
    for (const std::string& name : names)
        install(scripts.host, name);
    const char* path = std::getenv("PATH");
    // An unset PATH and an empty one are told apart, so that the destructor can restore either.
    // The value is copied because setenv may invalidate the pointer from getenv.
    hadPath = path != nullptr;
    savedPath = path ? path : "";
    // No colon is added when PATH was unset, since an empty element in it stands for the current
    // directory.
    std::string newPath = scripts.host + (hadPath ? ":" + savedPath : std::string());
    setenv("PATH", newPath.c_str(), 1);
}

RecordingEditor::~RecordingEditor() {
    if (hadPath)
        setenv("PATH", savedPath.c_str(), 1);
    else
        unsetenv("PATH");
}

// Each copy writes its records to `scripts`, wherever it is installed itself, so launches() finds
// them all. A record is the directory and a newline, then each argument ended by a zero byte,
// which no argument can contain.
void RecordingEditor::install(const std::string& folder, const std::string& name) const {
    // Absolute tool paths: a test may leave PATH without the system's folders. A record is
    // written aside and renamed, so one that can be seen is complete; its name sorts by time.
    const std::string records = "'" + scripts.host + "'";
    fs::path script = fs::path(folder) / name;
    std::ofstream(script) << "#!/bin/sh\n"
                          << "record=$(/bin/mktemp " << records << "/.record.XXXXXX) || exit 1\n"
                          << "{ pwd -P; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"$record\"\n"
                          << "/bin/mv \"$record\" " << records << "/launch.$(/bin/date +%s%N).$$\n";
    // The stream above is closed by the end of its statement; Linux refuses to execute a file
    // still open for writing.
    fs::permissions(script, fs::perms::owner_all);
}

std::vector<EditorLaunch> RecordingEditor::launches() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(scripts.host))
        if (e.path().filename().string().rfind("launch.", 0) == 0)
            names.push_back(e.path().string());
    // Directory iteration has no set order. The nanosecond stamps have equal width, so sorting
    // them as text sorts them by time.
    std::sort(names.begin(), names.end());
    std::vector<EditorLaunch> out;
    for (const std::string& name : names) {
        std::ifstream in(name, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EditorLaunch launch;
        std::size_t newline = bytes.find('\n');
        launch.directory = bytes.substr(0, newline);
        // After the newline, a, zero, zero gives "a" and an empty argument. With nothing after the
        // newline the loop is skipped and the list stays empty.
        for (std::size_t at = newline + 1; at < bytes.size();) {
            std::size_t end = bytes.find('\0', at);
            launch.arguments.push_back(bytes.substr(at, end - at));
            at = end + 1;
        }
        out.push_back(std::move(launch));
    }
    return out;
}

bool RecordingEditor::waitForLaunches(std::size_t count, int ms) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (launches().size() < count) {
        // The deadline is tested only after a count that fell short, so records already present
        // succeed even with `ms` at 0.
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // polling, not waiting a fixed time
    }
    return true;
}
