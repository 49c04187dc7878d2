// libcanberra as the tests see it: built as libcanberra.so.0 and found first on LD_LIBRARY_PATH,
// its ca_context_play writes the event.id it is given to $GLYPHWELL_BELL_LOG, a line a call, and
// answers $GLYPHWELL_BELL_ANSWER (0, a sound playing, when unset).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct ca_context {
    int unused;
};

extern "C" {

int ca_context_create(ca_context** context);
int ca_context_change_props(ca_context* context, ...);
int ca_context_play(ca_context* context, unsigned id, ...);

int ca_context_create(ca_context** context) {
    static ca_context one{};
    *context = &one;
    return 0;
}

int ca_context_change_props(ca_context*, ...) { return 0; }

int ca_context_play(ca_context*, unsigned id, ...) {
    va_list properties;
    va_start(properties, id);
    const char* eventId = "";
    while (const char* key = va_arg(properties, const char*)) {
        const char* value = va_arg(properties, const char*);
        if (std::strcmp(key, "event.id") == 0)
            eventId = value;
    }
    va_end(properties);
    if (const char* log = std::getenv("GLYPHWELL_BELL_LOG"))
        if (FILE* out = std::fopen(log, "a")) {
            std::fprintf(out, "%s\n", eventId);
            std::fclose(out);
        }
    const char* answer = std::getenv("GLYPHWELL_BELL_ANSWER");
    return answer ? std::atoi(answer) : 0;
}

} // extern "C"
