// The modal loop: what the window system sends, the paints and the timers, delivered to the
// dialog procedure in the order the Windows dialog manager delivers them.
#include "platform/dialog/DialogWindow.h"

#include <algorithm>
#include <array>

#include "platform/dialog/SystemColors.h"

namespace platform {

INT_PTR DialogWindow::run(LPARAM initParam) {
    auto firstTabStop = std::find_if(controls_.begin(), controls_.end(),
                                     [](const Control& c) { return c.tabStop; });
    const bool hasTabStop = firstTabStop != controls_.end();
    const WPARAM focusCandidate = hasTabStop ? reinterpret_cast<WPARAM>(&firstTabStop->handle) : 0;
    if (dialogProc_(&handle_, WM_INITDIALOG, focusCandidate, initParam) != FALSE && hasTabStop) {
        setFocus(static_cast<std::size_t>(firstTabStop - controls_.begin()));
    }
    if (active()) {
        window_->show();
        startAccessibility();
    }
    while (active()) {
        dispatchQueuedEvents();
        if (!active()) {
            break;
        }
        // Paints and ticks wait until the connection has been looked at since the last delivery, so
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
    // The buses are let go of at once: screen readers are not to find a dialog that has ended.
    accessibility_.reset();
    return result_;
}

// Events already read are delivered without reading: the window system reads the connection only
// in waitForEvents, when it says something is on it.
void DialogWindow::dispatchQueuedEvents() {
    while (active() && system_.dispatchQueuedEvent()) {
        connectionChecked_ = false;
    }
}

bool DialogWindow::hasDueWork() const {
    if (!update_.empty() || controlAwaitingPaint()) {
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
    if (const auto control = controlAwaitingPaint()) {
        paintControl(*control);
        return;
    }
    if (auto timer = timers_.takeDue(TimerList::Clock::now())) {
        sendTimer(*timer);
    }
}

// With work due this only looks at the connection; otherwise it sleeps until input or the next
// timer.
void DialogWindow::waitForEvents(bool workDue) {
    std::array<pollfd, AccessibilityBridge::MAX_DESCRIPTORS> buses{};
    std::size_t count = 0;
    const int timeoutMs =
        accessibilityTimeout(workDue ? 0 : millisecondsUntilNextTimer(), buses, count);
    const std::span<pollfd> watched(buses.data(), count);
    if (system_.waitForEvents(timeoutMs, watched)) {
        connectionChecked_ = true;
    }
    serveAccessibility(watched);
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

void DialogWindow::onExpose(const PixelRect& area) {
    // The content persists: show it again at once, then ask the procedure for a fresh frame.
    window_->present(area);
    // Another client may have made the window larger than the client area for a moment.
    update_.add(clippedToClient(RECT{area.x, area.y, area.x + area.width, area.y + area.height}));
    markControlsForRepaint(area);
}

void DialogWindow::onScaleChange() {
    onExpose(PixelRect{0, 0, client_.right, client_.bottom});
}

void DialogWindow::onActivation(bool active) {
    active_ = active;
    // As a Windows button lets go when it loses the focus: the key's or the pointer's release
    // goes to another window now, or comes late, and must click nothing.
    if (!active) {
        letGoOfHeldButton();
    }
    if (accessibility_) {
        accessibility_->activationChanged();
    }
}

// Minimized, the update region is clipped to the empty client area like every invalidation
// after it, so that no WM_PAINT waits that a ValidateRect of that area could not cancel. Restored,
// all of the client area waits for a frame, and the controls for their paint.
void DialogWindow::onMinimized(bool minimized) {
    if (minimized == minimized_) {
        return;
    }
    minimized_ = minimized;
    if (minimized) {
        validate(&client_);
        return;
    }
    update_.add(client_);
    markControlsForRepaint(PixelRect{0, 0, client_.right, client_.bottom});
}

void DialogWindow::sendPaint() {
    if (dialogProc_(&handle_, WM_PAINT, 0, 0) != FALSE || !active()) {
        return;
    }
    // Left to the dialog manager: erase where asked, and validate.
    if (erasePending_) {
        update_.forEachRectangle([&](int x, int y, int width, int height) {
            beforeDrawing(PixelRect{x, y, width, height});
            const HDC__ pixels = window_->pixels();
            const PixelRect d = DeviceRect(PixelRect{x, y, width, height}, pixels.scale);
            for (int row = d.y; row < d.y + d.height; ++row) {
                std::fill_n(pixels.pixels + row * (pixels.strideBytes / 4) + d.x, d.width,
                            COLOR_FACE);
            }
            window_->present(PixelRect{x, y, width, height});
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

}  // namespace platform
