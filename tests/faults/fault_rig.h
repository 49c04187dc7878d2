// The faults a test makes for the program's file writes: file systems of its own (a small tmpfs,
// a read-only bind mount, from the tests' private mounts), a kill at a chosen system call of a
// step run in a child, and a count of open descriptors.
#pragma once

#include "private_mounts.h"

#include <functional>
#include <string>
#include <vector>

namespace faults {

// The disks of the fault tests' own, made as the platform tests make theirs.
using mounts::ReadOnlyView;
using mounts::SmallTmpfs;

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
