// The dialog keyboard interface, for every window system: which keys do what, by keysym.
#pragma once

#include <optional>

#include "platform/dialog/WindowSystem.h"

namespace platform {

enum class KeyAction {
    // The focused push button's command, else the default button's, else IDOK.
    DefaultCommand,
    // IDCANCEL, as the close.
    Cancel,
    // Holds the focused push button down; the key's release clicks it.
    HoldFocusedButton,
};

// What the key does with these modifiers held; nothing for the keys a dialog ignores.
std::optional<KeyAction> KeyActionFor(Keysym symbol, unsigned modifiers);

}  // namespace platform
