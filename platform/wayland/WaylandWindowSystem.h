// The window-system interface on a Wayland compositor.
#pragma once

#include <memory>

#include "platform/dialog/WindowSystem.h"
#include "platform/wayland/WaylandConnection.h"

namespace platform {

class WaylandWindow;

class WaylandWindowSystem final : public WindowSystem {
  public:
    explicit WaylandWindowSystem(std::unique_ptr<WaylandConnection> connection);
    ~WaylandWindowSystem() override;

    int desktopDotsPerInch() override;
    std::unique_ptr<TopLevelWindow> createWindow(const WindowRequest& request,
                                                 WindowEvents& events) override;
    bool dispatchQueuedEvent() override;
    bool waitForEvents(int timeoutMs) override;
    bool failed() const override { return connection_->failed(); }
    const std::string& failure() const override { return connection_->failure(); }

  private:
    bool hasQueuedEvent() const;
    bool deliverQueuedEvent();
    void failFromDisplay();

    std::unique_ptr<WaylandConnection> connection_;
    // The one window; the connection's input and outputs are followed for it.
    WaylandWindow* window_ = nullptr;
};

}  // namespace platform
