#include "platform/x11/X11WindowSystem.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <poll.h>

#include <cerrno>

#include "platform/x11/ScreenResolution.h"
#include "platform/x11/WindowProperties.h"

namespace {

constexpr long EVENT_MASK = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | ButtonMotionMask | StructureNotifyMask;

unsigned KeyModifiers(unsigned state) {
    return ((state & ShiftMask) != 0 ? KEY_MODIFIER_SHIFT : 0u) |
           ((state & ControlMask) != 0 ? KEY_MODIFIER_CONTROL : 0u) |
           ((state & Mod1Mask) != 0 ? KEY_MODIFIER_ALT : 0u);
}

}  // namespace

WindowSystemConnection ConnectX11(const char* displayName) {
    auto system = std::make_unique<X11WindowSystem>(displayName);
    if (!system->opened()) {
        return {nullptr, UnopenedDisplay(displayName)};
    }
    return {std::move(system), {}};
}

int X11WindowSystem::desktopDotsPerInch() {
    return DesktopScale(connection_.display()).dotsPerInch;
}

std::unique_ptr<TopLevelWindow> X11WindowSystem::createWindow(const WindowRequest& request,
                                                              WindowEvents& events) {
    auto window = std::make_unique<X11Window>(*this, events);
    if (!window->create(request)) {
        return nullptr;
    }
    return window;
}

// Input can wait in three places: Xlib's queue, xcb's buffer and the socket. Every Xlib call made
// here that reads the socket (XSync, XFlush, a request with a reply, XEventsQueued other than
// QueuedAlready) moves every whole event it read into Xlib's queue before it returns (an event
// that came after the last reply carries that request's serial, so Xlib holds none back); a request
// without a reply may read while it writes, but it changes the next request's serial, and then
// the flush in waitForEvents drains the same way before it waits. So xcb's buffer never holds an
// event between calls, Xlib's queue is looked at without reading, and the socket is read only
// when poll says something is on it: reading it after every message found nothing almost always
// and cost several system calls a frame.
bool X11WindowSystem::dispatchQueuedEvent() {
    Display* display = connection_.display();
    if (connection_.failed() || XEventsQueued(display, QueuedAlready) == 0) {
        return false;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (window_ != nullptr) {
        window_->dispatch(event);
    }
    return true;
}

bool X11WindowSystem::waitForEvents(int timeoutMs) {
    Display* display = connection_.display();
    connection_.flush();
    if (connection_.failed() || XEventsQueued(display, QueuedAlready) > 0) {
        return false;
    }
    pollfd connectionFd{connection_.fd(), POLLIN, 0};
    const int ready = poll(&connectionFd, 1, timeoutMs);
    if (ready < 0) {
        if (errno != EINTR) {
            connection_.fail("waiting for the X server failed");
        }
        return false;
    }
    if (ready > 0 && (connectionFd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        // Reading makes Xlib notice the closed connection and report it.
        XPending(display);
        connection_.fail("the connection to the X server was lost");
        return false;
    }
    if (ready > 0) {
        // A lost connection shows here too, as an end of file that Xlib reports.
        XEventsQueued(display, QueuedAfterReading);
    }
    return true;
}

X11Window::X11Window(X11WindowSystem& system, WindowEvents& events)
    : system_(system), connection_(system.connection_), events_(events) {
    system_.window_ = this;
}

X11Window::~X11Window() {
    system_.window_ = nullptr;
    surface_.reset();
    if (window_ != 0 && !connection_.failed()) {
        XDestroyWindow(connection_.display(), window_);
        XSync(connection_.display(), False);
    }
}

bool X11Window::create(const WindowRequest& request) {
    Display* display = connection_.display();
    frame_ = request.frame;
    fillColor_ = request.fillColor;
    const DeviceScale scale = DesktopScale(display);
    const PixelRect frame = DeviceFrame(frame_, scale);
    position_ = frame;
    XSetWindowAttributes attributes{};
    // No background: the server leaves exposed parts alone, and the surface repaints them.
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = EVENT_MASK;
    window_ = XCreateWindow(display, DefaultRootWindow(display), frame.x, frame.y,
                            static_cast<unsigned>(frame.width), static_cast<unsigned>(frame.height),
                            0, CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixmap | CWBitGravity | CWEventMask, &attributes);
    wmProtocols_ = connection_.atom("WM_PROTOCOLS");
    wmDeleteWindow_ = connection_.atom("WM_DELETE_WINDOW");
    SetDialogWindowProperties(connection_, window_, request.caption, frame);
    // Holding a key repeats presses only, so a held Space is one click.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    // The desktop's scale lives in the root's resources, which change when its user changes it.
    XSelectInput(display, ResourcesWindow(display), PropertyChangeMask);
    XSync(display, False);
    if (connection_.failed()) {
        return false;
    }
    surface_ = std::make_unique<ClientSurface>(connection_, window_, frame.width, frame.height,
                                               scale, fillColor_);
    if (!surface_->usable()) {
        connection_.fail("the X server's visual is not a TrueColor one");
        return false;
    }
    return true;
}

void X11Window::present(const PixelRect& area) {
    const PixelRect shown = DeviceRect(area, surface_->scale());
    surface_->present(shown.x, shown.y, shown.width, shown.height);
}

// The logical pixel under a device pixel of the window: a click hits where it is seen.
int X11Window::logical(int device) const {
    return surface_->scale().LogicalEdgeAtOrBefore(device);
}

void X11Window::show() {
    XMapWindow(connection_.display(), window_);
}

void X11Window::dispatch(XEvent& event) {
    switch (event.type) {
        case Expose:
            // Every logical pixel that the exposed device pixels touch.
            events_.onExpose(
                LogicalRectEnclosing(PixelRect{event.xexpose.x, event.xexpose.y,
                                               event.xexpose.width, event.xexpose.height},
                                     surface_->scale()));
            break;
        case ButtonPress:
            if (event.xbutton.button == Button1) {
                events_.onPointerPress(logical(event.xbutton.x), logical(event.xbutton.y));
            }
            break;
        case MotionNotify:
            events_.onPointerMotion(logical(event.xmotion.x), logical(event.xmotion.y));
            break;
        case ButtonRelease:
            if (event.xbutton.button == Button1) {
                events_.onPointerRelease(logical(event.xbutton.x), logical(event.xbutton.y));
            }
            break;
        case KeyPress:
            events_.onKeyPress(static_cast<Keysym>(XLookupKeysym(&event.xkey, 0)),
                               KeyModifiers(event.xkey.state));
            break;
        case KeyRelease:
            events_.onKeyRelease(static_cast<Keysym>(XLookupKeysym(&event.xkey, 0)),
                                 KeyModifiers(event.xkey.state));
            break;
        case ClientMessage:
            onClientMessage(event.xclient);
            break;
        case ConfigureNotify:
            onConfigure(event.xconfigure);
            break;
        case PropertyNotify:
            if (event.xproperty.window == ResourcesWindow(connection_.display()) &&
                event.xproperty.atom == XA_RESOURCE_MANAGER) {
                onResourcesChanged();
            }
            break;
        case MappingNotify:
            XRefreshKeyboardMapping(&event.xmapping);
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == window_) {
                window_ = 0;
                connection_.fail("the dialog's window was destroyed");
            }
            break;
        default:
            break;
    }
}

void X11Window::onClientMessage(const XClientMessageEvent& message) {
    if (message.message_type == wmProtocols_ && message.format == 32 &&
        static_cast<Atom>(message.data.l[0]) == wmDeleteWindow_) {
        events_.onCloseRequest();
    }
}

// The window's hints fix its size, but a window manager may resize it all the same (icewm follows
// another client's resize request, and makes any window fullscreen on request). A dialog keeps
// the size its template gives it, so it asks for that size back, and out of any state that
// holds it at another size (a window manager refuses resizing a fullscreen window). Only a real
// change is answered: a refusal comes as a synthetic event, and so ends the exchange.
void X11Window::onConfigure(const XConfigureEvent& configure) {
    if (configure.window != window_ || configure.send_event != False ||
        (configure.width == surface_->width() && configure.height == surface_->height())) {
        return;
    }
    RequestLeavingSizedStates(connection_, window_);
    XResizeWindow(connection_.display(), window_, static_cast<unsigned>(surface_->width()),
                  static_cast<unsigned>(surface_->height()));
}

// The desktop's scale changed: the window takes the new size where its top-left corner is, on new
// pixels, and the dialog paints all of it afresh. The size hints go first, as they hold the window
// at its old size.
void X11Window::onResourcesChanged() {
    const DeviceScale scale = DesktopScale(connection_.display());
    if (scale == surface_->scale()) {
        return;
    }
    const PixelRect device = DeviceFrame(frame_, scale);
    auto surface = std::make_unique<ClientSurface>(connection_, window_, device.width,
                                                   device.height, scale, fillColor_);
    if (!surface->usable()) {
        return;
    }
    SetFixedSizeHints(connection_, window_,
                      PixelRect{position_.x, position_.y, device.width, device.height});
    surface_ = std::move(surface);
    XResizeWindow(connection_.display(), window_, static_cast<unsigned>(device.width),
                  static_cast<unsigned>(device.height));
    events_.onScaleChange();
}
