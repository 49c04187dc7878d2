// A worker of the converter: a process of its own that converts the pictures the shared counter
// hands it, puts their icons in place a batch at a time, and reports each to the parent.
#pragma once

#include "convert_plan.h"

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace convert {

// How a job ended, as a worker tells the parent.
enum class Status : std::uint8_t {
    Converted, // the text, if any, is the decoder's warnings
    Failed,
    FolderRefuses, // the output folder takes no files at all (full, read-only): the batch stops
};

// What every worker shares: the next picture to start.
struct Shared {
    std::atomic<std::size_t> next{0};
};

struct WorkerWord { // the head of a report, written with its text in one write so reports never interleave
    std::uint32_t job;
    Status status;
    std::uint16_t length;
};
constexpr std::size_t kMaxWordText = 2048; // a word and its text stay within PIPE_BUF
static_assert(sizeof(WorkerWord) + kMaxWordText <= PIPE_BUF);

// In memory shared with the parent: what the worker is doing, for when it dies or hangs.
struct WorkerSlot {
    std::atomic<std::int64_t> job{-1}; // the picture being converted; -1 between pictures
    std::atomic<std::int64_t> started{0}; // when it began that picture; 0: idle
    std::atomic<std::int64_t> flushing{0}; // when it began putting a batch in place; 0: none
    static constexpr std::size_t kBatch = 256;
    std::atomic<std::uint32_t> held[2]{}; // icons of each batch written but not yet in place
    std::uint32_t heldJobs[2][kBatch];
};

std::int64_t nowNs();

// Converts `first`, then the jobs the shared counter hands out, until none is left, reporting each
// job on `out`. `syncedAtEnd`: the folder the parent syncs at the end, which the worker does not.
void runWorker(const std::vector<Job>& jobs, const IconKind& kind, WorkerSlot& slot, Shared& shared,
               const std::string& syncedAtEnd, int out, const std::vector<std::size_t>& first);

} // namespace convert
