// The dialog's toplevel on Wayland: one wl_surface made a toplevel through libdecor, with the
// client's persistent pixels at the surface's scale, shown from wl_shm buffers. What the
// compositor and the seats report is queued and delivered one event at a time, from the window
// system's dispatch, as the core asks.
#pragma once

#include <wayland-client.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dialog/WindowSystem.h"
#include "platform/wayland/ShmBuffers.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandInputTarget.h"

struct libdecor_frame;
struct libdecor_configuration;

namespace platform {

class WaylandWindow final : public TopLevelWindow, private WaylandInputTarget {
  public:
    WaylandWindow(WaylandConnection& connection, const WindowRequest& request,
                  WindowEvents& events);
    ~WaylandWindow() override;
    WaylandWindow(const WaylandWindow&) = delete;
    WaylandWindow& operator=(const WaylandWindow&) = delete;

    HDC__ pixels() const override;
    void present(const PixelRect& area) override;
    void show() override;
    // The window's pixels live in a buffer while they can, so that a frame drawn in another is
    // shown without a copy, and move to a released buffer before they are written while the
    // compositor holds theirs.
    std::shared_ptr<PresentableMemory> makeSpare() override;
    bool canShow(const PresentableMemory& memory) const override;
    std::shared_ptr<PresentableMemory> swapIn(
        const std::shared_ptr<PresentableMemory>& memory) override;
    void beforeDrawing(const DrawnPixels& drawn) override;
    UnmovedPixels beforeDrawingOver(const DrawnPixels& drawn) override;

    // Delivers the oldest queued event to the window's WindowEvents; false with none queued.
    bool deliverQueuedEvent();
    bool hasQueuedEvent() const { return !queued_.empty(); }

    // What libdecor reports about the toplevel.
    void onConfigureFromDecorations(libdecor_frame* frame, libdecor_configuration* configuration);
    void onCloseFromDecorations();
    void onCommitFromDecorations();

  private:
    // WaylandInputTarget
    void pointerPressed(int x, int y) override;
    void pointerMoved(int x, int y) override;
    void pointerReleased(int x, int y) override;
    void keyPressed(std::uint32_t keysym, unsigned modifiers) override;
    void keyReleased(std::uint32_t keysym, unsigned modifiers) override;

    void followActivation(libdecor_configuration* configuration);
    void onOutputEntered(wl_output* output);
    void onOutputLeft(wl_output* output);
    void followOutputs();
    int wantedScale() const;
    void applyScale(int scale);
    void requestActivation();
    void commitPendingDamage();
    void damageSurface(const PixelRect& device);

    static const wl_surface_listener SURFACE_LISTENER;

    WaylandConnection& connection_;
    WindowEvents& events_;
    WindowRequest request_;
    wl_surface* surface_ = nullptr;
    libdecor_frame* frame_ = nullptr;
    // The outputs the surface is on, as this connection bound them.
    std::vector<wl_output*> outputs_;
    // Whether the surface was ever on one of them.
    bool enteredAnOutput_ = false;
    int scale_ = 1;
    int bufferScaleShown_ = 1;
    bool scaleChangeQueued_ = false;
    // Pixels of the client's, for when no buffer can hold them.
    struct OwnPixels final : PresentableMemory {
        std::uint32_t* pixels() const override { return const_cast<std::uint32_t*>(memory.data()); }
        std::vector<std::uint32_t> memory;
    };
    std::uint32_t* currentPixels() const;
    // Where the pixels leave a buffer the compositor holds: the client's own memory.
    void moveToOwnPixels();
    int deviceWidth_ = 0;
    int deviceHeight_ = 0;
    ShmBufferSet buffers_;
    // The buffer that holds the window's pixels, or null when ownPixels_ holds them.
    ShmBuffer* shown_ = nullptr;
    std::shared_ptr<OwnPixels> ownPixels_;
    // What the last beforeDrawingOver left to its drawer, a span to each drawn row.
    std::vector<RowSpan> unmoved_;
    // The part of the pixels presented but not yet committed to the compositor (device pixels),
    // kept as one rectangle: the dialog's damage is a whole frame or a button, so the rectangle
    // around all of it costs next to nothing more.
    PixelRect pendingDamage_{};
    bool configured_ = false;
    // The activation last reported to the events.
    bool active_ = false;
    std::deque<std::function<void()>> queued_;
};

}  // namespace platform
