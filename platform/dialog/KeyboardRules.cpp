#include "platform/dialog/KeyboardRules.h"

// The keysyms' values only; X11 and xkbcommon number keys alike.
#include <X11/keysym.h>

#include <algorithm>
#include <iterator>

namespace platform {

namespace {

struct KeyRule {
    Keysym symbol;
    // The modifiers that must be held; others may be held too.
    unsigned requiredModifiers;
    KeyAction action;
};

constexpr KeyRule KEY_RULES[] = {
    {XK_Return, 0, KeyAction::DefaultCommand},   {XK_KP_Enter, 0, KeyAction::DefaultCommand},
    {XK_Escape, 0, KeyAction::Cancel},           {XK_F4, KEY_MODIFIER_ALT, KeyAction::Cancel},
    {XK_space, 0, KeyAction::HoldFocusedButton},
};

}  // namespace

std::optional<KeyAction> KeyActionFor(Keysym symbol, unsigned modifiers) {
    const auto rule =
        std::find_if(std::begin(KEY_RULES), std::end(KEY_RULES), [&](const KeyRule& r) {
            return r.symbol == symbol && (modifiers & r.requiredModifiers) == r.requiredModifiers;
        });
    if (rule == std::end(KEY_RULES)) {
        return std::nullopt;
    }
    return rule->action;
}

}  // namespace platform
