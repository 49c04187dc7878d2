// Windows of a file read with pread, the last one kept: a library's tables are small and lie together.
#include "file_source.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace exe {

ByteView FileSource::view(std::uint64_t at, std::size_t count) {
    if (at > size_ || count > size_ - at)
        return {};
    if (at < start_ || at + count > start_ + window_.size()) {
        const std::size_t length = std::size_t(std::min<std::uint64_t>(std::max(count, kWindow), size_ - at));
        if (length > budget_)
            return {};
        budget_ -= length;
        window_.resize(length);
        std::size_t done = 0;
        while (done < length) {
            ssize_t got = ::pread(fd_, window_.data() + done, length - done, off_t(at + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += std::size_t(got);
        }
        window_.resize(done);
        start_ = at;
    }
    return ByteView{window_}.sub(std::size_t(at - start_), count);
}

} // namespace exe
