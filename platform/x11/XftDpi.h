// The desktop's scale on X11, as desktops agree on it: the Xft.dpi resource (what GNOME, KDE,
// GTK and Qt follow on a scaled desktop) over the standard 96, held between 1 and 4. The screen's
// size in millimetres says how large its pixels are, not what scale its user chose, and is not
// asked.
#pragma once

#include <X11/Xlib.h>

#include <string>

#include "platform/DeviceScale.h"

namespace platform {

// The scale that the resources the display keeps for its clients (RESOURCE_MANAGER on the first
// screen's root) name now. Read from the server each time: Xlib's copy is the one it read on
// connecting, and a desktop changes the property when its user changes the scale.
DeviceScale ReadXftDpi(Display* display);
// The scale that a resource database in its text form (as RESOURCE_MANAGER holds it) names: its
// Xft.dpi, held between 96 and 384, or 96 when there is none or it is no number.
DeviceScale XftDpiOfResources(const char* resources);
// The window whose RESOURCE_MANAGER property holds the resources: the first screen's root.
Window ResourcesWindow(Display* display);
// That property as it is now; empty without one.
std::string ResourceManagerText(Display* display);

}  // namespace platform
