// The modal loop: what the server sends, the paints and the timers, delivered to the dialog
// procedure in the order the Windows dialog manager delivers them.
#include "platform/x11/DialogWindow.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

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
        case ConfigureNotify:
            onConfigure(event.xconfigure);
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

void DialogWindow::sendTimer(const TimerList::Timer& timer) {
    if (timer.timerProc != nullptr) {
        timer.timerProc(&handle_, WM_TIMER, timer.id, GetTickCount());
        return;
    }
    dialogProc_(&handle_, WM_TIMER, timer.id, 0);
}
