// The pixels of a window's client area, kept by the client so that the window's content persists
// between frames, and presented to the X server on request: through a shared memory segment when
// the server offers MIT-SHM, in the request stream otherwise.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <vector>

#include "platform/DeviceContext.h"
#include "platform/PixelRect.h"
#include "platform/x11/X11Connection.h"

namespace platform {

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
    void present(const PixelRect& area);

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
    void destroySharedImage();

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
    XShmSegmentInfo segment_{};
    ChannelLayout red_{}, green_{}, blue_{};
};

}  // namespace platform
