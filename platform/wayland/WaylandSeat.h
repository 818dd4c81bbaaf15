// One seat and the keyboard and pointer it has at the moment: capabilities come and go while the
// program runs (a virtual keyboard's arrival and departure is one), and each is followed.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/wayland/KeyboardMap.h"

namespace platform {

class WaylandConnection;

class WaylandSeat {
  public:
    WaylandSeat(WaylandConnection& connection, wl_seat* seat, std::uint32_t name);
    ~WaylandSeat();
    WaylandSeat(const WaylandSeat&) = delete;
    WaylandSeat& operator=(const WaylandSeat&) = delete;

    std::uint32_t name() const { return name_; }

  private:
    struct Position {
        int x, y;
    };

    void onCapabilities(std::uint32_t capabilities);
    void releaseKeyboard();
    void releasePointer();

    void onPointerEnter(wl_surface* surface, wl_fixed_t x, wl_fixed_t y);
    void onPointerLeave();
    void onPointerMotion(wl_fixed_t x, wl_fixed_t y);
    void onPointerButton(std::uint32_t button, std::uint32_t state);
    void onKeyboardEnter(wl_surface* surface);
    void onKeyboardLeave();
    void onKey(std::uint32_t key, std::uint32_t state);

    static const wl_seat_listener SEAT_LISTENER;
    static const wl_pointer_listener POINTER_LISTENER;
    static const wl_keyboard_listener KEYBOARD_LISTENER;

    WaylandConnection& connection_;
    wl_seat* seat_;
    std::uint32_t name_;
    wl_pointer* pointer_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    KeyboardMap keymap_;
    // Where the pointer is over the dialog's surface; nullopt while it is elsewhere.
    std::optional<Position> pointerAt_;
    bool buttonHeld_ = false;
    bool keyboardFocused_ = false;
};

}  // namespace platform
