// Fuzz target: any text as a WinExec command line. Its words, joined back as the editor launch
// joins a program and a file name (bare, or quoted with quotes doubled), give a command line that
// splits into the same words and that joins back to itself.
#include "command_words.h"
#include "fuzz_input.h"

#include <cstring>
#include <string>
#include <vector>

using fuzzing::fail;

namespace {

std::string quotedWord(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos)
        return word;
    std::string quoted = "\"";
    for (char c : word)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string joined(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& w : words)
        line += (line.empty() ? "" : " ") + quotedWord(w);
    return line;
}

std::string shown(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words)
        s += "[" + w + "]";
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    line = line.c_str(); // a command line ends at its first NUL
    std::vector<std::string> words = kernel::splitCommandLine(line.c_str());
    for (const std::string& w : words)
        if (std::strchr(w.c_str(), '\0') != w.c_str() + w.size())
            fail("a word holds a NUL");
    std::string again = joined(words);
    std::vector<std::string> reread = kernel::splitCommandLine(again.c_str());
    if (reread != words)
        fail("\"" + line + "\" splits into " + shown(words) + ", joined back \"" + again + "\" into " + shown(reread));
    if (joined(reread) != again)
        fail("\"" + again + "\" does not join back to itself");
    return 0;
}
