// Images inside the engine: a created bitmap and a decoded file are the same thing, premultiplied
// ARGB32 pixels in a cairo image surface.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "gdiplus/GdiPlusFlat.h"
#include "gdiplus/engine/Ink.h"
#include "gdiplus/engine/PixelMemory.h"
#include "platform/DeviceScale.h"

namespace gdiplus_engine {

// The largest image the engine allocates: 2^26 pixels (256 MiB of ARGB32, 8192 x 8192) and 32767
// on a side, the largest that cairo's image surfaces take. A 65535 x 65535 image exceeds both.
// The pixel bound is what a file of a few bytes can make a frame allocate (a GIF's logical screen
// or a JPEG's frame header declares the size; the decoders fill in what the data lacks), twice
// over while the decoder's pixels are copied, and again on every frame for a picture too large
// to be kept decoded.
inline constexpr std::int64_t MAX_IMAGE_PIXELS = std::int64_t{1} << 26;
inline constexpr int MAX_IMAGE_SIDE = 32767;
bool FitsImageBound(std::int64_t width, std::int64_t height);

class Image final : public GpBitmap {
  public:
    // Takes over the reference on `pixels` (a CAIRO_FORMAT_ARGB32 image surface). `shared`
    // pixels are also held by the decoder's memo and must not change.
    explicit Image(cairo_surface_t* pixels, bool shared = false)
        : pixels_(pixels), shared_(shared) {}
    ~Image() { cairo_surface_destroy(pixels_); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // The pixels to read from.
    cairo_surface_t* Pixels() const {
        ClearIfPending(pixels_);
        return pixels_;
    }
    // The pixels to draw into: shared ones are first copied into the image's own (null when that
    // copy cannot be allocated). Whoever takes them may write them any way, so they are no longer
    // known to be opaque, and all of them count as inked (Ink.h).
    cairo_surface_t* PixelsForDrawing();
    // The same for a surface, whose drawing calls note what they ink.
    cairo_surface_t* PixelsForSurface();
    // The size the program and every GDI+ result see, in logical pixels.
    int Width() const { return logicalWidth_ > 0 ? logicalWidth_ : PixelWidth(); }
    int Height() const { return logicalHeight_ > 0 ? logicalHeight_ : PixelHeight(); }
    int PixelWidth() const { return cairo_image_surface_get_width(pixels_); }
    int PixelHeight() const { return cairo_image_surface_get_height(pixels_); }

    // A bitmap made for a window shown at a desktop's scale: `scale` device pixels to each of
    // its logical ones, `width` x `height` of them; its pixels are DeviceEdge(width) x
    // DeviceEdge(height). Without, an image's logical pixels are its pixels.
    void SetDeviceScale(DeviceScale scale, int width, int height) {
        scale_ = scale;
        logicalWidth_ = width;
        logicalHeight_ = height;
    }
    const DeviceScale& Scale() const { return scale_; }

  private:
    cairo_surface_t* pixels_;
    bool shared_;
    DeviceScale scale_{};
    int logicalWidth_ = 0;
    int logicalHeight_ = 0;
};

// The image behind a handle, or null when the handle is not a live image.
Image* ImageFromHandle(GpImage* handle);
// Registers a new image and returns its handle.
GpImage* RegisterImage(Image* image);

}  // namespace gdiplus_engine
