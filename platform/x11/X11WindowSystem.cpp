#include "platform/x11/X11WindowSystem.h"

#include <poll.h>

#include <cerrno>

#include "platform/dialog/WaitSet.h"
#include "platform/x11/PropertyReading.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Window.h"
#include "platform/x11/XftDpi.h"

namespace platform {

namespace {

class X11WindowSystem final : public WindowSystem {
  public:
    explicit X11WindowSystem(const char* displayName) : connection_(displayName) {}

    bool opened() const { return connection_.display() != nullptr; }

    int desktopDotsPerInch() override;
    std::unique_ptr<TopLevelWindow> createWindow(const WindowRequest& request,
                                                 WindowEvents& events) override;
    bool dispatchQueuedEvent() override;
    bool waitForEvents(int timeoutMs, std::span<pollfd> alsoWatched) override;
    std::optional<std::string> accessibilityBusAddress() override;
    bool failed() const override { return connection_.failed(); }
    const std::string& failure() const override { return connection_.failure(); }

  private:
    X11Connection connection_;
    WaitSet waitSet_;
    // The window the events are for, while it lives.
    X11Window* window_ = nullptr;
};

}  // namespace

WindowSystemConnection ConnectX11(const char* displayName) {
    auto system = std::make_unique<X11WindowSystem>(displayName);
    if (!system->opened()) {
        return {nullptr, UnopenedDisplay(displayName)};
    }
    return {std::move(system), {}};
}

int X11WindowSystem::desktopDotsPerInch() {
    return ReadXftDpi(connection_.display()).dotsPerInch;
}

std::unique_ptr<TopLevelWindow> X11WindowSystem::createWindow(const WindowRequest& request,
                                                              WindowEvents& events) {
    auto window = std::make_unique<X11Window>(connection_, window_, events);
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
// the flush in waitForEvents drains the same way before it waits. What xcb reads by itself, for
// the echo that tells which presents the server has read (HandledRequests), that flush moves too:
// such events came while the loop's work went on, as if still on the socket, and go before the
// next. So every event in xcb's buffer reaches Xlib's queue before the loop waits or starts more
// work, Xlib's queue is looked at without reading (QLength, the count that XEventsQueued's
// QueuedAlready returns, without taking the display's lock), and the socket is read only when
// poll says something is on it: reading it after every message found nothing almost always and
// cost several system calls a frame.
bool X11WindowSystem::dispatchQueuedEvent() {
    Display* display = connection_.display();
    if (connection_.failed() || QLength(display) == 0) {
        return false;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (window_ != nullptr) {
        window_->dispatch(event);
    }
    return true;
}

bool X11WindowSystem::waitForEvents(int timeoutMs, std::span<pollfd> alsoWatched) {
    Display* display = connection_.display();
    if (!connection_.failed() && timeoutMs != 0) {
        // Its reply would end the sleep.
        connection_.requests().settle();
    }
    connection_.flush();
    if (connection_.failed() || QLength(display) > 0) {
        WaitSet::MarkUnpolled(alsoWatched);
        return false;
    }
    pollfd connectionFd{connection_.fd(), POLLIN, 0};
    const int ready = waitSet_.poll(connectionFd, alsoWatched, timeoutMs);
    if (ready < 0) {
        if (errno != EINTR) {
            connection_.fail("waiting for the X server failed");
        }
        return false;
    }
    if ((connectionFd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        // Reading makes Xlib notice the closed connection and report it.
        XPending(display);
        connection_.fail("the connection to the X server was lost");
        return false;
    }
    if ((connectionFd.revents & POLLIN) != 0) {
        // A lost connection shows here too, as an end of file that Xlib reports.
        XEventsQueued(display, QueuedAfterReading);
    }
    if (!connection_.failed()) {
        // As soon after the wait as can be, so that the echo's reply comes back while the work
        // that woke the loop goes on.
        connection_.requests().startConfirming();
    }
    return true;
}

// The older way of finding the bus, from before the session bus's org.a11y.Bus: its launcher puts
// the address on the root. Read afresh, as the launcher may start after the dialog.
std::optional<std::string> X11WindowSystem::accessibilityBusAddress() {
    if (connection_.failed()) {
        return std::nullopt;
    }
    Display* display = connection_.display();
    return ReadStringProperty(display, DefaultRootWindow(display), connection_.atom("AT_SPI_BUS"));
}

}  // namespace platform
