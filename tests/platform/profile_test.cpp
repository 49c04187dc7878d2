// The profile calls against the bytes of win.ini: what a read gives, what a write leaves in the
// file, and that two programs writing at once lose nothing.
#include "windows.h"

#include "host_file_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Gives a test its own temporary config home, so the calls under test find win.ini below that
// folder and not in the user's real one. The redirect works through XDG_CONFIG_HOME alone, which
// belongs to the whole process; it stays set after a test until the next SetUp overwrites it.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable string;
        // afterwards it holds the real path.
        std::string pattern = (fs::temp_directory_path() / "profile_test.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base = pattern;
        setenv("XDG_CONFIG_HOME", base.c_str(), 1);
        // Just the path is worked out here. Neither the folder nor the file exists until a test
        // makes them, which the missing-file tests depend on.
        ini = base / "glyphwell" / "win.ini";
    }
    void TearDown() override { fs::remove_all(base); }

    // The value as a program would see it through a buffer of `size` bytes.
    std::string get(const char* section, const char* key, const char* defaultValue, int size = 128) {
        // The '#' filling holds no zero, so the terminator that strlen finds below must have been
        // written by the call itself. `size` is also the real end of the vector.
        std::vector<char> buffer(std::size_t(size), '#');
        int copied = GetProfileString(section, key, defaultValue, buffer.data(), size);
        // The returned count leaves out the terminating zero: a full 128-byte buffer gives 127.
        EXPECT_EQ(std::size_t(copied), std::strlen(buffer.data()));
        return buffer.data();
    }

    fs::path base;
    fs::path ini;
};

// ---- Reading ----

const std::string kSample =
    "; Glyphwell settings\r\n"
    "orphan=before any section\n"
    "[Glyphwell]\n"
    "iconeditor = C:\\TOOLS\\SDKPAINT.EXE \t\r\n"
    "cmdline=501\n"
    "quoted=\"C:\\My Icons\\a b.ico\"\n"
    "empty=\n"
    "a line without an equals sign\n"
    "[Other]\n"
    "cmdline=1\n"
    "  [ Spaced ]  trailing words\n"
    "\tkey\t=\tvalue with  inner  blanks\t\n"
    "[glyphwell]\n"
    "late=from a second section of the same name\n"
    "cmdline=shadowed by the first\n";

// One lookup in kSample. The test passes "default" as the fallback, so `expected` set to "default"
// means the key must not be found, while "" means found and empty.
struct ReadCase {
    const char* what;
    const char* section;
    const char* key;
    const char* expected;
};

TEST_F(ProfileTest, ReadsValuesExactlyAsTheFileHoldsThem) {
    writeBytes(ini, kSample);
    // The sample holds Glyphwell twice, in different case. `cmdline` stands in both and the first
    // one, 501, wins; `late` stands in the second alone and must still be found, so a lookup may
    // not stop at the end of the first matching section.
    const ReadCase cases[] = {
        {"backslashes kept, blanks and CR stripped", "Glyphwell", "iconeditor", "C:\\TOOLS\\SDKPAINT.EXE"},
        {"section and key in other case", "GLYPHWELL", "ICONEDITOR", "C:\\TOOLS\\SDKPAINT.EXE"},
        {"plain number", "glyphwell", "cmdline", "501"},
        {"same key in another section", "Other", "CmdLine", "1"},
        {"quotes kept", "Glyphwell", "quoted", "\"C:\\My Icons\\a b.ico\""},
        {"empty value is not the default", "Glyphwell", "empty", ""},
        {"line without equals is no key", "Glyphwell", "a line without an equals sign", "default"},
        {"key before any section belongs to none", "Glyphwell", "orphan", "default"},
        {"blanks around header and key", "spaced", "KEY", "value with  inner  blanks"},
        {"second section of the same name", "Glyphwell", "late", "from a second section of the same name"},
        {"missing key", "Glyphwell", "nothing", "default"},
        {"missing section", "Nowhere", "cmdline", "default"},
    };
    for (const ReadCase& c : cases)
        EXPECT_EQ(get(c.section, c.key, "default"), c.expected) << c.what;
    // A null default counts as an empty string when the key is missing.
    EXPECT_EQ(get("Glyphwell", "nothing", nullptr), "");
}

TEST_F(ProfileTest, MissingFileGivesDefaults) {
    EXPECT_EQ(get("Glyphwell", "iconeditor", "sdkpaint.exe"), "sdkpaint.exe");
    EXPECT_EQ(GetProfileInt("Glyphwell", "cmdline", 502), 502);
    // Reading must not create the file, not even an empty one.
    EXPECT_FALSE(fs::exists(ini));
}

TEST_F(ProfileTest, LongValueIsCutToTheBuffer) {
    std::string value(200, 'v');
    writeBytes(ini, "[Glyphwell]\niconeditor=" + value + "\n");
    // The count is the smaller of size - 1 and the value's 200 bytes: 128 gives 127, 201 is the
    // exact fit, 300 still gives 200, and 1 leaves room for the terminator alone.
    struct {
        int size;
        int copied;
    } const cases[] = {{128, 127}, {2, 1}, {1, 0}, {201, 200}, {300, 200}};
    for (const auto& c : cases) {
        // The call is told c.size, not the vector's length, so a write past the promised size
        // lands in the guard bytes and shows up in the last check instead of corrupting memory.
        std::vector<char> buffer(std::size_t(c.size) + 8, '#'); // 8 guard bytes past the end
        EXPECT_EQ(GetProfileString("Glyphwell", "iconeditor", "", buffer.data(), c.size), c.copied);
        EXPECT_EQ(std::string(buffer.data()), value.substr(0, std::size_t(c.copied))) << c.size;
        EXPECT_EQ(std::string(buffer.end() - 8, buffer.end()), "########") << c.size;
    }
    char buffer[128];
    std::string longDefault(300, 'd');
    // The default is cut by the same rule as a stored value: 300 bytes into 128 give 127 and a
    // zero.
    EXPECT_EQ(GetProfileString("Glyphwell", "nothing", longDefault.c_str(), buffer, 128), 127);
    EXPECT_EQ(std::string(buffer), longDefault.substr(0, 127));
}

TEST_F(ProfileTest, NullKeyListsTheSectionsKeyNames) {
    // Expected names are D and E. The commented line and the line without an equals sign are no
    // keys, and `d` repeats `D` in another case, so it is listed once, in the first spelling.
    writeBytes(ini, "[Drives]\nD=/media/cdrom\n; E=commented out\nE = /mnt/e\nd=again\nno equals\n"
                    "[Other]\nF=/x\n");
    struct {
        int size;
        std::string bytes; // what the buffer holds, up to and including the list's last zero
        // Counts the names with their own zeros but not the zero that closes the list. "D", "E"
        // and their zeros make 4, so 5 bytes hold the whole list; a list cut short returns size -
        // 2, as 4 gives 2 and 3 gives 1.
        int copied;
    } const cases[] = {
        {64, "D\0E\0\0"s, 4},
        {5, "D\0E\0\0"s, 4},
        {4, "D\0\0\0"s, 2}, // cut, still ending in two zeros
        {3, "D\0\0"s, 1},
        {1, "\0"s, 0},
    };
    for (const auto& c : cases) {
        std::vector<char> buffer(std::size_t(c.size), '#');
        EXPECT_EQ(GetProfileString("drives", nullptr, "", buffer.data(), c.size), c.copied) << c.size;
        // Compared by length, since a string built from the pointer alone would stop at the zero
        // after the first name.
        EXPECT_EQ(std::string(buffer.data(), c.bytes.size()), c.bytes) << c.size;
    }
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    // An unknown section gives an empty list, not an error. The '#' filling proves that the zero
    // was written.
    EXPECT_EQ(GetProfileString("Nowhere", nullptr, "", buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer[0], '\0');
}

TEST_F(ProfileTest, IntIsTheLeadingDecimalNumber) {
    writeBytes(ini, "[Glyphwell]\nplain=501\nnegative=-12 apples\nplus=+7\nblanks=  42  \nempty=\n"
                    "words=abc\nhex=0x1F\nhuge=99999999999\nhugeNegative=-99999999999\nsign=-\n");
    // The default 502 applies to a missing key alone. A key that is there but has no leading
    // digits gives 0, as `empty`, `words` and `sign` do; `hex` stops at the x after its 0. Numbers
    // beyond the range of int are held at its nearest end instead of wrapping.
    struct {
        const char* key;
        // The lowest int is written as -2147483647 - 1 because 2147483648 by itself does not fit
        // an int.
        int expected;
    } const cases[] = {
        {"plain", 501}, {"negative", -12},  {"plus", 7},       {"blanks", 42},
        {"empty", 0},   {"words", 0},       {"hex", 0},        {"huge", 2147483647},
        {"sign", 0},    {"missing", 502},   {"hugeNegative", -2147483647 - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetProfileInt("Glyphwell", c.key, 502), c.expected) << c.key;
    EXPECT_EQ(GetProfileInt("GLYPHWELL", "PLAIN", 502), 501);
}

// ---- Writing ----

struct WriteCase {
    const char* what;
    // The whole file before the call, line ends included; `after` is compared with it byte for
    // byte.
    std::string before;
    const char* section;
    // Null removes the whole section.
    const char* key;
    // Null removes the key, whereas an empty string keeps it with nothing after the equals sign.
    const char* value;
    std::string after;
};

// An edit keeps the neighbouring lines as they were, but the replaced line is written anew from
// the caller's key: "  CmdLine = 502" becomes "cmdline=501", without the indent, the blanks or the
// old spelling.
TEST_F(ProfileTest, WriteChangesOnlyItsOwnLine) {
    // Added lines take the file's own line end. A last line without one is finished first: "x=1"
    // followed by a lone CR needs just the LF to become a CRLF line. A new section gets one blank
    // line before it, unless the file is empty or already ends in a blank line. A new key goes
    // right after the section's last key, so blank lines and comments leading to the next section
    // stay with that section.
    const WriteCase cases[] = {
        {"replace in the middle, backslashes kept",
         "; top comment\n[Glyphwell]\niconeditor=old.exe\ncmdline=502\n\n; about Other\n[Other]\nx=1\n",
         "Glyphwell", "iconeditor", "C:\\PAINT\\new.exe",
         "; top comment\n[Glyphwell]\niconeditor=C:\\PAINT\\new.exe\ncmdline=502\n\n; about Other\n[Other]\nx=1\n"},
        {"replace in other case keeps the CRLF", "[GLYPHWELL]\r\n  CmdLine = 502\r\nx=1\r\n",
         "glyphwell", "cmdline", "501", "[GLYPHWELL]\r\ncmdline=501\r\nx=1\r\n"},
        {"new key after the section's last key",
         "[Glyphwell]\ncmdline=502\n\n; next\n[Other]\nx=1\n", "Glyphwell", "iconeditor",
         "sdkpaint.exe", "[Glyphwell]\ncmdline=502\niconeditor=sdkpaint.exe\n\n; next\n[Other]\nx=1\n"},
        {"new key in an empty section", "[Glyphwell]\n[Other]\n", "Glyphwell", "k", "v",
         "[Glyphwell]\nk=v\n[Other]\n"},
        {"new key, last line without newline", "[Glyphwell]\nx=1", "Glyphwell", "cmdline", "501",
         "[Glyphwell]\nx=1\ncmdline=501\n"},
        {"new section at the end", "[Other]\nx=1\n", "Glyphwell", "cmdline", "501",
         "[Other]\nx=1\n\n[Glyphwell]\ncmdline=501\n"},
        {"new section, file without final newline", "[Other]\nx=1", "Glyphwell", "cmdline", "501",
         "[Other]\nx=1\n\n[Glyphwell]\ncmdline=501\n"},
        {"new section after a blank last line", "[Other]\nx=1\n\n", "Glyphwell", "cmdline", "501",
         "[Other]\nx=1\n\n[Glyphwell]\ncmdline=501\n"},
        {"new section in a CRLF file", "[Other]\r\nx=1\r\n", "Glyphwell", "cmdline", "501",
         "[Other]\r\nx=1\r\n\r\n[Glyphwell]\r\ncmdline=501\r\n"},
        {"new key, last line ending in a lone CR", "[Glyphwell]\r\nx=1\r", "Glyphwell", "cmdline", "501",
         "[Glyphwell]\r\nx=1\r\ncmdline=501\r\n"},
        {"new section, last line ending in CRs", "[Other]\r\nx=G\r\r", "Glyphwell", "cmdline", "501",
         "[Other]\r\nx=G\r\r\n\r\n[Glyphwell]\r\ncmdline=501\r\n"},
        {"empty file", "", "Glyphwell", "cmdline", "501", "[Glyphwell]\ncmdline=501\n"},
        {"empty value", "[Glyphwell]\niconeditor=old\n", "Glyphwell", "iconeditor", "",
         "[Glyphwell]\niconeditor=\n"},
        {"null value deletes the key, not its namesake elsewhere",
         "[Glyphwell]\niconeditor=old\ncmdline=502\n[Other]\niconeditor=keep\n", "Glyphwell",
         "iconeditor", nullptr, "[Glyphwell]\ncmdline=502\n[Other]\niconeditor=keep\n"},
        {"null key deletes the section with its comments",
         "; top\n[Glyphwell]\na=1\n; inside\n[Other]\nb=2\n", "GLYPHWELL", nullptr, nullptr,
         "; top\n[Other]\nb=2\n"},
        {"deleting a missing key changes nothing", "; c\n[Glyphwell]\na=1\n", "Glyphwell", "b",
         nullptr, "; c\n[Glyphwell]\na=1\n"},
    };
    for (const WriteCase& c : cases) {
        // Starts from fresh bytes, so one failing case cannot spoil the next.
        writeBytes(ini, c.before);
        EXPECT_EQ(WriteProfileString(c.section, c.key, c.value), TRUE) << c.what;
        EXPECT_EQ(readBytes(ini), c.after) << c.what;
        // Without a key there is nothing to read back. After a delete the read has to fall through
        // to its default, "gone".
        if (c.key) {
            EXPECT_EQ(get(c.section, c.key, "gone"), c.value ? c.value : "gone") << c.what;
        }
    }
}

TEST_F(ProfileTest, RefusedWritesLeaveTheFileAlone) {
    const std::string before = "[Glyphwell]\ncmdline=502\n";
    // Written out, these inputs would read back as something else. The first would add a line
    // "[Evil]" and so open a new section; the key "a=b" would make the line "a=b=1", which can be
    // read as key `a`; the key " " is empty once its blanks are stripped.
    const struct {
        const char* what;
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"value with a newline", "Glyphwell", "cmdline", "501\n[Evil]"},
        {"value with a CR", "Glyphwell", "cmdline", "501\r"},
        {"key with an equals sign", "Glyphwell", "a=b", "1"},
        {"empty key", "Glyphwell", " ", "1"},
        {"key that reads as a header", "Glyphwell", "[x", "1"},
        {"key that reads as a comment", "Glyphwell", ";x", "1"},
        {"section with a bracket", "Gly]phwell", "cmdline", "1"},
        {"empty section", "", "cmdline", "1"},
        {"null section", nullptr, "cmdline", "1"},
    };
    for (const auto& c : cases) {
        writeBytes(ini, before);
        EXPECT_EQ(WriteProfileString(c.section, c.key, c.value), FALSE) << c.what;
        // The return value is not enough: a write could report failure after it has already
        // changed the file.
        EXPECT_EQ(readBytes(ini), before) << c.what;
    }
}

TEST_F(ProfileTest, WriteCreatesTheMissingFoldersAndNoStrayFiles) {
    // Two missing levels above the glyphwell folder, so creating just the last one would not do.
    fs::path deep = base / "not" / "yet";
    setenv("XDG_CONFIG_HOME", deep.c_str(), 1);
    // Deleting from a file that does not exist succeeds, as there is nothing left to delete.
    EXPECT_EQ(WriteProfileString("Glyphwell", "cmdline", nullptr), TRUE);
    EXPECT_FALSE(fs::exists(deep / "glyphwell" / "win.ini")) << "a delete creates no file";
    EXPECT_EQ(WriteProfileString("Glyphwell", "iconeditor", "C:\\TOOLS\\PAINT.EXE"), TRUE);
    EXPECT_EQ(readBytes(deep / "glyphwell" / "win.ini"), "[Glyphwell]\niconeditor=C:\\TOOLS\\PAINT.EXE\n");
    // The lock file stays beside win.ini after the write. A further name here would be a temp file
    // left behind.
    EXPECT_EQ(namesIn(deep / "glyphwell"), (std::vector<std::string>{"win.ini", "win.ini.lock"}));
}

TEST_F(ProfileTest, WriteKeepsTheFilesModeAndWritesThroughALink) {
    writeBytes(base / "glyphwell" / "real.ini", "[Glyphwell]\ncmdline=502\n");
    // 0640 is neither the 0600 that mkstemp gives nor the 0644 of a common umask, so a replacement
    // file that did not copy the old mode would usually show.
    fs::permissions(base / "glyphwell" / "real.ini", fs::perms(0640));
    // The target is relative, so it is resolved from the link's own folder and not from the
    // current one.
    fs::create_symlink("real.ini", ini);
    EXPECT_EQ(WriteProfileString("Glyphwell", "cmdline", "501"), TRUE);
    // A rename over the link's own path would turn win.ini into a plain file and leave real.ini at
    // 502. The write has to follow the link first and replace its target.
    EXPECT_TRUE(fs::is_symlink(ini));
    EXPECT_EQ(readBytes(base / "glyphwell" / "real.ini"), "[Glyphwell]\ncmdline=501\n");
    EXPECT_EQ(fs::status(base / "glyphwell" / "real.ini").permissions(), fs::perms(0640));
}

TEST_F(ProfileTest, LocationFollowsTheEnvironmentAtEachCall) {
    // Three files hold the same key with different values, so the value read tells which path was
    // chosen. A location remembered from an earlier call would give the wrong word.
    writeBytes(base / "one" / "glyphwell" / "win.ini", "[G]\nk=one\n");
    writeBytes(base / "two" / "glyphwell" / "win.ini", "[G]\nk=two\n");
    writeBytes(base / "home" / ".config" / "glyphwell" / "win.ini", "[G]\nk=home\n");
    setenv("XDG_CONFIG_HOME", (base / "one").c_str(), 1);
    EXPECT_EQ(get("G", "k", ""), "one");
    setenv("XDG_CONFIG_HOME", (base / "two").c_str(), 1);
    EXPECT_EQ(get("G", "k", ""), "two");
    // Copied into a string before HOME is changed, because the pointer from getenv may not survive
    // a setenv.
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", (base / "home").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(get("G", "k", ""), "home");
    // A relative XDG_CONFIG_HOME is treated as if it were not set, so the lookup falls back to
    // .config under HOME again.
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(get("G", "k", ""), "home");
    // TearDown does not restore HOME, so the test does it here.
    setenv("HOME", home.c_str(), 1);
}

// ---- Writes that cannot complete ----

// A file-size limit stands in for a full disk; the signal that comes with it is left at its
// default, as in a program that never set it aside.
TEST_F(ProfileTest, AWriteOverTheFileSizeLimitFailsAndKeepsTheProfile) {
    constexpr rlim_t kLimit = 4096;
    const std::string head = "[Glyphwell]\ncmdline=502\n";
    // Both cases end above 4096 bytes by different ways. The first file already has 6027, so even
    // a value of equal length cannot be written out again. The second has 3927; swapping the 3
    // bytes of 502 for 300 gives 4224.
    const struct {
        const char* what;
        std::string before;
        std::string value;
    } cases[] = {
        {"profile larger than the limit", head + "; " + std::string(6000, 'x') + "\n", "501"},
        {"the new value takes it past the limit", head + "; " + std::string(3900, 'x') + "\n", std::string(300, 'v')},
    };
    for (const auto& c : cases) {
        writeBytes(ini, c.before);
        // Done in a child because the hard limit is lowered too, which an ordinary process cannot
        // raise again, and because the signal could end the whole test run.
        ChildOutcome<BOOL> outcome = inChild([&c] {
            rlimit fileSize{kLimit, kLimit};
            // -1 is neither TRUE nor FALSE, so a limit that could not be set fails the check below
            // instead of passing for a refused write.
            if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
                return BOOL(-1);
            return WriteProfileString("Glyphwell", "cmdline", c.value.c_str());
        });
        // The default action of SIGXFSZ ends the process. A normal exit shows that the write call
        // itself kept the signal from doing so.
        ASSERT_TRUE(outcome.exited) << c.what << ": killed by signal " << outcome.signal;
        EXPECT_EQ(outcome.result, FALSE) << c.what;
        EXPECT_EQ(readBytes(ini), c.before) << c.what;
        EXPECT_EQ(namesIn(ini.parent_path()), (std::vector<std::string>{"win.ini", "win.ini.lock"})) << c.what;
    }
}

// In an append-only folder the rename over win.ini is refused, and so would be the removal of a
// temp file made for it.
TEST_F(ProfileTest, AWriteTheFolderRefusesLeavesNoTempFile) {
    // This write puts win.ini and its lock file in place while the folder still accepts changes;
    // the later name check expects exactly these two.
    ASSERT_EQ(WriteProfileString("Glyphwell", "cmdline", "502"), TRUE);
    const std::string before = readBytes(ini);
    AppendOnlyFolder appendOnly(ini.parent_path());
    if (!appendOnly.permitted())
        GTEST_SKIP() << "chattr +a not permitted here";
    EXPECT_EQ(WriteProfileString("Glyphwell", "cmdline", "501"), FALSE);
    // Removing a section also rewrites the file, so it must be refused in the same way as a
    // changed value.
    EXPECT_EQ(WriteProfileString("Glyphwell", nullptr, nullptr), FALSE);
    EXPECT_EQ(readBytes(ini), before);
    EXPECT_EQ(namesIn(ini.parent_path()), (std::vector<std::string>{"win.ini", "win.ini.lock"}));
}

// A read-only win.ini is refused as a read-only icon is: its owner meant it to stay.
TEST_F(ProfileTest, AReadOnlyProfileIsLeftAsItIs) {
    writeBytes(ini, "[Glyphwell]\ncmdline=502\n");
    fs::permissions(ini, fs::perms(0444));
    // Replacing a file by rename needs write permission on the folder, not on the file, so mode
    // 0444 alone would not stop it. The refusal has to come from a look at the file's own mode.
    EXPECT_EQ(WriteProfileString("Glyphwell", "cmdline", "501"), FALSE);
    EXPECT_EQ(readBytes(ini), "[Glyphwell]\ncmdline=502\n");
    EXPECT_EQ(fs::status(ini).permissions(), fs::perms(0444));
    EXPECT_EQ(get("Glyphwell", "cmdline", ""), "502");
}

// ---- Files that are not INI ----

TEST_F(ProfileTest, JunkIsReadAsFarAsItMakesSense) {
    std::string binary;
    // The bytes are the same at each run. 251 is prime and 7919 is not a multiple of it, so any
    // 251 bytes in a row hold the values 0 to 250 once each.
    for (int i = 0; i < 4096; ++i)
        binary.push_back(char((i * 7919 + 13) % 251)); // every byte value, NULs and CRs included
    // The s suffix keeps the bytes after an embedded zero. A zero inside a value ends what the
    // caller sees, hence "ab"; a zero before "[G]" means the line does not start with a bracket,
    // so no section opens. A header without its closing bracket still counts, and a line whose
    // name is empty gives no key. With CR alone the file is one header line, so `k` is never
    // found.
    const struct {
        const char* what;
        std::string bytes;
        const char* expected; // G/k, "default" when nothing can be read
    } cases[] = {
        {"binary junk", binary, "default"},
        {"NUL inside a value", "[G]\nk=ab\0cd\nnext=1\n"s, "ab"},
        {"NUL before a header", "\0[G]\nk=v\n"s, "default"},
        {"no final newline", "[G]\nk=v", "v"},
        {"huge line before the key", "[G]\n" + std::string(1 << 20, 'x') + "\nk=v\n", "v"},
        {"keys before any section, lines without =", "k=orphan\njunk\n[G]\nmore junk\nk=v\n", "v"},
        {"unclosed header", "[G\nk=v\n", "v"},
        {"CR-only line ends make one line", "[G]\rk=v\r", "default"},
        {"only an equals sign", "[G]\n=\n = v\nk=v\n", "v"},
    };
    for (const auto& c : cases) {
        writeBytes(ini, c.bytes);
        EXPECT_EQ(get("G", "k", "default"), c.expected) << c.what;
        // The results of this call and the listing below are not checked: on junk there is no
        // agreed answer, and they only have to return.
        GetProfileInt("G", "k", 0);
        char names[256];
        GetProfileString("G", nullptr, "", names, sizeof names);

        // A write in another section keeps what was readable, and reads back.
        EXPECT_EQ(WriteProfileString("Glyphwell", "cmdline", "501"), TRUE) << c.what;
        EXPECT_EQ(get("Glyphwell", "cmdline", ""), "501") << c.what;
        // Read again after the write, because finishing an unterminated last line or adding a
        // section must not change how the older lines are read.
        EXPECT_EQ(get("G", "k", "default"), c.expected) << c.what;
        // The file may grow at its end only, so the old bytes must still be its beginning, zeros
        // and stray CRs included.
        EXPECT_EQ(readBytes(ini).substr(0, c.bytes.size()), c.bytes) << c.what;
    }
}

TEST_F(ProfileTest, HugeValueIsCutLikeAnyOther) {
    // One mebibyte without a final newline: the line has to be read to the end of the file and
    // then cut to the helper's 128-byte buffer.
    writeBytes(ini, "[G]\nk=" + std::string(1 << 20, 'y'));
    EXPECT_EQ(get("G", "k", ""), std::string(127, 'y'));
}

// ---- Two programs at once ----

// Each child writes its own 200 keys as fast as it can; the lock must keep every one of them.
TEST_F(ProfileTest, TwoProcessesWritingAtOnceLoseNoKey) {
    constexpr int kKeys = 200;
    writeBytes(ini, "; shared by two writers\n[Glyphwell]\ncmdline=502\n");
    // The pipe is a starting gate. Nothing is written to it; a child waits in read until the last
    // write end is closed, so neither gets a head start while the other is still being forked.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    pid_t children[2];
    for (int writer = 0; writer < 2; ++writer) {
        children[writer] = fork();
        ASSERT_GE(children[writer], 0);
        // The child has to close its own copy of the write end first. Otherwise it would hold the
        // pipe open itself and its read would never return.
        if (children[writer] == 0) {
            ::close(start[1]);
            char go;
            (void)!::read(start[0], &go, 1); // returns once the parent closes its end
            int failures = 0;
            for (int i = 0; i < kKeys; ++i) {
                std::string key = "w" + std::to_string(writer) + "k" + std::to_string(i);
                // Writer 0 with key 7 stores C:\w0k7\value, so a value that ended up under another
                // key is noticed, not just a lost one.
                std::string value = "C:\\" + key + "\\value";
                failures += WriteProfileString("Race", key.c_str(), value.c_str()) != TRUE;
            }
            // _exit leaves without running the parent's exit handlers or flushing its copied
            // output buffers, and keeps the child from going on into the rest of the test. The
            // status is how failures reach the parent.
            _exit(failures == 0 ? 0 : 1);
        }
    }
    ::close(start[0]);
    ::close(start[1]); // both children start now
    // Both writers must have finished before the file is read below.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::vector<char> names(1 << 16);
    int listed = GetProfileString("Race", nullptr, "", names.data(), int(names.size()));
    std::set<std::string> keys;
    // Each name ends in its own zero and an empty name ends the list, so the walk stops at the
    // double zero.
    for (const char* name = names.data(); *name; name += std::strlen(name) + 1)
        keys.insert(name);
    // A list that was cut would return exactly size - 2. A smaller count proves that the listing
    // is complete and that a missing key was really lost.
    EXPECT_LT(listed, int(names.size()) - 2);
    EXPECT_EQ(keys.size(), std::size_t(2 * kKeys));
    for (int writer = 0; writer < 2; ++writer)
        for (int i = 0; i < kKeys; ++i) {
            std::string key = "w" + std::to_string(writer) + "k" + std::to_string(i);
            EXPECT_EQ(get("Race", key.c_str(), "lost"), "C:\\" + key + "\\value");
        }

    // The file is whole: the old lines first, then one section of 400 well-formed lines.
    std::string text = readBytes(ini);
    // The blank line was put in with the new section. The head has 5 newlines and the two writers
    // add 200 lines each, so 405 are expected below.
    const std::string head = "; shared by two writers\n[Glyphwell]\ncmdline=502\n\n[Race]\n";
    ASSERT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5 + 2 * kKeys);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(namesIn(ini.parent_path()), (std::vector<std::string>{"win.ini", "win.ini.lock"}));
}

} // namespace
