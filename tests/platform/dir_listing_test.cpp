// The order of a sorted directory list, as the file dialogs show it.
#include "dir_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Entries = std::vector<std::string>;

const Entries kSorted = {"[..]",     "[cats]",   "[Sub]",     "[-a-]",     "[-c-]", "[x",
                         "A.ico",    "a.ico",    "Abcdefgh",  "abcdefgh",  "ABCDEFGH1",
                         "abcdefgh2", "b.ico",   "\xC3\xA9.ico"};

// Parent, directories, drives, then files; without regard to case, names alike past their eighth
// byte or equal but for case in a total order, bytes above 127 after every letter.
TEST(DirListingOrder, ParentDirectoriesDrivesThenFilesWithoutRegardToCase) {
    for (int shift = 0; shift < int(kSorted.size()); ++shift) {
        Entries entries = kSorted;
        std::reverse(entries.begin(), entries.end());
        std::rotate(entries.begin(), entries.begin() + shift, entries.end());
        sortEntries(entries);
        EXPECT_EQ(entries, kSorted) << "from shift " << shift;
    }
}

TEST(DirListingOrder, TenThousandNamesOfAnyCaseComeOutInOrder) {
    Entries expected;
    for (int i = 0; i < 10000; ++i)
        expected.push_back((i % 3 ? "icon" : "ICON") + std::to_string(100000 + i) + ".ico");
    Entries entries = expected;
    std::reverse(entries.begin(), entries.end());
    std::rotate(entries.begin(), entries.begin() + 4321, entries.end());
    sortEntries(entries);
    EXPECT_EQ(entries, expected);
}

} // namespace
