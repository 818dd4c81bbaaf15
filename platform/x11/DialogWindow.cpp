#include "platform/x11/DialogWindow.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/DeviceContextRelease.h"
#include "platform/x11/Text.h"

namespace {

constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD BS_TYPEMASK = 0x0000000F;
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr WORD BUTTON_CLASS_ATOM = 0x0080;
constexpr WORD BN_CLICKED = 0;

constexpr double DEFAULT_DOTS_PER_INCH = 96.0;
constexpr int DEFAULT_POINT_SIZE = 8;
constexpr const char* DEFAULT_FACE = "System";

constexpr long EVENT_MASK = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | ButtonMotionMask | StructureNotifyMask;

std::vector<DialogWindow*> liveDialogs;

WPARAM MakeWParam(WORD low, WORD high) {
    return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16);
}

// The screen's vertical resolution, as the size in millimetres the server reports implies.
double ScreenDotsPerInch(Display* display, int screen) {
    const int millimetres = DisplayHeightMM(display, screen);
    if (millimetres <= 0) {
        return DEFAULT_DOTS_PER_INCH;
    }
    return DisplayHeight(display, screen) * 25.4 / millimetres;
}

bool IsPushButton(const DialogItemTemplate& item) {
    const bool buttonClass =
        item.classAtom == BUTTON_CLASS_ATOM ||
        (item.classAtom == 0 && EqualsAsciiIgnoringCase(item.className, "button"));
    const DWORD type = item.style & BS_TYPEMASK;
    return buttonClass && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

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
    Display* display = connection_.display();
    const int screen = DefaultScreen(display);
    const bool hasFont = (dialogTemplate.style & DS_SETFONT) != 0;
    const std::string face = hasFont ? ToUtf8(dialogTemplate.faceName) : DEFAULT_FACE;
    const int points = hasFont ? dialogTemplate.pointSize : DEFAULT_POINT_SIZE;
    font_ = std::make_unique<DialogFont>(
        face, PointsToPixels(points, ScreenDotsPerInch(display, screen)));
    const DialogBaseUnits base = font_->baseUnits();
    const PixelRect frame{HorizontalDialogUnitsToPixels(dialogTemplate.x, base),
                          VerticalDialogUnitsToPixels(dialogTemplate.y, base),
                          std::max(1, HorizontalDialogUnitsToPixels(dialogTemplate.cx, base)),
                          std::max(1, VerticalDialogUnitsToPixels(dialogTemplate.cy, base))};
    createWindow(dialogTemplate, frame);
    if (connection_.failed()) {
        return false;
    }
    surface_ = std::make_unique<ClientSurface>(connection_, window_, frame.width, frame.height,
                                               COLOR_FACE);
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
    setWindowProperties(ToUtf8(dialogTemplate.caption), frame);
    // Holding a key repeats presses only, so a held Space is one click.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    XSync(display, False);
}

void DialogWindow::setWindowProperties(const std::string& caption, const PixelRect& frame) {
    Display* display = connection_.display();
    const std::string latin1 = Utf8ToLatin1(caption);
    XChangeProperty(display, window_, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()),
                    static_cast<int>(latin1.size()));
    XChangeProperty(display, window_, connection_.atom("_NET_WM_NAME"),
                    connection_.atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(caption.data()),
                    static_cast<int>(caption.size()));

    Atom protocols[] = {wmDeleteWindow_};
    XSetWMProtocols(display, window_, protocols, 1);

    Atom dialogType = connection_.atom("_NET_WM_WINDOW_TYPE_DIALOG");
    XChangeProperty(display, window_, connection_.atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&dialogType), 1);

    // Motif hints: move and close only; a border, a title and a window menu, no sizing frame
    // and no minimize or maximize box.
    constexpr long MWM_HINTS_FUNCTIONS = 1, MWM_HINTS_DECORATIONS = 2;
    constexpr long MWM_FUNC_MOVE = 4, MWM_FUNC_CLOSE = 32;
    constexpr long MWM_DECOR_BORDER = 2, MWM_DECOR_TITLE = 8, MWM_DECOR_MENU = 16;
    long motifHints[5] = {MWM_HINTS_FUNCTIONS | MWM_HINTS_DECORATIONS,
                          MWM_FUNC_MOVE | MWM_FUNC_CLOSE,
                          MWM_DECOR_BORDER | MWM_DECOR_TITLE | MWM_DECOR_MENU, 0, 0};
    Atom motifAtom = connection_.atom("_MOTIF_WM_HINTS");
    XChangeProperty(display, window_, motifAtom, motifAtom, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motifHints), 5);

    XSizeHints sizeHints{};
    sizeHints.flags = USPosition | PPosition | PSize | PMinSize | PMaxSize;
    sizeHints.x = frame.x;
    sizeHints.y = frame.y;
    sizeHints.width = sizeHints.min_width = sizeHints.max_width = frame.width;
    sizeHints.height = sizeHints.min_height = sizeHints.max_height = frame.height;
    XSetWMNormalHints(display, window_, &sizeHints);

    XWMHints wmHints{};
    wmHints.flags = InputHint | StateHint;
    wmHints.input = True;
    wmHints.initial_state = NormalState;
    XSetWMHints(display, window_, &wmHints);

    char name[] = "quorvantide";
    char className[] = "Quorvantide";
    XClassHint classHint{name, className};
    XSetClassHint(display, window_, &classHint);
}

void DialogWindow::createControls(const DialogTemplate& dialogTemplate, DialogBaseUnits base) {
    // Handles point into the controls, so the vector never grows after this.
    controls_.reserve(dialogTemplate.items.size());
    for (const DialogItemTemplate& item : dialogTemplate.items) {
        // Only push buttons are drawn here; other controls are left out of the window.
        if (!IsPushButton(item) || (item.style & WS_VISIBLE) == 0) {
            continue;
        }
        const PixelRect rect{HorizontalDialogUnitsToPixels(item.x, base),
                             VerticalDialogUnitsToPixels(item.y, base),
                             HorizontalDialogUnitsToPixels(item.cx, base),
                             VerticalDialogUnitsToPixels(item.cy, base)};
        controls_.push_back(Control{HWND__{this}, item.id, ToUtf8(item.text), rect,
                                    (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON,
                                    (item.style & WS_TABSTOP) != 0, true});
    }
}

INT_PTR DialogWindow::run(LPARAM initParam) {
    auto firstTabStop = std::find_if(controls_.begin(), controls_.end(),
                                     [](const Control& c) { return c.tabStop; });
    const bool hasTabStop = firstTabStop != controls_.end();
    const WPARAM focusCandidate = hasTabStop ? reinterpret_cast<WPARAM>(&firstTabStop->handle) : 0;
    if (dialogProc_(&handle_, WM_INITDIALOG, focusCandidate, initParam) != FALSE && hasTabStop) {
        setFocus(static_cast<std::size_t>(firstTabStop - controls_.begin()));
    }
    if (active()) {
        XMapWindow(connection_.display(), window_);
    }
    while (active()) {
        dispatchQueuedEvents();
        if (!active()) {
            break;
        }
        // Paints and ticks wait until the socket has been looked at since the last delivery, so
        // that input which came in meanwhile goes first even when a slow frame leaves the timer
        // due at once.
        const bool workDue = hasDueWork();
        if (workDue && connectionChecked_) {
            runDueWork();
            connectionChecked_ = false;
        } else {
            waitForEvents(workDue);
        }
    }
    return result_;
}

// Input can wait in three places: Xlib's queue, xcb's buffer and the socket. Every Xlib call made
// here that reads the socket (XSync, XFlush, a request with a reply, XEventsQueued other than
// QueuedAlready) moves every whole event it read into Xlib's queue before it returns (an event
// that came after the last reply carries that request's serial, so Xlib holds none back); a request
// without a reply may read while it writes, but it changes the next request's serial, and then
// the flush below drains the same way before the loop waits. So xcb's buffer never holds an
// event between calls, Xlib's queue is looked at without reading, and the socket is read only
// when poll says something is on it: reading it after every message found nothing almost always
// and cost several system calls a frame.
void DialogWindow::dispatchQueuedEvents() {
    Display* display = connection_.display();
    while (active() && XEventsQueued(display, QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        dispatchEvent(event);
        connectionChecked_ = false;
    }
}

bool DialogWindow::hasDueWork() const {
    if (!update_.empty() || std::any_of(controls_.begin(), controls_.end(),
                                        [](const Control& c) { return c.needsPaint; })) {
        return true;
    }
    const auto due = timers_.nextDue();
    return due && *due <= TimerList::Clock::now();
}

void DialogWindow::runDueWork() {
    if (!update_.empty()) {
        sendPaint();
        return;
    }
    auto unpainted = std::find_if(controls_.begin(), controls_.end(),
                                  [](const Control& c) { return c.needsPaint; });
    if (unpainted != controls_.end()) {
        paintControl(static_cast<std::size_t>(unpainted - controls_.begin()));
        return;
    }
    if (auto timer = timers_.takeDue(TimerList::Clock::now())) {
        sendTimer(*timer);
    }
}

// With work due this only looks at the socket; otherwise it sleeps until input or the next timer.
void DialogWindow::waitForEvents(bool workDue) {
    Display* display = connection_.display();
    connection_.flush();
    if (connection_.failed() || XEventsQueued(display, QueuedAlready) > 0) {
        return;
    }
    pollfd connectionFd{connection_.fd(), POLLIN, 0};
    const int ready = poll(&connectionFd, 1, workDue ? 0 : millisecondsUntilNextTimer());
    if (ready < 0) {
        if (errno != EINTR) {
            connection_.fail("waiting for the X server failed");
        }
        return;
    }
    if (ready > 0 && (connectionFd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        // Reading makes Xlib notice the closed connection and report it.
        XPending(display);
        connection_.fail("the connection to the X server was lost");
        return;
    }
    if (ready > 0) {
        // A lost connection shows here too, as an end of file that Xlib reports.
        XEventsQueued(display, QueuedAfterReading);
    }
    connectionChecked_ = true;
}

int DialogWindow::millisecondsUntilNextTimer() const {
    const auto due = timers_.nextDue();
    if (!due) {
        return -1;
    }
    const auto wait = *due - TimerList::Clock::now();
    // Rounded up, so that the loop does not wake just before the timer is due and spin.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, TIMER_MAXIMUM_MS));
}

void DialogWindow::dispatchEvent(XEvent& event) {
    switch (event.type) {
        case Expose:
            onExpose(event.xexpose);
            break;
        case ButtonPress:
            onButtonPress(event.xbutton);
            break;
        case MotionNotify:
            onPointerMotion(event.xmotion.x, event.xmotion.y);
            break;
        case ButtonRelease:
            onButtonRelease(event.xbutton);
            break;
        case KeyPress:
            onKeyPress(event.xkey);
            break;
        case KeyRelease:
            onKeyRelease(event.xkey);
            break;
        case ClientMessage:
            onClientMessage(event.xclient);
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

void DialogWindow::onExpose(const XExposeEvent& expose) {
    // The content persists: show it again at once, then ask the procedure for a fresh frame.
    surface_->present(expose.x, expose.y, expose.width, expose.height);
    update_.add(RECT{expose.x, expose.y, expose.x + expose.width, expose.y + expose.height});
    markControlsForRepaint(PixelRect{expose.x, expose.y, expose.width, expose.height});
}

void DialogWindow::onButtonPress(const XButtonEvent& button) {
    if (button.button != Button1 || hold_) {
        return;
    }
    const auto control = controlAt(button.x, button.y);
    if (!control) {
        return;
    }
    hold_ = Hold{*control, false, true};
    setFocus(*control);
    paintControl(*control);
}

void DialogWindow::onPointerMotion(int x, int y) {
    if (!hold_ || hold_->byKeyboard) {
        return;
    }
    const bool inside = controls_[hold_->control].rect.contains(x, y);
    if (inside != hold_->inside) {
        hold_->inside = inside;
        paintControl(hold_->control);
    }
}

void DialogWindow::onButtonRelease(const XButtonEvent& button) {
    if (button.button != Button1 || !hold_ || hold_->byKeyboard) {
        return;
    }
    const std::size_t control = hold_->control;
    const bool inside = controls_[control].rect.contains(button.x, button.y);
    hold_.reset();
    paintControl(control);
    if (inside) {
        clickControl(control);
    }
}

void DialogWindow::onKeyPress(XKeyEvent& key) {
    const KeySym symbol = XLookupKeysym(&key, 0);
    switch (symbol) {
        case XK_Return:
        case XK_KP_Enter:
            if (!hold_) {
                const WORD id = defaultCommand();
                const auto control = controlWithId(id);
                sendCommand(id,
                            control ? reinterpret_cast<LPARAM>(&controls_[*control].handle) : 0);
            }
            break;
        case XK_Escape:
            sendCommand(IDCANCEL, 0);
            break;
        case XK_F4:
            if ((key.state & Mod1Mask) != 0) {
                sendCommand(IDCANCEL, 0);
            }
            break;
        case XK_space:
            if (!hold_ && focus_) {
                hold_ = Hold{*focus_, true, true};
                paintControl(*focus_);
            }
            break;
        default:
            break;
    }
}

void DialogWindow::onKeyRelease(XKeyEvent& key) {
    if (XLookupKeysym(&key, 0) != XK_space || !hold_ || !hold_->byKeyboard) {
        return;
    }
    const std::size_t control = hold_->control;
    hold_.reset();
    paintControl(control);
    clickControl(control);
}

void DialogWindow::onClientMessage(const XClientMessageEvent& message) {
    if (message.message_type == wmProtocols_ && message.format == 32 &&
        static_cast<Atom>(message.data.l[0]) == wmDeleteWindow_) {
        // The close box: WM_CLOSE, which a dialog turns into IDCANCEL.
        sendCommand(IDCANCEL, 0);
    }
}

void DialogWindow::sendCommand(WORD id, LPARAM control) {
    dialogProc_(&handle_, WM_COMMAND, MakeWParam(id, BN_CLICKED), control);
}

void DialogWindow::clickControl(std::size_t control) {
    sendCommand(controls_[control].id, reinterpret_cast<LPARAM>(&controls_[control].handle));
}

void DialogWindow::sendPaint() {
    if (dialogProc_(&handle_, WM_PAINT, 0, 0) != FALSE || !active()) {
        return;
    }
    // Left to the dialog manager: erase where asked, and validate.
    if (erasePending_) {
        HDC__ pixels = surface_->deviceContext();
        update_.forEachRectangle([&](int x, int y, int width, int height) {
            for (int row = y; row < y + height; ++row) {
                std::fill_n(pixels.pixels + row * (pixels.strideBytes / 4) + x, width, COLOR_FACE);
            }
            surface_->present(x, y, width, height);
            markControlsForRepaint(PixelRect{x, y, width, height});
        });
        erasePending_ = false;
    }
    validate(nullptr);
}

void DialogWindow::markControlsForRepaint(const PixelRect& area) {
    for (Control& control : controls_) {
        if (control.rect.intersects(area)) {
            control.needsPaint = true;
        }
    }
}

void DialogWindow::sendTimer(const TimerList::Timer& timer) {
    if (timer.timerProc != nullptr) {
        timer.timerProc(&handle_, WM_TIMER, timer.id, GetTickCount());
        return;
    }
    dialogProc_(&handle_, WM_TIMER, timer.id, 0);
}

void DialogWindow::paintControl(std::size_t index) {
    Control& control = controls_[index];
    control.needsPaint = false;
    const PushButtonLook look{control.isDefault, focus_ == index,
                              hold_ && hold_->control == index && hold_->inside};
    PaintPushButton(surface_->deviceContext(), control.rect, control.text, look, *font_);
    surface_->present(control.rect.x, control.rect.y, control.rect.width, control.rect.height);
}

void DialogWindow::setFocus(std::optional<std::size_t> control) {
    if (focus_ == control) {
        return;
    }
    const auto previous = focus_;
    focus_ = control;
    // Drawn at once when the window shows already; otherwise with its first paint.
    for (const auto changed : {previous, control}) {
        if (changed) {
            controls_[*changed].needsPaint = true;
        }
    }
}

std::optional<std::size_t> DialogWindow::controlAt(int x, int y) const {
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if (controls_[i].rect.contains(x, y)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> DialogWindow::controlWithId(WORD id) const {
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if (controls_[i].id == id) {
            return i;
        }
    }
    return std::nullopt;
}

WORD DialogWindow::defaultCommand() const {
    // Enter presses the focused push button, or else the default one, or else sends IDOK.
    if (focus_) {
        return controls_[*focus_].id;
    }
    for (const Control& control : controls_) {
        if (control.isDefault) {
            return control.id;
        }
    }
    return IDOK;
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
