// Fuzz target: any text as the profile, and a key written into it or removed from it as
// WriteProfileString does. The key reads back as written (or is gone), every other key reads as
// before, and every line the write did not mean to change stays byte for byte.
#include "ascii_case.h"
#include "fuzz_input.h"
#include "ini_text.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using fuzzing::fail;

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// What WriteProfileString accepts: nothing that would read back as another line.
bool writable(const std::string& section, const std::string& key, const std::string& value) {
    std::string_view k = trimmed(key);
    return !section.empty() && section.find_first_of("]\r\n") == std::string::npos && !k.empty() &&
           k.front() != '[' && k.front() != ';' && key.find_first_of("=\r\n") == std::string::npos &&
           value.find_first_of("\r\n") == std::string::npos;
}

std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (true) {
        std::size_t nl = text.find('\n');
        lines.push_back(text.substr(0, nl));
        if (nl == std::string_view::npos)
            return lines;
        text.remove_prefix(nl + 1);
    }
}

std::string_view withoutCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// Every section header's name the text holds, as a reader would take it.
std::vector<std::string> sectionNames(std::string_view text) {
    std::vector<std::string> names;
    for (std::string_view line : linesOf(text)) {
        line = trimmed(withoutCr(line));
        if (!line.empty() && line.front() == '[')
            names.emplace_back(trimmed(line.substr(1, line.find(']') == std::string_view::npos ? line.npos : line.find(']') - 1)));
    }
    return names;
}

bool isTarget(std::string_view section, std::string_view key, std::string_view s, std::string_view k) {
    return host::sameIgnoringCase(trimmed(section), trimmed(s)) && host::sameIgnoringCase(trimmed(key), trimmed(k));
}

// Every key of every section but the one written reads as it did.
void checkOthersUnchanged(const std::string& before, const std::string& after, const std::string& section,
                          const std::string& key) {
    for (const std::string& s : sectionNames(before))
        for (const std::string& k : ini::keyNames(before, s))
            if (!isTarget(section, key, s, k) && ini::findValue(before, s, k) != ini::findValue(after, s, k))
                fail("[" + s + "] " + k + " changed by a write of [" + section + "] " + key);
}

// The lines between the common first and last lines of the two texts.
struct Middle {
    std::vector<std::string_view> before, after;
};

Middle middleOf(std::string_view before, std::string_view after) {
    std::vector<std::string_view> a = linesOf(before), b = linesOf(after);
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    return {{a.begin() + long(head), a.end() - long(tail)}, {b.begin() + long(head), b.end() - long(tail)}};
}

void checkSet(const std::string& text, const std::string& section, const std::string& key, const std::string& value) {
    std::string after = ini::withValue(text, section, key, value);
    std::optional<std::string> back = ini::findValue(after, section, key);
    if (!back || *back != trimmed(value))
        fail("[" + section + "] " + key + " reads back as " + (back ? "\"" + *back + "\"" : "nothing"));
    checkOthersUnchanged(text, after, section, key);

    // At most one old line went (the key's own, or a last line that gained its line end), and
    // what came instead is the entry, a header for it, blank lines, or that last line again.
    Middle m = middleOf(text, after);
    if (m.before.size() > 1)
        fail(std::to_string(m.before.size()) + " lines changed by one write");
    std::string entry = std::string(trimmed(key)) + "=" + value;
    std::string header = "[" + std::string(trimmed(section)) + "]";
    int entries = 0;
    for (std::string_view line : m.after) {
        std::string_view body = withoutCr(line);
        if (body == entry)
            ++entries;
        else if (!body.empty() && body != header && !(m.before.size() == 1 && line.substr(0, m.before[0].size()) == m.before[0]))
            fail("the write put in a line \"" + std::string(line) + "\"");
    }
    if (m.before.size() == 1) {
        std::string_view old = m.before[0];
        bool looksLikeTheKey = old.find('=') != old.npos &&
                               host::sameIgnoringCase(trimmed(old.substr(0, old.find('='))), trimmed(key));
        bool lastLineEnded = text.size() >= old.size() && std::string_view(text).substr(text.size() - old.size()) == old;
        if (!looksLikeTheKey && !lastLineEnded)
            fail("the write changed the line \"" + std::string(old) + "\"");
        // The old last line stays, with its line end, unless it was the key's own line, which the
        // entry replaces; the same text in another section (or before any) may read as the entry.
        const std::vector<std::string> sections = sectionNames(text);
        const bool inSection = !sections.empty() && host::sameIgnoringCase(sections.back(), trimmed(section));
        if (lastLineEnded && !(looksLikeTheKey && inSection) && withoutCr(old) == entry)
            --entries;
    }
    if (entries > 1)
        fail("the entry was written twice");
}

void checkRemove(const std::string& text, const std::string& section, const std::string& key) {
    std::string after = ini::withoutKey(text, section, key);
    if (ini::findValue(after, section, key))
        fail("[" + section + "] " + key + " is still there after its removal");
    checkOthersUnchanged(text, after, section, key);
    // What remains is the old text with whole lines taken out.
    std::size_t at = 0;
    for (std::string_view line : linesOf(after)) {
        std::size_t found = text.find(line, at);
        if (found == std::string::npos)
            fail("the removal changed the line \"" + std::string(line) + "\"");
        at = found + line.size();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Section, key, value, then the profile's text; an empty value and a text starting with byte 1
    // remove the key instead.
    std::vector<std::string> p = fuzzing::pieces(data, size, 4);
    if (!writable(p[0], p[1], p[2]))
        return 0;
    if (p[2].empty() && p[3].rfind('\x01', 0) == 0)
        checkRemove(p[3].substr(1), p[0], p[1]);
    else
        checkSet(p[3], p[0], p[1], p[2]);
    return 0;
}
