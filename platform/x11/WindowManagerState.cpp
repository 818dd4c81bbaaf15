/*
 * Answers whether a window is minimized from properties read afresh on each call, choosing between
 * two conventions by what the root window advertises. The atoms are looked up once at
 * construction, so later checks need no lookup by name.
 */
#include "platform/x11/WindowManagerState.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <vector>

#include "platform/x11/PropertyReading.h"

namespace platform {

namespace {

bool Holds(const std::vector<unsigned long>& atoms, Atom atom) {
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

}  // namespace

WindowManagerState::WindowManagerState(const X11Connection& connection)
    : connection_(connection),
      netSupported_(connection.atom("_NET_SUPPORTED")),
      netWmState_(connection.atom("_NET_WM_STATE")),
      netWmStateHidden_(connection.atom("_NET_WM_STATE_HIDDEN")),
      wmState_(connection.atom("WM_STATE")) {}

bool WindowManagerState::isMinimized(Window window) const {
    Display* display = connection_.display();
    const auto supported =
        ReadLongsProperty(display, DefaultRootWindow(display), netSupported_, XA_ATOM);
    if (Holds(supported, netWmStateHidden_)) {
        // Once the hidden state is advertised its absence is final, and WM_STATE is not consulted.
        return Holds(ReadLongsProperty(display, window, netWmState_, XA_ATOM), netWmStateHidden_);
    }
    // WM_STATE holds the state, then the icon's window.
    const auto wmState = ReadLongsProperty(display, window, wmState_, wmState_);
    // A window without WM_STATE reads as an empty list and counts as not minimized; the test also
    // guards the index.
    return !wmState.empty() && wmState[0] == IconicState;
}

}  // namespace platform
