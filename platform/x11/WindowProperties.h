// The properties by which window managers know the dialog's top-level window (ICCCM, EWMH and
// the Motif hints): its title, its type, a fixed size without sizing frame or maximise box, the
// close protocol, its class, and the process and machine it belongs to.
#pragma once

#include <X11/Xlib.h>

#include <string>

#include "platform/PixelRect.h"
#include "platform/x11/X11Connection.h"

namespace platform {

void SetDialogWindowProperties(const X11Connection& connection, Window window,
                               const std::string& caption, const PixelRect& frame);
// The size hints alone: the frame's position, and its size as the only size the window takes
// (the minimum and the maximum). Set again before the window is resized, so that the window
// manager lets the new size through.
void SetFixedSizeHints(const X11Connection& connection, Window window, const PixelRect& frame);

// Asks the window manager to take the window out of the states that impose a size on it
// (fullscreen, maximised); a state the window is not in stays as it is.
void RequestLeavingSizedStates(const X11Connection& connection, Window window);

}  // namespace platform
