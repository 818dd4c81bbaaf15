// The dialog's window system on X11, as a dialog's start opens it: one connection to an X server,
// whose events go to the dialog's top-level window on it (X11Window).
#pragma once

#include "platform/dialog/WindowSystem.h"

namespace platform {

// displayName is an X display's name; null for DISPLAY's.
WindowSystemConnection ConnectX11(const char* displayName);

}  // namespace platform
