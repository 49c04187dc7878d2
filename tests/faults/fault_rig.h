// The faults a test makes for the program's file writes: file systems of its own (a small tmpfs,
// a read-only bind mount) in a mount namespace of the test process, a kill at a chosen system
// call of a step run in a child, and a count of open descriptors.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace faults {

// A private mount namespace for this process, made once; empty when there is one, else why not.
std::string mountsRefused();

// A tmpfs of `bytes` (rounded up to pages by the kernel) mounted on a fresh folder.
class SmallTmpfs {
public:
    explicit SmallTmpfs(std::size_t bytes);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    const std::string& path() const { return where; }
    const std::string& refusal() const { return why; } // empty when mounted

    // Fills what is free with a file of its own, so the next write finds the disk full.
    bool fill();
    void unfill();

private:
    std::string where, why;
};

// `folder` seen read-only at a fresh folder (a bind mount remounted read-only).
class ReadOnlyView {
public:
    explicit ReadOnlyView(const std::string& folder);
    ~ReadOnlyView();
    ReadOnlyView(const ReadOnlyView&) = delete;
    ReadOnlyView& operator=(const ReadOnlyView&) = delete;
    const std::string& path() const { return where; }
    const std::string& refusal() const { return why; }

private:
    std::string where, why;
};

enum class KillOutcome { Killed, Finished, Refused };

// Runs `step` in a child traced system call by system call and kills it with SIGKILL when it
// reaches its `stop`-th stop (each entry to and exit from a call is one), which lands the kill
// inside whatever the step was doing; Finished when the step ended before that.
KillOutcome killAtStop(const std::function<void()>& step, int stop);

// The hidden temp files (".NAME.XXXXXX") of a replacement of `name` in `folder`, removed, so
// the next case starts clean: what a killed write left there.
std::vector<std::string> takeLeftovers(const std::string& folder, const std::string& name);

// The descriptors this process has open.
int openDescriptors();

} // namespace faults
