// Holds a virtual pointer (zwlr_virtual_pointer_v1) open on the compositor of WAYLAND_DISPLAY,
// until its standard input ends or the compositor goes away. A headless sway has no input device
// of its own, and its seat's cursor then reaches no client: with this pointer on the seat,
// `swaymsg seat - cursor set X Y` and `cursor press button1` reach the window under the cursor.
// Writes "ready" on standard output once the compositor has made the pointer.
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

struct Globals {
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t /*version*/) {
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        globals->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener REGISTRY_LISTENER{OnGlobal, OnGlobalRemove};

int Fail(const char* message) {
    std::fprintf(stderr, "virtual-pointer: %s\n", message);
    return 1;
}

// Serves the connection until standard input ends (0) or the compositor is lost (1).
int HoldUntilInputEnds(wl_display* display) {
    pollfd descriptors[2]{{wl_display_get_fd(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    while (true) {
        if (wl_display_flush(display) < 0) {
            return Fail("the compositor is gone");
        }
        if (poll(descriptors, 2, -1) < 0) {
            continue;
        }
        if (descriptors[1].revents != 0) {
            char buffer[256];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
                return 0;
            }
        }
        if (descriptors[0].revents != 0 && wl_display_dispatch(display) < 0) {
            return Fail("the compositor is gone");
        }
    }
}

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return Fail("cannot connect to the Wayland display");
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &REGISTRY_LISTENER, &globals);
    if (wl_display_roundtrip(display) < 0 || globals.manager == nullptr) {
        wl_display_disconnect(display);
        return Fail("the compositor offers no zwlr_virtual_pointer_manager_v1");
    }
    zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, nullptr);
    if (wl_display_roundtrip(display) < 0) {
        wl_display_disconnect(display);
        return Fail("the compositor refused the virtual pointer");
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const int status = HoldUntilInputEnds(display);
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(globals.manager);
    wl_registry_destroy(registry);
    wl_display_flush(display);
    wl_display_disconnect(display);
    return status;
}
