// The Wayland side of the window-system choice, before this build speaks Wayland: it never opens,
// and says why, so that the choice falls back to X11 and a forced choice fails with a message.
#include <cstdlib>
#include <string>

#include "platform/dialog/WindowSystem.h"

WindowSystemConnection ConnectWayland() {
    const char* socket = std::getenv("WAYLAND_SOCKET");
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if ((socket == nullptr || *socket == '\0') && (name == nullptr || *name == '\0')) {
        return {nullptr, "a Wayland display (WAYLAND_DISPLAY is not set)"};
    }
    const std::string display = name != nullptr && *name != '\0' ? name : "of WAYLAND_SOCKET";
    return {nullptr, "the Wayland display \"" + display + "\" (this build speaks X11 only)"};
}
