// INI text reading and line-preserving editing; tolerant of anything a file may hold.
#include "ini_text.h"

#include "ascii_case.h"

#include <cstddef>

namespace ini {
namespace {

enum class LineKind { Blank, Comment, Section, Entry, Other };

struct Line {
    std::size_t start;   // first byte of the line
    std::size_t bodyEnd; // where "\r\n", "\n", a last "\r" or the end of the text begins
    std::size_t end;     // first byte of the next line
    LineKind kind;
    std::string_view name; // section name or key
    std::string_view value;
    int section; // index of the header line this line falls under, -1 before any header
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool sameName(std::string_view a, std::string_view b) { return host::sameIgnoringCase(a, b); }

void classify(std::string_view text, Line& line) {
    std::string_view body = text.substr(line.start, line.bodyEnd - line.start);
    // What follows a NUL byte cannot reach the caller's zero-terminated strings anyway.
    if (std::size_t nul = body.find('\0'); nul != std::string_view::npos)
        body = body.substr(0, nul);
    body = trimmed(body);
    line.kind = LineKind::Other;
    if (body.empty()) {
        line.kind = LineKind::Blank;
    } else if (body.front() == ';') {
        line.kind = LineKind::Comment;
    } else if (body.front() == '[') {
        std::string_view name = body.substr(1);
        name = name.substr(0, name.find(']'));
        line.kind = LineKind::Section;
        line.name = trimmed(name);
    } else if (std::size_t eq = body.find('='); eq != std::string_view::npos) {
        std::string_view key = trimmed(body.substr(0, eq));
        if (!key.empty()) {
            line.kind = LineKind::Entry;
            line.name = key;
            line.value = trimmed(body.substr(eq + 1));
        }
    }
}

std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    int section = -1;
    std::size_t pos = 0;
    while (pos < text.size()) {
        Line line{};
        line.start = pos;
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            // A last line without "\n" may still end in "\r": that is its line end, as it will be
            // when a write puts "\n" after it, so the line reads the same before and after.
            line.end = text.size();
            line.bodyEnd = (line.end > pos && text[line.end - 1] == '\r') ? line.end - 1 : line.end;
        } else {
            line.end = nl + 1;
            line.bodyEnd = (nl > pos && text[nl - 1] == '\r') ? nl - 1 : nl;
        }
        classify(text, line);
        if (line.kind == LineKind::Section)
            section = int(lines.size());
        line.section = section;
        lines.push_back(line);
        pos = line.end;
    }
    return lines;
}

bool inSection(const std::vector<Line>& lines, const Line& line, std::string_view section) {
    return line.section >= 0 && sameName(lines[std::size_t(line.section)].name, section);
}

bool isEntry(const std::vector<Line>& lines, const Line& line, std::string_view section,
             std::string_view key) {
    return line.kind == LineKind::Entry && inSection(lines, line, section) &&
           sameName(line.name, key);
}

// New lines follow the file's own convention, so a CRLF file stays CRLF throughout.
std::string_view newlineOf(std::string_view text) {
    std::size_t nl = text.find('\n');
    return (nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r') ? "\r\n" : "\n";
}

// What ends a last line that has no "\n" yet: a lone "\r" already is half of "\r\n".
std::string_view endingOfLastLine(std::string_view text, std::string_view nl) {
    return (!text.empty() && text.back() == '\r') ? "\n" : nl;
}

} // namespace

std::optional<std::string> findValue(std::string_view text, std::string_view section,
                                     std::string_view key) {
    section = trimmed(section);
    key = trimmed(key);
    std::vector<Line> lines = splitLines(text);
    for (const Line& line : lines)
        if (isEntry(lines, line, section, key))
            return std::string(line.value);
    return std::nullopt;
}

std::vector<std::string> keyNames(std::string_view text, std::string_view section) {
    section = trimmed(section);
    std::vector<Line> lines = splitLines(text);
    std::vector<std::string> names;
    for (const Line& line : lines) {
        if (line.kind != LineKind::Entry || !inSection(lines, line, section))
            continue;
        bool seen = false;
        for (const std::string& name : names)
            seen = seen || sameName(name, line.name);
        if (!seen)
            names.emplace_back(line.name);
    }
    return names;
}

std::string withValue(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value) {
    section = trimmed(section);
    key = trimmed(key);
    std::vector<Line> lines = splitLines(text);
    std::string entry = std::string(key) + "=" + std::string(value);
    std::string_view nl = newlineOf(text);

    for (const Line& line : lines)
        if (isEntry(lines, line, section, key)) // the line's own ending stays
            return std::string(text.substr(0, line.start)) + entry +
                   std::string(text.substr(line.bodyEnd));

    // After the last key of the first section of that name, or right after its header, so the
    // blank lines and comments that lead into the next section stay where they are.
    const Line* after = nullptr;
    int firstSection = -1;
    for (const Line& line : lines) {
        if (!inSection(lines, line, section))
            continue;
        if (firstSection < 0)
            firstSection = line.section;
        if (line.section != firstSection)
            break;
        if (line.kind == LineKind::Section || line.kind == LineKind::Entry)
            after = &line;
    }
    if (after) {
        std::string inserted(text[after->end - 1] != '\n' ? endingOfLastLine(text.substr(0, after->end), nl) : "");
        inserted += entry + std::string(nl);
        return std::string(text.substr(0, after->end)) + inserted +
               std::string(text.substr(after->end));
    }

    std::string result(text);
    if (!result.empty()) {
        if (result.back() != '\n')
            result += endingOfLastLine(result, nl);
        if (lines.back().kind != LineKind::Blank)
            result += nl; // a blank line between the last section and the new one
    }
    result += "[" + std::string(section) + "]" + std::string(nl) + entry + std::string(nl);
    return result;
}

std::string withoutKey(std::string_view text, std::string_view section, std::string_view key) {
    section = trimmed(section);
    key = trimmed(key);
    std::vector<Line> lines = splitLines(text);
    std::string result;
    for (const Line& line : lines)
        if (!isEntry(lines, line, section, key))
            result.append(text.substr(line.start, line.end - line.start));
    return result;
}

std::string withoutSection(std::string_view text, std::string_view section) {
    section = trimmed(section);
    std::vector<Line> lines = splitLines(text);
    std::string result;
    for (const Line& line : lines)
        if (!inSection(lines, line, section))
            result.append(text.substr(line.start, line.end - line.start));
    return result;
}

} // namespace ini
