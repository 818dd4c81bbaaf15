// What the window manager says it does with the dialog's window: whether it holds the window
// minimized. EWMH's _NET_WM_STATE_HIDDEN says so where the window manager lists that state in the
// root's _NET_SUPPORTED; ICCCM's WM_STATE IconicState only where it does not, since a window
// manager may keep a window iconic for other reasons too (openbox does on another desktop).
#pragma once

#include <X11/Xlib.h>

#include "platform/x11/X11Connection.h"

namespace platform {

class WindowManagerState {
  public:
    explicit WindowManagerState(const X11Connection& connection);

    // Whether a change of this property of the window may change what isMinimized says.
    bool concerns(Atom property) const { return property == netWmState_ || property == wmState_; }
    // Read from the server each time: the root's list as well, as a window manager may replace
    // another.
    bool isMinimized(Window window) const;

  private:
    const X11Connection& connection_;
    Atom netSupported_;
    Atom netWmState_;
    Atom netWmStateHidden_;
    Atom wmState_;
};

}  // namespace platform
