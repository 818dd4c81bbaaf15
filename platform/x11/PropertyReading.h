// Properties read whole from the server, of the type asked for: anything else reads as none.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

// A STRING property's bytes; none without one, and none when it is empty.
std::optional<std::string> ReadStringProperty(Display* display, Window window, Atom property);
// A format-32 property of this type (ATOM, CARDINAL, WM_STATE...), as Xlib hands it over: longs.
std::vector<unsigned long> ReadLongsProperty(Display* display, Window window, Atom property,
                                             Atom type);

}  // namespace platform
