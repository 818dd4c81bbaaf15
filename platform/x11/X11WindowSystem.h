// The dialog's window system on X11: one connection to an X server and the dialog's top-level
// window on it, whose events are turned into the dialog's.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "platform/dialog/WindowSystem.h"
#include "platform/x11/ClientSurface.h"
#include "platform/x11/X11Connection.h"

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
    friend class X11Window;

    X11Connection connection_;
    // The window the events are for, while it lives.
    X11Window* window_ = nullptr;
};

class X11Window final : public TopLevelWindow {
  public:
    X11Window(X11WindowSystem& system, WindowEvents& events);
    ~X11Window() override;
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    // False with the reason in the connection's failure.
    bool create(const WindowRequest& request);

    HDC__ pixels() const override { return surface_->deviceContext(); }
    void present(const PixelRect& area) override;
    void show() override;

    void dispatch(XEvent& event);

  private:
    void onConfigure(const XConfigureEvent& configure);
    void onClientMessage(const XClientMessageEvent& message);
    void onResourcesChanged();
    int logical(int device) const;

    X11WindowSystem& system_;
    X11Connection& connection_;
    WindowEvents& events_;
    Window window_ = 0;
    // The dialog's position and client area in logical pixels, and where the window was put.
    PixelRect frame_{};
    PixelRect position_{};
    std::uint32_t fillColor_ = 0;
    Atom wmProtocols_ = 0;
    Atom wmDeleteWindow_ = 0;
    std::unique_ptr<ClientSurface> surface_;
};
