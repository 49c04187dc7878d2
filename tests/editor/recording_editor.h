// A stand-in for the user's icon editor: a shell script put first on PATH that records, for
// every start, its working directory and its arguments byte for byte.
#pragma once

#include "icon_fixtures.h"

#include <string>
#include <vector>

struct EditorLaunch {
    std::string directory; // physical, as pwd -P gives it
    std::vector<std::string> arguments;
};

class RecordingEditor {
public:
    // The script under each of `names` in a fresh folder, which goes first on PATH.
    explicit RecordingEditor(const std::vector<std::string>& names = {"sdkpaint"});
    ~RecordingEditor(); // PATH as it was
    RecordingEditor(const RecordingEditor&) = delete;
    RecordingEditor& operator=(const RecordingEditor&) = delete;

    const std::string& folder() const { return scripts.host; }
    // Writes one more copy of the script, under `name` in `folder`.
    void install(const std::string& folder, const std::string& name) const;

    // What was recorded so far, in the order the starts happened.
    std::vector<EditorLaunch> launches() const;
    // Polls until at least `count` starts are recorded; false when `ms` pass first.
    bool waitForLaunches(std::size_t count, int ms = 5000) const;

private:
    TempFolder scripts;
    std::string savedPath;
    bool hadPath = false;
};
