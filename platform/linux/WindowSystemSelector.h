// Which window system a dialog runs on, chosen as it starts: Wayland where a compositor answers
// with what the dialog needs, else X11. QUORVANTIDE_PLATFORM=wayland or =x11 forces one, and a
// forced choice never falls back.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/dialog/WindowSystem.h"

namespace platform {

struct WindowSystemChoice {
    std::unique_ptr<WindowSystem> system;
    // Without a system, why: the message for the user, without the program's name.
    std::string failure;
};

using WindowSystemConnector = std::function<WindowSystemConnection()>;

// windowSystemSetting is QUORVANTIDE_PLATFORM's value (null or empty: choose).
WindowSystemChoice ChooseWindowSystem(const char* windowSystemSetting,
                                      const WindowSystemConnector& connectWayland,
                                      const WindowSystemConnector& connectX11);
// The choice as the environment asks for it, between the real window systems.
WindowSystemChoice ChooseWindowSystem();

}  // namespace platform
