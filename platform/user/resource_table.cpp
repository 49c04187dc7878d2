// Looking resources up by type and name, as Windows does for a module's resources.
#include "resource_table.h"

#include "ascii_case.h"

#include <cstring>

namespace {

bool sameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (host::asciiUpper(*a) != host::asciiUpper(*b))
            return false;
    return *a == *b;
}

} // namespace

std::span<const BYTE> findResource(const char* type, const char* name) {
    if (!type || !name)
        return {};
    for (std::size_t i = 0; i < resourceCount; ++i) {
        const ResourceEntry& entry = resourceTable[i];
        if (std::strcmp(entry.type, type) == 0 && sameName(entry.name, name))
            return {entry.bytes, entry.size};
    }
    return {};
}
