// What the tests' virtual input devices share: the seat and a device manager of the compositor,
// and the time stamps of their events.
#pragma once

#include <wayland-client.h>

#include <cstring>
#include <ctime>

namespace virtual_device {

struct Globals {
    const wl_interface* managerInterface;
    wl_seat* seat = nullptr;
    wl_proxy* manager = nullptr;
};

inline void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat)
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, g->managerInterface->name) == 0)
        g->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, g->managerInterface, 1));
}
inline void globalRemoved(void*, wl_registry*, uint32_t) {}
inline const wl_registry_listener registryListener = {global, globalRemoved};

// The seat and the manager of `managerInterface`, both null where the compositor lacks them.
inline Globals find(wl_display* display, const wl_interface& managerInterface) {
    Globals g{&managerInterface};
    wl_registry_add_listener(wl_display_get_registry(display), &registryListener, &g);
    wl_display_roundtrip(display);
    return g;
}

inline uint32_t now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint32_t(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

} // namespace virtual_device
