// The dialog's window system on X11: one connection to an X server, whose events go to the
// dialog's top-level window on it (X11Window).
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "platform/dialog/WindowSystem.h"
#include "platform/x11/X11Connection.h"

namespace platform {

class X11Window;

class X11WindowSystem final : public WindowSystem {
  public:
    explicit X11WindowSystem(const char* displayName) : connection_(displayName) {}

    bool opened() const { return connection_.display() != nullptr; }

    int desktopDotsPerInch() override;
    std::unique_ptr<TopLevelWindow> createWindow(const WindowRequest& request,
                                                 WindowEvents& events) override;
    bool dispatchQueuedEvent() override;
    bool waitForEvents(int timeoutMs) override;
    bool failed() const override { return connection_.failed(); }
    const std::string& failure() const override { return connection_.failure(); }

  private:
    X11Connection connection_;
    // The window the events are for, while it lives.
    X11Window* window_ = nullptr;
};

}  // namespace platform
