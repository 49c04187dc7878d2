// The thumbnailer's command line and its one pass from input file to PNG file, for main() and
// the fuzz target alike.
#include "thumbnail_command.h"

#include "icon_library.h"
#include "host_files.h"
#include "png_codec.h"
#include "thumbnail.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Thumbnail sizes run from 128 (normal) to 1024 (xx-large); anything up to this is drawn.
constexpr long kLargestSize = 1024;
// All it reads of a file: far more than any icon or a library's tables and first group take.
constexpr std::uint64_t kReadBudget = std::uint64_t(32) << 20;

// A hostile file costs at most `budget` bytes read: past it, every view is empty.
class BudgetedSource final : public exe::LibrarySource {
public:
    BudgetedSource(exe::LibrarySource& from, std::uint64_t budget) : from_(from), left_(budget) {}
    ByteView view(std::uint64_t at, std::size_t count) override {
        if (count > left_)
            return {};
        left_ -= count;
        return from_.view(at, count);
    }
    std::uint64_t size() const override { return from_.size(); }

private:
    exe::LibrarySource& from_;
    std::uint64_t left_;
};

int usage() {
    std::fputs("Usage: glyphwell-thumbnailer INPUT OUTPUT [SIZE]\n"
               "       glyphwell-thumbnailer -s SIZE INPUT OUTPUT\n"
               "Writes OUTPUT, a PNG of at most SIZE (default 128) pixels a side, of the icon file, cursor,\n"
               "or Windows program or library INPUT.\n",
               stderr);
    return 2;
}

bool parseSize(const char* text, int& size) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno || end == text || *end || value < 1 || value > kLargestSize)
        return false;
    size = int(value);
    return true;
}

int fail(const char* what, const char* path) {
    std::fprintf(stderr, "glyphwell-thumbnailer: %s: %s\n", path, what);
    return 1;
}

} // namespace

int runThumbnailer(int argc, char** argv) {
    int size = 128;
    const char* paths[2] = {};
    int named = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc) {
            if (!parseSize(argv[++i], size))
                return usage();
        } else if (named < 2) {
            paths[named++] = argv[i];
        } else if (named == 2 && parseSize(argv[i], size)) {
            ++named;
        } else {
            return usage();
        }
    }
    if (named < 2)
        return usage();

    // Non-blocking, so that a FIFO cannot hold it; only a regular file is read.
    int in = ::open(paths[0], O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st {};
    if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode))
        return fail("cannot be read as a file", paths[0]);
    exe::FileSource file(in, std::uint64_t(st.st_size));
    BudgetedSource source(file, kReadBudget);
    std::vector<std::uint8_t> png = thumbnail::encodePng(thumbnail::thumbnailOf(source, size));
    ::close(in);
    if (png.empty())
        return fail("holds no icon", paths[0]);

    int out = ::open(paths[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        return fail(std::strerror(errno), paths[1]);
    const bool written = host::writeFully(out, png.data(), png.size()) == png.size();
    if (::close(out) != 0 || !written) {
        ::unlink(paths[1]);
        return fail("could not be written", paths[1]);
    }
    return 0;
}
