// Replays a fuzz target's seed corpus and every input that once failed it, without libFuzzer.
#include "fuzz_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Runs every file of the folder but its README; how many there were.
int replayFolder(const std::filesystem::path& folder) {
    int replayed = 0;
    if (!std::filesystem::is_directory(folder))
        return 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().filename() == "README")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        ++replayed;
    }
    return replayed;
}

} // namespace

TEST(FuzzReplay, EveryCrasherNowRunsClean) {
    EXPECT_GT(replayFolder(GLYPHWELL_CRASHERS), 0) << "nothing to replay: no input in the target's crashers folder";
}

TEST(FuzzReplay, EverySeedRunsClean) {
    EXPECT_GT(replayFolder(GLYPHWELL_CORPUS), 0) << "the target has seeds of the project's own files";
}
