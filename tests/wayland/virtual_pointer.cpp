// A pointer for a headless wlroots compositor, which has no input devices: a virtual pointer (the
// wlr-virtual-pointer protocol), driven by lines on standard input, each answered "ok" once the
// compositor has it:
//   move X Y      to (X, Y) of the layout, whose size the first argument gives as WIDTHxHEIGHT
//   press/release the left button ("press right", "release right": the right one)
// While it runs the seat offers clients a pointer. (sway's own `seat - cursor set` moves nothing
// while a button is held, so a drag cannot be made with it.)
#include "virtual_device.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstring>

namespace {

// The two interfaces of zwlr_virtual_pointer_unstable_v1, version 1, as the protocol describes
// them: only the requests are used, no events.
extern const wl_interface virtualPointerInterface;

const wl_interface* createTypes[] = {&wl_seat_interface, &virtualPointerInterface};
const wl_message managerRequests[] = {
    {"create_virtual_pointer", "?on", createTypes},
    {"destroy", "", nullptr},
};
const wl_interface managerInterface = {"zwlr_virtual_pointer_manager_v1", 1, 2, managerRequests, 0, nullptr};

const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_message pointerRequests[] = {
    {"motion", "uff", noTypes},
    {"motion_absolute", "uuuuu", noTypes},
    {"button", "uuu", noTypes},
    {"axis", "uuf", noTypes},
    {"frame", "", nullptr},
    {"axis_source", "u", noTypes},
    {"axis_stop", "uu", noTypes},
    {"axis_discrete", "uufi", noTypes},
    {"destroy", "", nullptr},
};
const wl_interface virtualPointerInterface = {"zwlr_virtual_pointer_v1", 1, 9, pointerRequests, 0, nullptr};

constexpr uint32_t kLeftButton = 0x110;  // BTN_LEFT
constexpr uint32_t kRightButton = 0x111; // BTN_RIGHT

} // namespace

int main(int argc, char** argv) {
    unsigned width = 0, height = 0;
    if (argc != 2 || std::sscanf(argv[1], "%ux%u", &width, &height) != 2 || !width || !height) {
        std::fprintf(stderr, "usage: virtual_pointer WIDTHxHEIGHT\n");
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "virtual_pointer: no Wayland display\n");
        return 1;
    }
    const virtual_device::Globals g = virtual_device::find(display, managerInterface);
    if (!g.seat || !g.manager) {
        std::fprintf(stderr, "virtual_pointer: the compositor offers no virtual pointers\n");
        return 1;
    }
    wl_proxy* pointer = wl_proxy_marshal_constructor(g.manager, 0, &virtualPointerInterface, g.seat, nullptr);
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);
    char line[128];
    while (std::fgets(line, sizeof line, stdin)) {
        unsigned x = 0, y = 0;
        if (std::sscanf(line, "move %u %u", &x, &y) == 2)
            wl_proxy_marshal(pointer, 1, virtual_device::now(), x, y, width, height); // motion_absolute
        else if (std::strncmp(line, "press", 5) == 0 || std::strncmp(line, "release", 7) == 0)
            wl_proxy_marshal(pointer, 2, virtual_device::now(), std::strstr(line, "right") ? kRightButton : kLeftButton,
                             line[0] == 'p' ? 1u : 0u); // button
        else
            continue;
        wl_proxy_marshal(pointer, 4); // frame
        if (wl_display_roundtrip(display) < 0)
            return 1;
        std::printf("ok\n");
        std::fflush(stdout);
    }
    return 0;
}
