/*
 * Turns a setting and two connectors into either one open window system or a message saying why
 * there is none. A recognised setting calls its own connector alone, through Forced; an empty one
 * tries Wayland, then X11; any other value is refused before either connector runs. The overload
 * without arguments supplies the environment's value and the real connectors.
 */
#include "platform/linux/WindowSystemSelector.h"

#include <cstdlib>
#include <string_view>

#include "platform/wayland/WaylandWindowSystem.h"
#include "platform/x11/X11WindowSystem.h"

namespace platform {

namespace {

WindowSystemChoice Forced(const WindowSystemConnector& connect) {
    WindowSystemConnection connection = connect();
    if (connection.system == nullptr) {
        return {nullptr, "cannot open " + connection.unopened};
    }
    return {std::move(connection.system), {}};
}

}  // namespace

WindowSystemChoice ChooseWindowSystem(const char* windowSystemSetting,
                                      const WindowSystemConnector& connectWayland,
                                      const WindowSystemConnector& connectX11) {
    // Null, which getenv gives for an unset variable, reads as empty. The comparisons are exact,
    // so "Wayland" is refused.
    const std::string_view setting = windowSystemSetting != nullptr ? windowSystemSetting : "";
    if (setting == "wayland") {
        return Forced(connectWayland);
    }
    if (setting == "x11") {
        return Forced(connectX11);
    }
    if (!setting.empty()) {
        return {nullptr, "QUORVANTIDE_PLATFORM is \"" + std::string(setting) +
                             "\", which names neither wayland nor x11"};
    }
    WindowSystemConnection wayland = connectWayland();
    if (wayland.system != nullptr) {
        return {std::move(wayland.system), {}};
    }
    WindowSystemConnection x11 = connectX11();
    if (x11.system != nullptr) {
        return {std::move(x11.system), {}};
    }
    // Reached only after both attempts, so the message covers both.
    return {nullptr, "cannot open " + wayland.unopened + " nor " + x11.unopened};
}

WindowSystemChoice ChooseWindowSystem() {
    return ChooseWindowSystem(
        std::getenv("QUORVANTIDE_PLATFORM"), [] { return ConnectWayland(); },
        [] { return ConnectX11(nullptr); });
}

}  // namespace platform
