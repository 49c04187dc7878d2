// The text of an INI file: looking values up, and editing it so that every line not changed
// stays byte for byte as it was. Sections and keys match without regard to (ASCII) case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ini {

// The value of the first such key in any section of that name: blanks and tabs around it are
// stripped, everything else (backslashes, quotes) is kept. Empty optional when there is none.
std::optional<std::string> findValue(std::string_view text, std::string_view section,
                                     std::string_view key);

// Every key of the section(s) of that name, in file order, each name once.
std::vector<std::string> keyNames(std::string_view text, std::string_view section);

// The text with the key set to "key=value": its first line replaced in place, or a new line after
// the section's last key, or a new section at the end of the text.
std::string withValue(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value);

// The text without any line of that key in the section(s) of that name.
std::string withoutKey(std::string_view text, std::string_view section, std::string_view key);

// The text without the section(s) of that name: header and every line up to the next header.
std::string withoutSection(std::string_view text, std::string_view section);

} // namespace ini
