// What the user of the converter is told: each failure and warning, counts, and a progress line
// that only a terminal gets.
#pragma once

#include "convert_worker.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstddef>
#include <string>
#include <vector>

#include <unistd.h>

namespace convert {

// Counts, errors and the progress line, which only a terminal gets.
class Report {
public:
    // `progress`: whether a terminal may be shown the progress line.
    Report(std::size_t total, bool progress) : total_(total), done_(total, false), terminal_(progress && ::isatty(STDERR_FILENO) == 1) {}

    bool reported(std::size_t job) const { return done_[job]; }
    bool all() const { return finished_ == total_; }

    void done(const Job& job, std::size_t index, Status status, const std::string& text) {
        if (done_[index])
            return;
        done_[index] = true;
        ++finished_;
        if (status != Status::Converted)
            ++failed_;
        if (status == Status::FolderRefuses && total_ > 1) {
            if (!folderReported_)
                say("glyphwell: %s: %s; stopping\n", std::filesystem::path(job.output).parent_path().c_str(), text.c_str());
            folderReported_ = true;
        } else if (status != Status::Converted) {
            say("glyphwell: %s: %s\n", job.input.c_str(), text.c_str());
        } else if (!text.empty()) {
            std::size_t from = 0;
            for (std::size_t end; from < text.size(); from = end + 1) {
                end = std::min(text.find('\n', from), text.size());
                say("glyphwell: %s: warning: %s\n", job.input.c_str(), text.substr(from, end - from).c_str());
            }
        }
        showProgress();
    }
    // Jobs never finished because the output folder refused them count as failed, unnamed; a
    // batch with failures ends with their count, so that none goes unseen among the names.
    void finish() {
        const std::size_t untried = total_ - finished_;
        failed_ += untried;
        if (total_ > 1 && failed_ > 0) {
            if (untried > 0)
                say("glyphwell: %zu of %zu pictures not converted, %zu of them not tried\n", failed_, total_, untried);
            else
                say("glyphwell: %zu of %zu pictures not converted\n", failed_, total_);
            lineShown_ = false;
        }
        if (lineShown_)
            std::fputc('\n', stderr);
    }
    bool stopped() const { return folderReported_; }
    std::size_t failed() const { return failed_; }

private:
    // Once a batch has taken a second, and then ten times a second: how many are done, how fast,
    // and how long the rest will take at that rate.
    void showProgress() {
        const auto now = std::chrono::steady_clock::now();
        if (!terminal_ || now - start_ < std::chrono::seconds(1) || (now - shown_ < std::chrono::milliseconds(100) && finished_ < total_))
            return;
        shown_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count(), rate = double(finished_) / seconds;
        const long left = rate > 0 ? long(double(total_ - finished_) / rate + 0.5) : 0;
        std::fprintf(stderr, "\r%zu/%zu done, %.0f a second, %ld:%02ld left", finished_, total_, rate, left / 60, left % 60);
        if (failed_ > 0)
            std::fprintf(stderr, ", %zu failed", failed_);
        std::fputs("\x1b[K", stderr);
        lineShown_ = true;
    }

    template <class... Args>
    void say(const char* format, Args... args) {
        if (lineShown_)
            std::fputs("\r\x1b[K", stderr);
        std::fprintf(stderr, format, args...);
    }
    std::size_t total_, finished_ = 0, failed_ = 0;
    std::vector<bool> done_;
    bool terminal_, lineShown_ = false, folderReported_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), shown_{};
};

} // namespace convert
