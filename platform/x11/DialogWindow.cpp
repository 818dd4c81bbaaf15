#include "platform/x11/DialogWindow.h"

#include <X11/XKBlib.h>

#include <algorithm>

#include "platform/DeviceContextRelease.h"
#include "platform/x11/DialogLayout.h"
#include "platform/x11/ScreenResolution.h"
#include "platform/x11/Text.h"
#include "platform/x11/WindowProperties.h"

namespace {

constexpr long EVENT_MASK = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | ButtonMotionMask | StructureNotifyMask;

std::vector<DialogWindow*> liveDialogs;

}  // namespace

DialogWindow::DialogWindow(X11Connection& connection, DLGPROC dialogProc)
    : connection_(connection), dialogProc_(dialogProc), handle_{this} {
    liveDialogs.push_back(this);
}

DialogWindow::~DialogWindow() {
    std::erase(liveDialogs, this);
    surface_.reset();
    if (window_ != 0 && !connection_.failed()) {
        XDestroyWindow(connection_.display(), window_);
        XSync(connection_.display(), False);
    }
}

DialogWindow* DialogWindow::FromHandle(HWND window) {
    auto found = std::find_if(liveDialogs.begin(), liveDialogs.end(),
                              [window](DialogWindow* d) { return &d->handle_ == window; });
    return found != liveDialogs.end() ? *found : nullptr;
}

bool DialogWindow::create(const DialogTemplate& dialogTemplate) {
    font_ = CreateTemplateFont(dialogTemplate, DesktopScale(connection_.display()).dotsPerInch);
    const DialogBaseUnits base = font_->baseUnits();
    const PixelRect frame = DialogRectInPixels(dialogTemplate, base);
    createWindow(dialogTemplate, frame);
    if (connection_.failed()) {
        return false;
    }
    surface_ = std::make_unique<ClientSurface>(connection_, window_, frame.width, frame.height,
                                               DeviceScale{}, COLOR_FACE);
    if (!surface_->usable()) {
        connection_.fail("the X server's visual is not a TrueColor one");
        return false;
    }
    createControls(dialogTemplate, base);
    return !connection_.failed();
}

void DialogWindow::createWindow(const DialogTemplate& dialogTemplate, const PixelRect& frame) {
    Display* display = connection_.display();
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
    SetDialogWindowProperties(connection_, window_, ToUtf8(dialogTemplate.caption), frame);
    // Holding a key repeats presses only, so a held Space is one click.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    XSync(display, False);
}

// The window's hints fix its size, but a window manager may resize it all the same (icewm follows
// another client's resize request, and makes any window fullscreen on request). A dialog keeps
// the size its template gives it, so it asks for that size back, and out of any state that
// holds it at another size (a window manager refuses resizing a fullscreen window). Only a real
// change is answered: a refusal comes as a synthetic event, and so ends the exchange.
void DialogWindow::onConfigure(const XConfigureEvent& configure) {
    if (configure.window != window_ || configure.send_event != False ||
        (configure.width == surface_->width() && configure.height == surface_->height())) {
        return;
    }
    RequestLeavingSizedStates(connection_, window_);
    XResizeWindow(connection_.display(), window_, static_cast<unsigned>(surface_->width()),
                  static_cast<unsigned>(surface_->height()));
}

void DialogWindow::end(INT_PTR result) {
    result_ = result;
    ended_ = true;
}

void DialogWindow::setTimer(UINT_PTR id, UINT periodMs, TIMERPROC timerProc) {
    timers_.set(id, periodMs, timerProc, TimerList::Clock::now());
}

RECT DialogWindow::clientRect() const {
    return RECT{0, 0, surface_->width(), surface_->height()};
}

void DialogWindow::invalidate(const RECT* rect, bool erase) {
    const RECT client = clientRect();
    RECT area = rect != nullptr ? *rect : client;
    area.left = std::max(area.left, client.left);
    area.top = std::max(area.top, client.top);
    area.right = std::min(area.right, client.right);
    area.bottom = std::min(area.bottom, client.bottom);
    update_.add(area);
    erasePending_ = erasePending_ || erase;
}

void DialogWindow::validate(const RECT* rect) {
    update_.remove(rect != nullptr ? *rect : clientRect());
    if (update_.empty()) {
        erasePending_ = false;
    }
}

HDC DialogWindow::getDC() {
    deviceContexts_.push_back(std::make_unique<HDC__>(surface_->deviceContext()));
    return deviceContexts_.back().get();
}

bool DialogWindow::releaseDC(HDC dc) {
    auto found =
        std::find_if(deviceContexts_.begin(), deviceContexts_.end(),
                     [dc](const std::unique_ptr<HDC__>& owned) { return owned.get() == dc; });
    if (found == deviceContexts_.end()) {
        return false;
    }
    CheckNoSurfaceOnReleasedDc(dc);
    deviceContexts_.erase(found);
    surface_->presentAll();
    return true;
}
