// The host layer's own facts: the one ASCII case fold, and writes past a file-size limit that
// fail instead of ending the program.
#include "ascii_case.h"
#include "host_files.h"

#include "host_file_helpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(AsciiCase, FoldsOnlyAsciiLettersWhateverTheLocale) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"ICONS.ICO", "icons.ico", true},
        {"MiXeD", "mIxEd", true},
        {"a.ico", "a.icon", false},
        {"[", "{", false}, // the bytes after 'Z' and 'z' are no letters
        {"@", "`", false},
        {"\xC9", "\xE9", false}, // É and é in Latin-1: other bytes stay as they are
        {"caf\xC3\xA9", "CAF\xC3\xA9", true},
        {"", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::sameIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;

    EXPECT_EQ(host::asciiUpper('q'), 'Q');
    EXPECT_EQ(host::asciiLower('Q'), 'q');
    EXPECT_EQ(host::asciiUpper('\xE9'), '\xE9');
    EXPECT_TRUE(host::lessInListOrder("apple", "BANANA"));
    EXPECT_FALSE(host::lessInListOrder("BANANA", "apple"));
    EXPECT_TRUE(host::lessInListOrder("zebra", "\xC3\xA9t\xC3\xA9")) << "bytes above 127 sort last";
}

// A limit of 10 bytes, then 100 bytes written in a child: how many went out, and that it lived.
TEST(FileSizeLimit, AWritePastItFailsAndTheProgramGoesOn) {
    const fs::path file = fs::temp_directory_path() / ("host_test." + std::to_string(::getpid()));
    const struct {
        const char* what;
        bool ignoredAtStart; // as the program's main() does
        bool throughWriteFully;
        long expected;
    } cases[] = {
        {"writeFully, signal at its default", false, true, 10},
        {"writeFully after ignoreFileSizeSignal", true, true, 10},
        {"a plain write after ignoreFileSizeSignal", true, false, 10},
    };
    for (const auto& c : cases) {
        ChildOutcome<long> outcome = inChild([&c, &file] {
            if (c.ignoredAtStart)
                host::ignoreFileSizeSignal();
            rlimit limit{10, 10};
            int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return -1L;
            const std::string bytes(100, 'b');
            long written = 0;
            if (c.throughWriteFully) {
                written = long(host::writeFully(fd, bytes.data(), bytes.size()));
            } else {
                written = long(::write(fd, bytes.data(), bytes.size()));
                written += ::write(fd, bytes.data(), bytes.size()) < 0 && errno == EFBIG ? 0 : 1000;
            }
            ::close(fd);
            return written;
        });
        EXPECT_TRUE(outcome.exited) << c.what << ": killed by signal " << outcome.signal;
        EXPECT_EQ(outcome.result, c.expected) << c.what;
        EXPECT_EQ(fs::file_size(file), 10u) << c.what;
    }
    fs::remove(file);
}

} // namespace
