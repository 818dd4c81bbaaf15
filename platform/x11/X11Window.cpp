#include "platform/x11/X11Window.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>

#include "platform/x11/WindowProperties.h"
#include "platform/x11/XftDpi.h"

namespace platform {

namespace {

// The window's one mask: a second XSelectInput by this client would replace it.
constexpr long EVENT_MASK = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | ButtonMotionMask | StructureNotifyMask |
                            FocusChangeMask | PropertyChangeMask;

unsigned KeyModifiers(unsigned state) {
    return ((state & ShiftMask) != 0 ? KEY_MODIFIER_SHIFT : 0u) |
           ((state & ControlMask) != 0 ? KEY_MODIFIER_CONTROL : 0u) |
           ((state & Mod1Mask) != 0 ? KEY_MODIFIER_ALT : 0u);
}

// Whether the focus came to the window or left it, from outside (the window has no children). A
// move within (NotifyInferior) is none, nor is a pointer's window under a focus on the root
// (NotifyPointer, NotifyPointerRoot, NotifyDetailNone). A grab's start and end (NotifyGrab,
// NotifyUngrab) lend the keyboard to the grabbing client for a while and leave the focus where
// it was; a move while grabbed (NotifyWhileGrabbed) is a real one.
bool MovesFocusAcross(const XFocusChangeEvent& focus) {
    const bool fromOrToOutside = focus.detail == NotifyAncestor || focus.detail == NotifyVirtual ||
                                 focus.detail == NotifyNonlinear ||
                                 focus.detail == NotifyNonlinearVirtual;
    return fromOrToOutside && focus.mode != NotifyGrab && focus.mode != NotifyUngrab;
}

}  // namespace

X11Window::X11Window(X11Connection& connection, X11Window*& registered, WindowEvents& events)
    : connection_(connection), registered_(registered), events_(events), managerState_(connection) {
    registered_ = this;
}

X11Window::~X11Window() {
    registered_ = nullptr;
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
    const DeviceScale scale = ReadXftDpi(display);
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
    surface_->present(DeviceRect(area, surface_->scale()));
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
        case FocusIn:
        case FocusOut:
            onFocusChange(event.xfocus);
            break;
        case PropertyNotify:
            onPropertyChange(event.xproperty);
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

void X11Window::onFocusChange(const XFocusChangeEvent& focus) {
    const bool focused = focus.type == FocusIn;
    if (focus.window != window_ || !MovesFocusAcross(focus) || focused == focused_) {
        return;
    }
    focused_ = focused;
    events_.onActivation(focused);
}

void X11Window::onPropertyChange(const XPropertyEvent& property) {
    if (property.window == ResourcesWindow(connection_.display()) &&
        property.atom == XA_RESOURCE_MANAGER) {
        onResourcesChanged();
        return;
    }
    if (property.window != window_ || !managerState_.concerns(property.atom)) {
        return;
    }
    const bool minimized = managerState_.isMinimized(window_);
    if (minimized != minimized_) {
        minimized_ = minimized;
        events_.onMinimized(minimized);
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
    const DeviceScale scale = ReadXftDpi(connection_.display());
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

std::optional<ScreenPoint> X11Window::screenOrigin() const {
    Display* display = connection_.display();
    int x = 0;
    int y = 0;
    Window child = 0;
    if (connection_.failed() || XTranslateCoordinates(display, window_, DefaultRootWindow(display),
                                                      0, 0, &x, &y, &child) == False) {
        return std::nullopt;
    }
    return ScreenPoint{x, y};
}

}  // namespace platform
