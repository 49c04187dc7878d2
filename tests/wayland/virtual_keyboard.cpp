// A keyboard for a headless wlroots compositor: a virtual keyboard (the virtual-keyboard protocol,
// zwp_virtual_keyboard_v1) with a US layout, there for as long as it runs, so that clients hold
// it before a key comes (a keyboard that appears with its key, as wtype's does, reaches a client
// only after the press). Driven by lines on standard input, each answered "ok" once the
// compositor has the keys:
//   keys MOD+...+KEY   e.g. "keys shift+F10", "keys Menu", "keys alt+a": the modifiers held down
//                      around one press and release of KEY (an xkb key name)
// The first line written is "ready".
#include "virtual_device.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// zwp_virtual_keyboard_unstable_v1, version 1, as the protocol describes it: requests only.
extern const wl_interface virtualKeyboardInterface;

const wl_interface* createTypes[] = {&wl_seat_interface, &virtualKeyboardInterface};
const wl_message managerRequests[] = {{"create_virtual_keyboard", "on", createTypes}};
const wl_interface managerInterface = {"zwp_virtual_keyboard_manager_v1", 1, 1, managerRequests, 0, nullptr};

const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr};
const wl_message keyboardRequests[] = {
    {"keymap", "uhu", noTypes},
    {"key", "uuu", noTypes},
    {"modifiers", "uuuu", noTypes},
    {"destroy", "", nullptr},
};
const wl_interface virtualKeyboardInterface = {"zwp_virtual_keyboard_v1", 1, 4, keyboardRequests, 0, nullptr};
enum Request { Keymap, Key, Modifiers };

constexpr xkb_keycode_t kEvdevOffset = 8; // xkb key codes are the kernel's plus 8

// The key that gives `sym` without modifiers, as the kernel numbers it; 0 if none.
uint32_t keyOf(xkb_keymap* keymap, xkb_keysym_t sym) {
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
        const xkb_keysym_t* syms = nullptr;
        int n = xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms);
        for (int i = 0; i < n; ++i)
            if (syms[i] == sym)
                return code - kEvdevOffset;
    }
    return 0;
}

struct Modifier {
    const char* name;    // as written in a line
    const char* xkbName; // its xkb modifier
    const char* keySym;  // the key that holds it
};
const Modifier kModifiers[] = {
    {"shift", XKB_MOD_NAME_SHIFT, "Shift_L"}, {"ctrl", XKB_MOD_NAME_CTRL, "Control_L"}, {"alt", XKB_MOD_NAME_ALT, "Alt_L"}};

} // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "virtual_keyboard: no Wayland display\n");
        return 1;
    }
    const virtual_device::Globals g = virtual_device::find(display, managerInterface);
    if (!g.seat || !g.manager) {
        std::fprintf(stderr, "virtual_keyboard: the compositor offers no virtual keyboards\n");
        return 1;
    }
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (!keymap) {
        std::fprintf(stderr, "virtual_keyboard: no US keymap\n");
        return 1;
    }
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    const std::size_t size = std::strlen(text) + 1;
    int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != ssize_t(size)) {
        std::fprintf(stderr, "virtual_keyboard: cannot hand over the keymap\n");
        return 1;
    }
    wl_proxy* keyboard = wl_proxy_marshal_constructor(g.manager, 0, &virtualKeyboardInterface, g.seat, nullptr);
    wl_proxy_marshal(keyboard, Keymap, uint32_t(WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1), fd, uint32_t(size));
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);

    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        std::string spec(line);
        while (!spec.empty() && (spec.back() == '\n' || spec.back() == ' '))
            spec.pop_back();
        if (spec.rfind("keys ", 0) != 0)
            continue;
        spec.erase(0, 5);
        std::vector<uint32_t> held;
        uint32_t mask = 0;
        bool known = true;
        std::size_t plus;
        while ((plus = spec.find('+')) != std::string::npos && plus + 1 < spec.size()) {
            const std::string name = spec.substr(0, plus);
            spec.erase(0, plus + 1);
            const Modifier* m = nullptr;
            for (const Modifier& candidate : kModifiers)
                if (name == candidate.name)
                    m = &candidate;
            if (!m) {
                known = false;
                break;
            }
            held.push_back(keyOf(keymap, xkb_keysym_from_name(m->keySym, XKB_KEYSYM_NO_FLAGS)));
            mask |= 1u << xkb_keymap_mod_get_index(keymap, m->xkbName);
        }
        const uint32_t key = keyOf(keymap, xkb_keysym_from_name(spec.c_str(), XKB_KEYSYM_NO_FLAGS));
        if (!known || !key) {
            std::printf("unknown\n");
            std::fflush(stdout);
            continue;
        }
        for (uint32_t k : held)
            wl_proxy_marshal(keyboard, Key, virtual_device::now(), k, uint32_t(WL_KEYBOARD_KEY_STATE_PRESSED));
        wl_proxy_marshal(keyboard, Modifiers, mask, 0u, 0u, 0u);
        wl_proxy_marshal(keyboard, Key, virtual_device::now(), key, uint32_t(WL_KEYBOARD_KEY_STATE_PRESSED));
        wl_proxy_marshal(keyboard, Key, virtual_device::now(), key, uint32_t(WL_KEYBOARD_KEY_STATE_RELEASED));
        for (auto k = held.rbegin(); k != held.rend(); ++k)
            wl_proxy_marshal(keyboard, Key, virtual_device::now(), *k, uint32_t(WL_KEYBOARD_KEY_STATE_RELEASED));
        wl_proxy_marshal(keyboard, Modifiers, 0u, 0u, 0u, 0u);
        if (wl_display_roundtrip(display) < 0)
            return 1;
        std::printf("ok\n");
        std::fflush(stdout);
    }
    return 0;
}
