// Holds a virtual pointer (zwlr_virtual_pointer_v1) open on the compositor of WAYLAND_DISPLAY,
// until its standard input ends or the compositor goes away. A headless sway has no input device
// of its own, and its seat's cursor then reaches no client: with this pointer on the seat,
// `swaymsg seat - cursor set X Y` and `cursor press button1` reach the window under the cursor.
// Writes "ready" on standard output once the compositor has made the pointer.
//
// It also moves and presses itself, as a mouse would, for what the seat's commands cannot do
// (sway's `cursor set` while a button is held moves the cursor but tells no client). Commands,
// a line each on standard input, each answered "done" once the compositor has handled it:
//   move X Y WIDTH HEIGHT   to the point X, Y of a layout WIDTH x HEIGHT
//   press | release         the left button
#include <linux/input-event-codes.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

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

uint32_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Sends one command's events; false for a line that is no command.
bool Perform(zwlr_virtual_pointer_v1* pointer, const std::string& line) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "move") {
        uint32_t x = 0, y = 0, width = 0, height = 0;
        if (!(words >> x >> y >> width >> height) || width == 0 || height == 0) {
            return false;
        }
        zwlr_virtual_pointer_v1_motion_absolute(pointer, NowMs(), x, y, width, height);
    } else if (command == "press" || command == "release") {
        zwlr_virtual_pointer_v1_button(pointer, NowMs(), BTN_LEFT,
                                       command == "press" ? WL_POINTER_BUTTON_STATE_PRESSED
                                                          : WL_POINTER_BUTTON_STATE_RELEASED);
    } else {
        return false;
    }
    zwlr_virtual_pointer_v1_frame(pointer);
    return true;
}

// Serves the connection and the commands until standard input ends (0) or the compositor is
// lost (1).
int ServeUntilInputEnds(wl_display* display, zwlr_virtual_pointer_v1* pointer) {
    pollfd descriptors[2]{{wl_display_get_fd(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    std::string pending;
    while (true) {
        if (wl_display_flush(display) < 0) {
            return Fail("the compositor is gone");
        }
        if (poll(descriptors, 2, -1) < 0) {
            continue;
        }
        if (descriptors[1].revents != 0) {
            char buffer[256];
            const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
            if (count <= 0) {
                return 0;
            }
            pending.append(buffer, static_cast<std::size_t>(count));
            for (auto end = pending.find('\n'); end != std::string::npos;
                 end = pending.find('\n')) {
                const bool known = Perform(pointer, pending.substr(0, end));
                pending.erase(0, end + 1);
                // The round trip returns once the compositor has handled the events before it.
                if (wl_display_roundtrip(display) < 0) {
                    return Fail("the compositor is gone");
                }
                std::printf(known ? "done\n" : "unknown command\n");
                std::fflush(stdout);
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
    const int status = ServeUntilInputEnds(display, pointer);
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(globals.manager);
    wl_registry_destroy(registry);
    wl_display_flush(display);
    wl_display_disconnect(display);
    return status;
}
