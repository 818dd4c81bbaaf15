// The pixels of a window's client area, kept by the client so that the window's content persists
// between frames, and presented to the X server on request: through a shared memory segment when
// the server offers MIT-SHM, in the request stream otherwise.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/DeviceContext.h"
#include "platform/PixelRect.h"
#include "platform/x11/X11Connection.h"

namespace platform {

// A shared memory segment the X server has attached, with the image that presents from it. The
// client's mapping stays until the last holder lets go, after the server's attachment has gone.
class SharedSegment final : public PresentableMemory {
  public:
    // Null when the segment cannot be made or the server does not attach it.
    static std::shared_ptr<SharedSegment> Create(X11Connection& connection, Visual* visual,
                                                 int depth, int width, int height);
    ~SharedSegment() override;
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    std::uint32_t* pixels() const override {
        return reinterpret_cast<std::uint32_t*>(info_.shmaddr);
    }
    XImage* image() const { return image_; }
    // Ends the server's attachment; it is synchronised by the caller.
    void detach(X11Connection& connection);

    // Sends a ShmPutImage of these pixels, whose handling the pixels' next write waits for.
    void putImage(X11Connection& connection, Drawable drawable, GC gc, const PixelRect& area);
    // Returns once the server has read the pixels for every ShmPutImage sent: before they are
    // written.
    void awaitReading(X11Connection& connection) const;

  private:
    SharedSegment() = default;

    XShmSegmentInfo info_{};
    XImage* image_ = nullptr;
    bool attached_ = false;
    std::optional<RequestSerial> lastPut_;
};

class ClientSurface {
  public:
    // The window must be TrueColor; the pixels, width x height device pixels of a window shown
    // at this scale, start as fillColor (opaque 0xAARRGGBB).
    ClientSurface(X11Connection& connection, Window window, int width, int height,
                  DeviceScale scale, std::uint32_t fillColor);
    ~ClientSurface();
    ClientSurface(const ClientSurface&) = delete;
    ClientSurface& operator=(const ClientSurface&) = delete;

    // False when the window's visual cannot show these pixels; nothing else works then.
    bool usable() const { return image_ != nullptr; }

    int width() const { return width_; }
    int height() const { return height_; }
    DeviceScale scale() const { return scale_; }
    HDC__ deviceContext() const { return HDC__{pixels_, width_, height_, strideBytes_, scale_}; }

    // Shows the pixels of this rectangle of device pixels (clipped to the surface) in the window.
    // The server may still read them once it returns: beforeDrawing waits until it has.
    void present(const PixelRect& area);
    // Called before the pixels are written.
    void beforeDrawing();

    // Where the pixels are a segment of the window's layout: another such segment, which the
    // window can show in their place (PresentableWindow); null elsewhere, or with MAX_SPARES
    // of them held.
    std::shared_ptr<PresentableMemory> makeSpare();
    bool canShow(const PresentableMemory& memory) const;
    // The spare `memory` becomes the pixels, and the segment of the former pixels is returned,
    // spare; null, nothing changed, when `memory` is not a spare of this surface. Only the
    // pixels are presented: a spare, made or returned, is the server's to read no more.
    std::shared_ptr<PresentableMemory> swapIn(const std::shared_ptr<PresentableMemory>& memory);

    // A frame drawn elsewhere while the last one is shown, and one more held at most.
    static constexpr std::size_t MAX_SPARES = 2;

  private:
    struct ChannelLayout {
        unsigned long mask;
        int shift;
        int bits;
    };
    bool pixelsMatchVisual(const Visual* visual, int depth) const;
    bool createSharedImage(Visual* visual, int depth);
    void createPlainImage(Visual* visual, int depth);
    void convertToImage(int x, int y, int width, int height);
    void detachSharedSegments();

    X11Connection& connection_;
    Window window_;
    GC gc_ = nullptr;
    int width_;
    int height_;
    DeviceScale scale_;
    int strideBytes_ = 0;
    std::uint32_t* pixels_ = nullptr;
    // The pixels, unless the image's own memory holds them in the window's layout.
    std::vector<std::uint32_t> ownPixels_;
    std::vector<char> plainImageData_;
    bool direct_ = false;
    XImage* image_ = nullptr;
    bool sharedMemory_ = false;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    // With shared memory, the segment shown (image_ is its image) and the spares made.
    std::shared_ptr<SharedSegment> shown_;
    std::vector<std::shared_ptr<SharedSegment>> spares_;
    ChannelLayout red_{}, green_{}, blue_{};
};

}  // namespace platform
