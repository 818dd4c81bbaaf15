// What the accessibility bridge may know of a dialog: a read-only view that it reads whenever a
// screen reader asks, so that it never holds a copy that could go stale.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/PixelRect.h"

namespace platform {

// A rectangle of the client area in both of its units: device pixels as the screen shows them,
// logical pixels as the dialog's layout has them.
struct WindowRect {
    PixelRect device;
    PixelRect logical;
};

// One control of the dialog, a push button.
struct AccessibleControl {
    // The caption as it shows, without mnemonic markers.
    std::string name;
    WindowRect rect;
    bool isDefault;
    bool focused;
};

// The units of the coordinates that a screen reader exchanges with this window. A window that
// cannot know where it is on the screen (on Wayland) answers screen coordinates in window
// coordinates, in its surface's logical pixels.
enum class WindowUnits { DEVICE_PIXELS, LOGICAL_PIXELS };

class AccessibleDialog {
  public:
    virtual std::string caption() const = 0;
    // The client area, at (0, 0) of the window's coordinates.
    virtual WindowRect clientArea() const = 0;
    virtual std::size_t controlCount() const = 0;
    virtual AccessibleControl control(std::size_t index) const = 0;
    // Where the client area's top-left pixel is on the screen, in device pixels, if known.
    virtual std::optional<ScreenPoint> screenOrigin() const = 0;
    virtual WindowUnits windowUnits() const = 0;
    // The dialog holds the keyboard focus.
    virtual bool hasKeyboardFocus() const = 0;

  protected:
    ~AccessibleDialog() = default;
};

}  // namespace platform
