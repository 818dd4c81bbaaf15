// What the seats report about the dialog's surface, in the surface's logical pixels (which are
// the dialog's own), and keys as keysyms with the modifiers held (KeyModifier bits).
#pragma once

#include <cstdint>

namespace platform {

class WaylandInputTarget {
  public:
    // The primary button pressed on the surface, moved while held, and released anywhere.
    virtual void pointerPressed(int x, int y) = 0;
    virtual void pointerMoved(int x, int y) = 0;
    virtual void pointerReleased(int x, int y) = 0;
    virtual void keyPressed(std::uint32_t keysym, unsigned modifiers) = 0;
    virtual void keyReleased(std::uint32_t keysym, unsigned modifiers) = 0;

  protected:
    ~WaylandInputTarget() = default;
};

}  // namespace platform
