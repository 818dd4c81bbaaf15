// A keyboard's keymap and state as the compositor gives them (xkbcommon), replaced whenever the
// compositor sends another keymap.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <memory>

namespace platform {

class KeyboardMap {
  public:
    KeyboardMap();
    ~KeyboardMap();
    KeyboardMap(const KeyboardMap&) = delete;
    KeyboardMap& operator=(const KeyboardMap&) = delete;

    // Takes the keymap the compositor shares through fd (always closed here); a keymap that
    // cannot be read leaves the keyboard without one, so that its keys do nothing.
    void replaceKeymap(std::uint32_t format, int fd, std::uint32_t size);
    void updateModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                         std::uint32_t group);

    // The key's keysym at shift level 0 of its active layout, as X11's XLookupKeysym(event, 0)
    // gives it, so that Shift+Return is still Return; 0 for none. key is the Wayland key code.
    std::uint32_t keysym(std::uint32_t key) const;
    // The modifiers held now, as KeyModifier bits.
    unsigned modifiers() const;

  private:
    xkb_context* context_;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
};

}  // namespace platform
