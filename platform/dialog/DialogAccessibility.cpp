// The dialog as screen readers see it: the view that the accessibility bridge reads, and the
// bridge's part in the modal loop.
#include "platform/dialog/DialogWindow.h"

#include <algorithm>

#include "platform/dialog/PushButton.h"

namespace platform {

void DialogWindow::startAccessibility() {
    const AccessibleDialog& view = *this;
    accessibility_ = std::make_unique<AccessibilityBridge>(
        view,
        // A screen reader's press is a click on the control, with the command it sends.
        [this](std::size_t control) {
            if (active() && control < controls_.size()) {
                clickControl(control);
            }
        },
        [this] { return system_.accessibilityBusAddress(); });
}

WindowRect DialogWindow::clientArea() const {
    const PixelRect logical{0, 0, client_.right, client_.bottom};
    return WindowRect{DeviceRect(logical, window_->pixels().scale), logical};
}

AccessibleControl DialogWindow::control(std::size_t index) const {
    const Control& c = controls_[index];
    return AccessibleControl{ButtonCaption(c.text),
                             WindowRect{DeviceRect(c.rect, window_->pixels().scale), c.rect},
                             c.isDefault, focus_ == index};
}

// A window that knows where it is counts in the screen's device pixels; one that cannot (on
// Wayland) in its surface's logical pixels, the only ones its client shares with the compositor.
WindowUnits DialogWindow::windowUnits() const {
    return window_->screenOrigin() ? WindowUnits::DEVICE_PIXELS : WindowUnits::LOGICAL_PIXELS;
}

int DialogWindow::accessibilityTimeout(int timeoutMs, std::span<pollfd> descriptors,
                                       std::size_t& count) const {
    count = 0;
    if (!accessibility_) {
        return timeoutMs;
    }
    count = accessibility_->descriptors(descriptors);
    const int dueMs = accessibility_->millisecondsUntilDue();
    if (dueMs < 0) {
        return timeoutMs;
    }
    return timeoutMs < 0 ? dueMs : std::min(timeoutMs, dueMs);
}

void DialogWindow::serveAccessibility(std::span<const pollfd> descriptors) {
    if (!accessibility_ || !active()) {
        return;
    }
    const bool ready = std::any_of(descriptors.begin(), descriptors.end(),
                                   [](const pollfd& d) { return d.revents != 0; });
    if (ready || accessibility_->millisecondsUntilDue() == 0) {
        accessibility_->process();
    }
}

}  // namespace platform
