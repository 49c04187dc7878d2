// The KERNEL string calls: zero-terminated ANSI strings, one byte a character.
#include "windows.h"

#include <cstring>

int lstrlen(const char* text) { return text ? int(std::strlen(text)) : 0; }

char* lstrcpy(char* dest, const char* src) { return std::strcpy(dest, src ? src : ""); }

char* AnsiPrev(const char* start, const char* current) {
    return const_cast<char*>(current > start ? current - 1 : start);
}
