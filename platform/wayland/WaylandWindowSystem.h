// The dialog's window system on a Wayland compositor, as a dialog's start opens it.
#pragma once

#include "platform/dialog/WindowSystem.h"

namespace platform {

// The compositor that WAYLAND_SOCKET or WAYLAND_DISPLAY names, as wl_display_connect finds it.
WindowSystemConnection ConnectWayland();

}  // namespace platform
