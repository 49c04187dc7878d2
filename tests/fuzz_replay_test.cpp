// Replays every input that once crashed the fuzz target, without libFuzzer.
#include "load_icon_fuzzer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

TEST(FuzzCrashers, EveryCrasherNowRunsClean) {
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(GLYPHWELL_CRASHERS)) {
        if (!entry.is_regular_file() || entry.path().filename() == "README")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        ++replayed;
    }
    EXPECT_GT(replayed, 0) << "the crashers folder holds the inputs the fuzzer once failed on";
}
