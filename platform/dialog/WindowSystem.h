// What the dialog manager needs of a window system, and what a window system tells it: one
// interface, implemented once per window system (platform/x11, platform/wayland), which is chosen
// when a dialog starts. The dialog manager itself (the messages, controls, keyboard rules, timers
// and update region) lives once, above it.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/DeviceContext.h"
#include "platform/PixelRect.h"

namespace platform {

// A keysym as X11 numbers it; xkbcommon's keysyms are the same numbers.
using Keysym = std::uint32_t;

// The modifiers held with a key, as bits.
enum KeyModifier : unsigned {
    KEY_MODIFIER_SHIFT = 1u << 0,
    KEY_MODIFIER_CONTROL = 1u << 1,
    KEY_MODIFIER_ALT = 1u << 2,
};

// What happens to a window, reported by its window system from inside dispatchQueuedEvent.
// Coordinates are the client area's logical pixels.
class WindowEvents {
  public:
    // This part of the client area shows nothing valid.
    virtual void onExpose(const PixelRect& area) = 0;
    // The primary button pressed, moved while held, released.
    virtual void onPointerPress(int x, int y) = 0;
    virtual void onPointerMotion(int x, int y) = 0;
    virtual void onPointerRelease(int x, int y) = 0;
    // The keysym of the key's first shift level in its active layout (Shift+Return is Return),
    // with the KeyModifier bits held. A held key is one press.
    virtual void onKeyPress(Keysym symbol, unsigned modifiers) = 0;
    virtual void onKeyRelease(Keysym symbol, unsigned modifiers) = 0;
    // The window system's close: the close box, a window manager's or compositor's close.
    virtual void onCloseRequest() = 0;
    // The window's device scale changed and its surface holds new pixels: all of it needs a paint.
    virtual void onScaleChange() = 0;
    // The window became (true) or stopped being (false) the active one, whose keys are the
    // user's, as Windows' WM_ACTIVATE says; reported on changes only.
    virtual void onActivation(bool active) = 0;
    // The window manager began (true) or ended (false) holding the window minimized, where the
    // window system tells; reported on changes only.
    virtual void onMinimized(bool minimized) = 0;

  protected:
    ~WindowEvents() = default;
};

// The top-level window a dialog asks for. Its identity (the class or application id by which a
// desktop ties it to its entry) is the project's, which each window system takes itself.
struct WindowRequest {
    // UTF-8.
    std::string caption;
    // A position hint, which a window system may ignore, and the client area's fixed size.
    PixelRect frame;
    // The colour the pixels start with, opaque 0xAARRGGBB.
    std::uint32_t fillColor;
};

// A top-level window of a fixed size whose client pixels persist between frames.
class TopLevelWindow {
  public:
    virtual ~TopLevelWindow() = default;
    // The client pixels, in device pixels at the window's scale: what GetDC hands out. They stay
    // valid until the next scale change or the window's end.
    virtual HDC__ pixels() const = 0;
    // Shows this part of the pixels (logical, clipped to the client area) in the window.
    virtual void present(const PixelRect& area) = 0;
    // Memory the window can show in place of its pixels (PresentableWindow), where it has any:
    // none by default.
    virtual std::shared_ptr<PresentableMemory> makeSpare() { return nullptr; }
    virtual bool canShow(const PresentableMemory& memory) const {
        (void)memory;
        return false;
    }
    // `memory` (canShow) becomes the pixels; the former pixels' memory is returned. The next
    // present shows it.
    virtual std::shared_ptr<PresentableMemory> swapIn(
        const std::shared_ptr<PresentableMemory>& memory) {
        (void)memory;
        return nullptr;
    }
    // Called before the pixels are written where `drawn` says (device pixels): a window whose
    // compositor may still read them moves them first, and pixels() names the new ones, with the
    // same content. By default they stay.
    virtual void beforeDrawing(const DrawnPixels& drawn) { (void)drawn; }
    // beforeDrawing, leaving the drawn rows' pixels that move to the drawer (UnmovedPixels).
    virtual UnmovedPixels beforeDrawingOver(const DrawnPixels& drawn) {
        beforeDrawing(drawn);
        return {};
    }
    // Puts the window on the screen; called once.
    virtual void show() = 0;
    // Where the client area's top-left pixel is on the screen, in device pixels, asked of the
    // window system when wanted; none where a client cannot know where its window is (Wayland).
    virtual std::optional<ScreenPoint> screenOrigin() const { return std::nullopt; }
};

// A connection to a window system, for the life of one dialog.
class WindowSystem {
  public:
    virtual ~WindowSystem() = default;

    // The desktop's resolution: the scale, Xft.dpi / 96 on X11, at which a window shows the
    // dialog's layout, which is made at 96 dpi whatever the desktop's. 96 where a window learns
    // its scale only once it shows.
    virtual int desktopDotsPerInch() = 0;
    // The window, still hidden; null with the reason in failure() when it cannot be made.
    virtual std::unique_ptr<TopLevelWindow> createWindow(const WindowRequest& request,
                                                         WindowEvents& events) = 0;
    // Delivers one event that has already been read, without reading; false when none waits.
    virtual bool dispatchQueuedEvent() = 0;
    // Sends what was asked for. Then, unless events wait already or the connection failed (false),
    // waits up to timeoutMs (0: only looks; -1: no limit) for the connection or one of
    // `alsoWatched` to be ready, and reads what came on the connection: true, the connection has
    // been looked at. Each of `alsoWatched` gets the revents poll gave it, 0 when it was not
    // polled.
    virtual bool waitForEvents(int timeoutMs, std::span<pollfd> alsoWatched) = 0;
    // The accessibility bus's address where the window system publishes one (X11's root
    // property AT_SPI_BUS), read when asked; none elsewhere.
    virtual std::optional<std::string> accessibilityBusAddress() { return std::nullopt; }

    // Set once the connection cannot be used any more, with the reason.
    virtual bool failed() const = 0;
    virtual const std::string& failure() const = 0;
};

// How a window system is opened: on failure, `unopened` says what could not be opened and why,
// worded to follow "cannot open ".
struct WindowSystemConnection {
    std::unique_ptr<WindowSystem> system;
    std::string unopened;
};

}  // namespace platform
