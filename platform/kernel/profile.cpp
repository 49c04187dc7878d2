// The profile calls over $XDG_CONFIG_HOME/glyphwell/win.ini: read without a lock (a write never
// leaves a half-written file), written under a lock file and replaced atomically.
#include "windows.h"

#include "file_replacement.h"
#include "host_files.h"
#include "ini_text.h"
#include "profile_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using host::profileFolder;
using host::profileText;

// Lines that would read back as something else (a second line, a header, a comment) are refused.
bool validSection(const char* section) {
    return section[0] && !std::strpbrk(section, "]\r\n");
}
bool validKey(const char* key) {
    const char* first = key + std::strspn(key, " \t");
    return *first && *first != '[' && *first != ';' && !std::strpbrk(key, "=\r\n");
}
bool validValue(const char* value) { return !std::strpbrk(value, "\r\n"); }

// The profile's text, edited by `edit`, written back; a symlinked profile is written through, not replaced.
template <class Edit>
bool rewriteProfile(const std::string& path, const Edit& edit) {
    std::optional<std::string> found = host::followLinks(path);
    if (!found)
        return false;
    const std::string& target = *found;
    std::string oldText;
    if (host::readWholeFile(target, oldText) == host::ReadResult::Failed)
        return false; // never overwrite a profile that could not be read
    std::string newText = edit(oldText);
    if (newText == oldText)
        return true; // nothing to write, and a missing file stays missing
    return host::replaceFile(target, newText);
}

// Runs `edit` on the profile's text under the profile's lock.
template <class Edit>
BOOL writeProfile(const Edit& edit) {
    std::string folder = profileFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec))
        return FALSE;
    // A lock file of its own: win.ini itself is replaced by every write, so a lock on it would
    // be held on a file that no longer has the name.
    int lock = ::open((folder + "/win.ini.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock < 0)
        return FALSE;
    while (flock(lock, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(lock);
            return FALSE;
        }
    }
    bool ok = rewriteProfile(folder + "/win.ini", edit);
    ::close(lock); // releases the lock
    return ok ? TRUE : FALSE;
}

int copyCut(const std::string& text, char* buffer, int size) {
    std::size_t n = std::min(text.size(), std::size_t(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return int(n);
}

} // namespace

int GetProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                     int size) {
    if (!buffer || size <= 0)
        return 0;
    std::string text = profileText();
    if (!key) {
        // Each name zero-terminated, the list ended by one more zero; a list that does not fit
        // is cut and still ends in two zeros, and the result counts the bytes before them.
        std::string list;
        if (section)
            for (const std::string& name : ini::keyNames(text, section))
                list.append(name).push_back('\0');
        if (list.size() + 1 <= std::size_t(size))
            return copyCut(list, buffer, size);
        if (size == 1) {
            buffer[0] = '\0';
            return 0;
        }
        std::memcpy(buffer, list.data(), std::size_t(size - 2));
        buffer[size - 2] = buffer[size - 1] = '\0';
        return size - 2;
    }
    std::optional<std::string> value;
    if (section)
        value = ini::findValue(text, section, key);
    return copyCut(value ? *value : std::string(defaultValue ? defaultValue : ""), buffer, size);
}

int GetProfileInt(const char* section, const char* key, int defaultValue) {
    if (!section || !key)
        return defaultValue;
    std::optional<std::string> value = ini::findValue(profileText(), section, key);
    if (!value)
        return defaultValue;
    const char* p = value->c_str();
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    long long number = 0;
    for (; *p >= '0' && *p <= '9'; ++p) // saturates rather than overflow on absurd values
        number = std::min(number * 10 + (*p - '0'), (long long)(INT_MAX) + 1);
    number = negative ? -number : std::min(number, (long long)(INT_MAX));
    return int(number);
}

BOOL WriteProfileString(const char* section, const char* key, const char* value) {
    if (!section || !validSection(section) || (key && !validKey(key)) ||
        (key && value && !validValue(value)))
        return FALSE;
    return writeProfile([&](const std::string& text) {
        return !key     ? ini::withoutSection(text, section)
               : !value ? ini::withoutKey(text, section, key)
                        : ini::withValue(text, section, key, value);
    });
}

BOOL WriteProfileKeys(const char* section, const char* const* keys, const char* const* values, int count) {
    if (!section || !validSection(section) || count < 0)
        return FALSE;
    for (int i = 0; i < count; ++i)
        if (!keys[i] || !validKey(keys[i]) || !values[i] || !validValue(values[i]))
            return FALSE;
    return writeProfile([&](std::string text) {
        for (int i = 0; i < count; ++i)
            text = ini::withValue(text, section, keys[i], values[i]);
        return text;
    });
}
