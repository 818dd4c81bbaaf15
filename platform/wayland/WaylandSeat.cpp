/*
 * Turns one seat's raw pointer and keyboard events into presses, moves, releases and keysyms for
 * the connection's input target. The capabilities event creates and releases the two devices, and
 * their listeners forward to the handlers below. An enter event on the input surface opens the
 * gate, by setting pointerAt_ or keyboardFocused_; without it motion, buttons and keys are
 * dropped. The target is looked up anew for each event, so it may change or be null between two of
 * them.
 */
#include "platform/wayland/WaylandSeat.h"

#include <linux/input-event-codes.h>

#include <cmath>

#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandInputTarget.h"

namespace platform {

namespace {

// The interface versions from which a client gives objects back with a release request.
constexpr std::uint32_t DEVICE_RELEASE_VERSION = 3;
constexpr std::uint32_t SEAT_RELEASE_VERSION = 5;

// Surface-local coordinates are logical pixels; a pixel is every point from its top-left corner
// up to the next pixel's.
int PixelAt(wl_fixed_t coordinate) {
    // floor rather than a plain cast, which rounds towards zero: -0.5 becomes -1, outside the
    // surface, where a cast would give pixel 0.
    return static_cast<int>(std::floor(wl_fixed_to_double(coordinate)));
}

// libwayland aborts on an event whose handler is null, so events of no interest need a function
// too; the template makes one for each signature.
template <typename... Args>
void Ignore(void*, Args...) {}

}  // namespace

const wl_seat_listener WaylandSeat::SEAT_LISTENER = {
    .capabilities =
        [](void* data, wl_seat*, std::uint32_t capabilities) {
            static_cast<WaylandSeat*>(data)->onCapabilities(capabilities);
        },
    .name = Ignore<wl_seat*, const char*>,
};

const wl_pointer_listener WaylandSeat::POINTER_LISTENER = {
    .enter = [](void* data, wl_pointer*, std::uint32_t, wl_surface* surface, wl_fixed_t x,
                wl_fixed_t y) { static_cast<WaylandSeat*>(data)->onPointerEnter(surface, x, y); },
    .leave = [](void* data, wl_pointer*, std::uint32_t,
                wl_surface*) { static_cast<WaylandSeat*>(data)->onPointerLeave(); },
    .motion = [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x,
                 wl_fixed_t y) { static_cast<WaylandSeat*>(data)->onPointerMotion(x, y); },
    .button =
        [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
           std::uint32_t state) {
            static_cast<WaylandSeat*>(data)->onPointerButton(button, state);
        },
    .axis = Ignore<wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t>,
    .frame = Ignore<wl_pointer*>,
    .axis_source = Ignore<wl_pointer*, std::uint32_t>,
    .axis_stop = Ignore<wl_pointer*, std::uint32_t, std::uint32_t>,
    .axis_discrete = Ignore<wl_pointer*, std::uint32_t, std::int32_t>,
    .axis_value120 = Ignore<wl_pointer*, std::uint32_t, std::int32_t>,
};

// Keymap and modifiers are taken in whether or not the dialog has the focus, so that they are
// current when a key does count.
const wl_keyboard_listener WaylandSeat::KEYBOARD_LISTENER = {
    .keymap =
        [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
            static_cast<WaylandSeat*>(data)->keymap_.replaceKeymap(format, fd, size);
        },
    .enter = [](void* data, wl_keyboard*, std::uint32_t, wl_surface* surface,
                wl_array*) { static_cast<WaylandSeat*>(data)->onKeyboardEnter(surface); },
    .leave = [](void* data, wl_keyboard*, std::uint32_t,
                wl_surface*) { static_cast<WaylandSeat*>(data)->onKeyboardLeave(); },
    .key = [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
              std::uint32_t state) { static_cast<WaylandSeat*>(data)->onKey(key, state); },
    .modifiers =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
           std::uint32_t locked, std::uint32_t group) {
            static_cast<WaylandSeat*>(data)->keymap_.updateModifiers(depressed, latched, locked,
                                                                     group);
        },
    .repeat_info = Ignore<wl_keyboard*, std::int32_t, std::int32_t>,
};

// The listener keeps this, so the seat must stay at its address for as long as seat_ lives.
WaylandSeat::WaylandSeat(WaylandConnection& connection, wl_seat* seat, std::uint32_t name)
    : connection_(connection), seat_(seat), name_(name) {
    wl_seat_add_listener(seat_, &SEAT_LISTENER, this);
}

// The devices go before the seat they came from. Releasing the pointer can still call the input
// target when a button is held.
WaylandSeat::~WaylandSeat() {
    releaseKeyboard();
    releasePointer();
    if (wl_seat_get_version(seat_) >= SEAT_RELEASE_VERSION) {
        wl_seat_release(seat_);
    } else {
        wl_seat_destroy(seat_);
    }
}

// The event gives the full set, not a change: 3 (pointer and keyboard) followed by 1 keeps the
// pointer already there and releases the keyboard.
void WaylandSeat::onCapabilities(std::uint32_t capabilities) {
    const bool hasPointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    const bool hasKeyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (hasPointer && pointer_ == nullptr) {
        pointer_ = wl_seat_get_pointer(seat_);
        wl_pointer_add_listener(pointer_, &POINTER_LISTENER, this);
    } else if (!hasPointer) {
        releasePointer();
    }
    if (hasKeyboard && keyboard_ == nullptr) {
        keyboard_ = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(keyboard_, &KEYBOARD_LISTENER, this);
    } else if (!hasKeyboard) {
        releaseKeyboard();
    }
}

void WaylandSeat::releaseKeyboard() {
    if (keyboard_ == nullptr) {
        return;
    }
    if (wl_keyboard_get_version(keyboard_) >= DEVICE_RELEASE_VERSION) {
        wl_keyboard_release(keyboard_);
    } else {
        wl_keyboard_destroy(keyboard_);
    }
    keyboard_ = nullptr;
    // No leave event is handled for a keyboard given up, so the focus is dropped here; one
    // obtained later needs its own enter.
    keyboardFocused_ = false;
}

void WaylandSeat::releasePointer() {
    if (pointer_ == nullptr) {
        return;
    }
    // Ends a held button now, as no further event will be handled from this pointer.
    onPointerLeave();
    if (wl_pointer_get_version(pointer_) >= DEVICE_RELEASE_VERSION) {
        wl_pointer_release(pointer_);
    } else {
        wl_pointer_destroy(pointer_);
    }
    pointer_ = nullptr;
}

void WaylandSeat::onPointerEnter(wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
    // The decorations libdecor draws are surfaces of their own, which it handles itself.
    if (surface == nullptr || surface != connection_.inputSurface()) {
        pointerAt_.reset();
        return;
    }
    pointerAt_ = Position{PixelAt(x), PixelAt(y)};
}

void WaylandSeat::onPointerLeave() {
    // The compositor holds the pointer on the surface while a button is held; should it let go
    // all the same, the button is given up outside, which clicks nothing.
    if (buttonHeld_) {
        // Cleared before the target is called, so that a second leave from within that call
        // reports nothing.
        buttonHeld_ = false;
        if (WaylandInputTarget* target = connection_.inputTarget()) {
            // Pixels on the surface count from 0, so -1, -1 lies on none.
            target->pointerReleased(-1, -1);
        }
    }
    pointerAt_.reset();
}

void WaylandSeat::onPointerMotion(wl_fixed_t x, wl_fixed_t y) {
    if (!pointerAt_) {
        return;
    }
    // Kept up to date without a button held too, because button events carry no position of their
    // own.
    pointerAt_ = Position{PixelAt(x), PixelAt(y)};
    WaylandInputTarget* target = connection_.inputTarget();
    if (buttonHeld_ && target != nullptr) {
        target->pointerMoved(pointerAt_->x, pointerAt_->y);
    }
}

void WaylandSeat::onPointerButton(std::uint32_t button, std::uint32_t state) {
    WaylandInputTarget* target = connection_.inputTarget();
    if (button != BTN_LEFT || !pointerAt_ || target == nullptr) {
        return;
    }
    const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
    // Drops a repeated state, and the release of a press that began elsewhere: buttonHeld_ is
    // false then, and so is pressed.
    if (pressed == buttonHeld_) {
        return;
    }
    buttonHeld_ = pressed;
    if (pressed) {
        target->pointerPressed(pointerAt_->x, pointerAt_->y);
    } else {
        target->pointerReleased(pointerAt_->x, pointerAt_->y);
    }
}

// The null test matters while no input surface is set: a null surface would otherwise equal it.
void WaylandSeat::onKeyboardEnter(wl_surface* surface) {
    // Keys already down when the focus comes are not pressed here: only their releases would be.
    keyboardFocused_ = surface != nullptr && surface == connection_.inputSurface();
}

void WaylandSeat::onKeyboardLeave() {
    keyboardFocused_ = false;
}

void WaylandSeat::onKey(std::uint32_t key, std::uint32_t state) {
    WaylandInputTarget* target = connection_.inputTarget();
    if (!keyboardFocused_ || target == nullptr) {
        return;
    }
    // Shift level 0 lets press and release give the same symbol even if Shift changes in between.
    const std::uint32_t symbol = keymap_.keysym(key);
    // 0 covers both a key without a symbol and a keyboard left without a keymap.
    if (symbol == 0) {
        return;
    }
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) {
        target->keyPressed(symbol, keymap_.modifiers());
    } else {
        target->keyReleased(symbol, keymap_.modifiers());
    }
}

}  // namespace platform
