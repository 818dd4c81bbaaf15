// The dialog's top-level window on X11: the X window with its properties, its client pixels
// (ClientSurface) at the desktop's scale, and its X events turned into the dialog's, the
// keyboard focus and the window manager's minimizing among them.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>

#include "platform/dialog/WindowSystem.h"
#include "platform/x11/ClientSurface.h"
#include "platform/x11/WindowManagerState.h"
#include "platform/x11/X11Connection.h"

namespace platform {

class X11Window final : public TopLevelWindow {
  public:
    // Registered as the window the connection's events are for while it lives.
    X11Window(X11Connection& connection, X11Window*& registered, WindowEvents& events);
    ~X11Window() override;
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    // False with the reason in the connection's failure.
    bool create(const WindowRequest& request);

    HDC__ pixels() const override { return surface_->deviceContext(); }
    void present(const PixelRect& area) override;
    void show() override;
    std::optional<ScreenPoint> screenOrigin() const override;
    std::shared_ptr<PresentableMemory> makeSpare() override { return surface_->makeSpare(); }
    bool canShow(const PresentableMemory& memory) const override {
        return surface_->canShow(memory);
    }
    std::shared_ptr<PresentableMemory> swapIn(
        const std::shared_ptr<PresentableMemory>& memory) override {
        return surface_->swapIn(memory);
    }
    void beforeDrawing(const DrawnPixels& /*drawn*/) override { surface_->beforeDrawing(); }

    void dispatch(XEvent& event);

  private:
    void onConfigure(const XConfigureEvent& configure);
    void onClientMessage(const XClientMessageEvent& message);
    void onFocusChange(const XFocusChangeEvent& focus);
    void onPropertyChange(const XPropertyEvent& property);
    void onResourcesChanged();
    int logical(int device) const;

    X11Connection& connection_;
    X11Window*& registered_;
    WindowEvents& events_;
    Window window_ = 0;
    // The dialog's position and client area in logical pixels, and where the window was put.
    PixelRect frame_{};
    PixelRect position_{};
    std::uint32_t fillColor_ = 0;
    Atom wmProtocols_ = 0;
    Atom wmDeleteWindow_ = 0;
    WindowManagerState managerState_;
    // What the dialog was last told.
    bool focused_ = false;
    bool minimized_ = false;
    std::unique_ptr<ClientSurface> surface_;
};

}  // namespace platform
