// Host-side helpers of the profile and the DOS stand-in.
#include "host_files.h"

#include <filesystem>
#include <sys/stat.h>

namespace host {

// Folds only A to Z when comparing names, whatever the locale, and settles which file a path
// reaches and what mode a new one gets.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(path, ec))
            break;
        std::filesystem::path target = std::filesystem::read_symlink(path, ec);
        if (ec)
            break;
        // A relative target counts from the link's own folder: /a/b pointing to c gives /a/c.
        path = target.is_absolute() ? target.string()
                                    : (std::filesystem::path(path).parent_path() / target).string();
    }
    return path;
}

mode_t newFileMode() {
    // The mask can only be read by setting it, so it is put back at once.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace host
