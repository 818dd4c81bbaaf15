// The screen's resolution in dots per inch, as desktops on X11 agree on it: the Xft.dpi resource
// (what GTK and Qt follow on a scaled desktop), else what the screen's size in millimetres
// implies, else the standard 96.
#pragma once

#include <X11/Xlib.h>

#include <optional>

int ScreenDotsPerInch(Display* display);
// Xft.dpi from a resource database in its text form (as RESOURCE_MANAGER holds it), when it
// names a usable resolution.
std::optional<int> XftDotsPerInch(const char* resources);
