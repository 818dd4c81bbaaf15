#include "platform/wayland/WaylandWindowSystem.h"

#include <poll.h>

#include <cerrno>

#include "platform/dialog/WaitSet.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandWindow.h"

namespace platform {

namespace {

class WaylandWindowSystem final : public WindowSystem {
  public:
    explicit WaylandWindowSystem(std::unique_ptr<WaylandConnection> connection);
    ~WaylandWindowSystem() override;

    int desktopDotsPerInch() override;
    std::unique_ptr<TopLevelWindow> createWindow(const WindowRequest& request,
                                                 WindowEvents& events) override;
    bool dispatchQueuedEvent() override;
    bool waitForEvents(int timeoutMs, std::span<pollfd> alsoWatched) override;
    bool failed() const override { return connection_->failed(); }
    const std::string& failure() const override { return connection_->failure(); }

  private:
    bool hasQueuedEvent() const;
    bool deliverQueuedEvent();
    void failFromDisplay();

    std::unique_ptr<WaylandConnection> connection_;
    WaitSet waitSet_;
    // The one window; the connection's input and outputs are followed for it.
    WaylandWindow* window_ = nullptr;
};

// The window that tells the window system when it goes, so that no event is delivered to it
// after.
class OwnedWaylandWindow final : public TopLevelWindow {
  public:
    OwnedWaylandWindow(std::unique_ptr<WaylandWindow> window, WaylandWindow*& registered)
        : window_(std::move(window)), registered_(registered) {
        registered_ = window_.get();
    }
    ~OwnedWaylandWindow() override { registered_ = nullptr; }
    HDC__ pixels() const override { return window_->pixels(); }
    void present(const PixelRect& area) override { window_->present(area); }
    void show() override { window_->show(); }
    std::shared_ptr<PresentableMemory> makeSpare() override { return window_->makeSpare(); }
    bool canShow(const PresentableMemory& memory) const override {
        return window_->canShow(memory);
    }
    std::shared_ptr<PresentableMemory> swapIn(
        const std::shared_ptr<PresentableMemory>& memory) override {
        return window_->swapIn(memory);
    }
    void beforeDrawing(const DrawnPixels& drawn) override { window_->beforeDrawing(drawn); }
    UnmovedPixels beforeDrawingOver(const DrawnPixels& drawn) override {
        return window_->beforeDrawingOver(drawn);
    }

  private:
    std::unique_ptr<WaylandWindow> window_;
    WaylandWindow*& registered_;
};

}  // namespace

WindowSystemConnection ConnectWayland() {
    auto connection = std::make_unique<WaylandConnection>();
    if (!connection->opened()) {
        return WindowSystemConnection{nullptr, connection->unopened()};
    }
    return WindowSystemConnection{std::make_unique<WaylandWindowSystem>(std::move(connection)), {}};
}

WaylandWindowSystem::WaylandWindowSystem(std::unique_ptr<WaylandConnection> connection)
    : connection_(std::move(connection)) {}

WaylandWindowSystem::~WaylandWindowSystem() = default;

// Wayland gives each surface its scale (the outputs it is on); the layout is the logical one.
int WaylandWindowSystem::desktopDotsPerInch() {
    return LOGICAL_DOTS_PER_INCH;
}

std::unique_ptr<TopLevelWindow> WaylandWindowSystem::createWindow(const WindowRequest& request,
                                                                  WindowEvents& events) {
    if (window_ != nullptr) {
        connection_->fail("the Wayland dialog has one window at a time");
        return nullptr;
    }
    return std::make_unique<OwnedWaylandWindow>(
        std::make_unique<WaylandWindow>(*connection_, request, events), window_);
}

bool WaylandWindowSystem::hasQueuedEvent() const {
    return window_ != nullptr && window_->hasQueuedEvent();
}

bool WaylandWindowSystem::deliverQueuedEvent() {
    return window_ != nullptr && window_->deliverQueuedEvent();
}

// What the compositor sent and was read is dispatched here; the window turns it into events of
// its own, delivered one at a time. A configure or a buffer's release is handled as it is
// dispatched.
bool WaylandWindowSystem::dispatchQueuedEvent() {
    if (deliverQueuedEvent()) {
        return true;
    }
    if (failed()) {
        return false;
    }
    const int dispatched = wl_display_dispatch_pending(connection_->display());
    if (dispatched < 0) {
        failFromDisplay();
        return false;
    }
    return deliverQueuedEvent() || dispatched > 0;
}

// The sleep of the modal loop: it flushes the requests made since, then waits on the socket
// until the compositor sends something or the timeout passes, and reads what came into the
// queue. wl_display_prepare_read fails while events are queued unread, so none waits.
bool WaylandWindowSystem::waitForEvents(int timeoutMs, std::span<pollfd> alsoWatched) {
    WaitSet::MarkUnpolled(alsoWatched);
    if (failed() || hasQueuedEvent()) {
        return false;
    }
    wl_display* display = connection_->display();
    if (wl_display_prepare_read(display) != 0) {
        return false;
    }
    pollfd socket{wl_display_get_fd(display), POLLIN, 0};
    bool compositorClosed = false;
    if (wl_display_flush(display) < 0) {
        if (errno == EAGAIN) {
            // The socket is full: the rest goes out once the compositor has read some.
            socket.events |= POLLOUT;
        } else if (errno == EPIPE) {
            // The compositor has closed its end, perhaps after a protocol error that is still to
            // be read: what it sent is read now, and the reading says why it went.
            compositorClosed = true;
        } else {
            wl_display_cancel_read(display);
            failFromDisplay();
            return false;
        }
    }
    const int ready = waitSet_.poll(socket, alsoWatched, compositorClosed ? 0 : timeoutMs);
    if (ready < 0) {
        wl_display_cancel_read(display);
        if (errno != EINTR) {
            connection_->fail("waiting for the Wayland compositor failed");
        }
        return false;
    }
    if ((socket.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        // A lost compositor shows here as an end of file, which libwayland reports.
        if (wl_display_read_events(display) < 0) {
            failFromDisplay();
            return false;
        }
    } else {
        wl_display_cancel_read(display);
        if (compositorClosed) {
            failFromDisplay();
            return false;
        }
    }
    if ((socket.revents & POLLOUT) != 0 && wl_display_flush(display) < 0 && errno != EAGAIN) {
        failFromDisplay();
        return false;
    }
    return true;
}

void WaylandWindowSystem::failFromDisplay() {
    connection_->checkDisplayError();
    connection_->fail("the connection to the Wayland compositor was lost");
}

}  // namespace platform
