// A library's bytes from an open file, read in windows of a few KiB with a bound on all it reads.
#pragma once

#include "icon_library.h"

namespace exe {

class FileSource final : public LibrarySource {
public:
    // `budget`: bytes read in all, beyond which every view is empty, so a file costs at most that.
    FileSource(int fd, std::uint64_t fileSize, std::uint64_t budget) : fd_(fd), size_(fileSize), budget_(budget) {}

    ByteView view(std::uint64_t at, std::size_t count) override;
    std::uint64_t size() const override { return size_; }

private:
    static constexpr std::size_t kWindow = 4096;
    int fd_;
    std::uint64_t size_, budget_;
    std::uint64_t start_ = 0;
    std::vector<std::uint8_t> window_;
};

} // namespace exe
