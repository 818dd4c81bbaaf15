// The engine's shared internals: start-up state, the registry of live objects through which every
// handle is checked, and the two object kinds other files draw with (surfaces and brushes).
//
// Coordinates. GDI+'s default pixel offset mode puts the centre of pixel (i, j) at the world point
// (i, j), so pixel (i, j) spans [i - 0.5, i + 0.5). cairo puts the centre at (i + 0.5, j + 0.5).
// Every surface's cairo context therefore starts with the device transform translate(0.5, 0.5):
// user space of `Graphics::Context()` *is* GDI+ world space, and a GDI+ point can be passed to
// cairo unchanged. With CAIRO_ANTIALIAS_NONE cairo samples a pixel at its centre, which is then
// exactly GDI+'s non-antialiased rule (a pixel is covered when its centre is inside the shape).
// Each surface's context starts with the operator OVER (GDI+'s SourceOver), antialiasing off
// (GDI+'s default smoothing) and the bilinear filter for images (GDI+'s default interpolation).
// Callers that change the context's state bracket it with cairo_save/cairo_restore.
//
// Device scale. A surface on a window shown at a desktop's scale s (or on a bitmap made for one)
// has s device pixels to each logical pixel both ways; world space stays in logical pixels, and
// logical pixel i covers device pixels [i·s, (i+1)·s). With GDI+'s pixel centres kept in both,
// world point x lies on device point s·x + (s - 1) / 2 (WorldToDevicePixels), and cairo's device
// space is that plus a half. Integer edges (a rectangle's sides) go to whole device pixels by
// DeviceScale::DeviceEdge, so that a fill of the whole client covers the device pixels edge to
// edge at any scale. At scale 1 every one of these maps is the identity or the half-pixel shift
// above, computed without arithmetic, so that a frame is exactly what it was without scales.
//
// Pixels are cairo's CAIRO_FORMAT_ARGB32: premultiplied, native-endian 0xAARRGGBB words.
#pragma once

#include <cairo.h>

#include <cstddef>

#include "gdiplus/GdiPlusFlat.h"
#include "platform/DeviceContext.h"
#include "platform/DeviceScale.h"

namespace gdiplus_engine {

// True between a successful GdiplusStartup and its GdiplusShutdown.
bool IsStarted();

// Every flat call but the start and the end runs its body through here: while GDI+ is not started
// it returns GdiplusNotInitialized, touching nothing, not even its arguments.
template <typename Body>
GpStatus WhenStarted(Body body) {
    return IsStarted() ? body() : GdiplusNotInitialized;
}

enum class ObjectKind { Graphics, Image, TextureBrush, LineGradientBrush, Pen, FontFamily, Font };

class Brush;

// Every object handed out through the flat API is registered until it is deleted, so that a null,
// stale or foreign handle is refused with InvalidParameter instead of being dereferenced. The key
// is the handle exactly as the caller receives it (the GpXxx* pointer), not a derived pointer.
// Brushes register through RegisterBrush instead, so that GdipDeleteBrush and BrushFromHandle can
// reach them through the Brush interface whatever their concrete class.
void RegisterObject(const void* handle, ObjectKind kind);
void RegisterBrush(const GpBrush* handle, ObjectKind kind, Brush* brush);
void UnregisterObject(const void* handle);
bool IsLiveObject(const void* handle, ObjectKind kind);

// A flat call that deletes an object of one kind: the object behind a live handle of that kind,
// as `fromHandle` finds it, is unregistered and deleted; any other handle, null included, is
// refused with InvalidParameter.
template <typename Handle, typename FromHandle>
GpStatus DeleteLiveObject(Handle* handle, FromHandle fromHandle) {
    return WhenStarted([&] {
        const auto* const object = fromHandle(handle);
        if (object == nullptr) {
            return InvalidParameter;
        }
        UnregisterObject(handle);
        delete object;
        return Ok;
    });
}

// World point to device point, both with pixel centres at whole numbers: scale s, offset
// (s - 1) / 2 on both axes.
cairo_matrix_t WorldToDevicePixels(const DeviceScale& scale);
// Its inverse.
cairo_matrix_t DevicePixelsToWorld(const DeviceScale& scale);

// Coverage of device pixels, one byte each: the pixels box (x, y, width, height), the coverage of
// pixel (box[0] + i, box[1] + j) at data[j * stride + i].
struct CoverageMask {
    const unsigned char* data;
    int stride;
    int box[4];
};

// What every brush offers to the calls that fill with it. GdipDeleteBrush unregisters a live
// brush of any kind and deletes it through this interface; a brush's destructor does not
// unregister itself.
class Brush {
  public:
    virtual ~Brush() = default;
    // Sets the brush as the source of `context`, in the context's user space (GDI+ world space,
    // see above). Leaves the context's matrix as it found it.
    virtual void ApplyAsSource(cairo_t* context) const = 0;
    // Draws the brush with SourceOver straight into the device pixels `box` (x, y, width,
    // height) of `target`, an ARGB32 image surface with no clip, when the brush has a faster way
    // than its cairo source. `ontoClear`: the box's pixels are not written yet and stand for
    // transparent black, so each must be written without being read. `scale` places world
    // space on the target's pixels (see above). False, touching nothing, when the brush has no
    // faster way.
    virtual bool FillPixels(cairo_surface_t* target, const int box[4], bool ontoClear,
                            const DeviceScale& scale) const {
        (void)target;
        (void)box;
        (void)ontoClear;
        (void)scale;
        return false;
    }
    // Draws the brush with SourceOver into `target` (an ARGB32 image surface with no clip),
    // each device pixel of `mask.box` weighed by its coverage in `mask`, rounded as pixman
    // rounds a source through an A8 mask; `scale` as for FillPixels. False, touching nothing,
    // when the brush has no faster way than its cairo source.
    virtual bool FillCovered(cairo_surface_t* target, const CoverageMask& mask,
                             const DeviceScale& scale) const {
        (void)target;
        (void)mask;
        (void)scale;
        return false;
    }
    // Whether every pixel FillPixels writes is opaque, so that a fill covering a surface leaves
    // it opaque.
    virtual bool IsOpaque() const { return false; }
};

// A drawing surface on an image's pixels or on a device context's pixels, with the cairo context
// that draws on them made when cairo first draws (the engine's own drawing calls need none). It
// holds its own reference on the cairo surface, so its pixels stay valid however the caller
// orders the deletions; deleting the target first is still reported in a debug build.
class Graphics final : public GpGraphics {
  public:
    // `target` identifies what the surface draws on (the GpImage or the HDC) for lifetime checks;
    // `scale` is its device pixels to each logical one; a surface on a `deviceContext` is counted
    // on it while it lives, and lends its scale to the bitmaps made meanwhile
    // (LiveDeviceContextScale) and its window's memory where the window offers any
    // (PresentSwap.h).
    Graphics(cairo_surface_t* pixels, const void* target, DeviceScale scale = {},
             HDC__* deviceContext = nullptr);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    // The context to draw with through cairo; a new bitmap's pending clear is made first, and
    // the whole target counts as inked (Ink.h).
    cairo_t* Context() const;
    // The pixels drawn on, for a call that writes them itself and notes what it inks; a new
    // bitmap's pending clear is made first.
    cairo_surface_t* Target() const;
    // The same for a call that writes only `drawn` of them (device pixels), which a window that
    // moves its pixels before they are written needs to carry over no more than that.
    cairo_surface_t* Target(const DrawnPixels& drawn) const;
    // Target(drawn) for a drawer that reads each pixel it writes: on a window that moves its
    // pixels, `unmoved` says which of the drawn rows' pixels the drawer moves (DeviceContext.h).
    cairo_surface_t* TargetOver(const DrawnPixels& drawn, UnmovedPixels& unmoved) const;
    // The pixels drawn on, as they are: possibly a new bitmap's, not cleared yet. Every access
    // to them goes through here, so that a swap deferred over them is settled first.
    cairo_surface_t* UnclearedTarget() const;
    // The pixels drawn on now, touching nothing: for a swap deferred over them, which neither
    // reads nor writes them.
    cairo_surface_t* PixelsAsTheyAre() const { return pixels_; }
    // World space to cairo's device space, the context's matrix between drawing calls.
    const cairo_matrix_t& UserToDevice() const { return userToDevice_; }
    const DeviceScale& Scale() const { return scale_; }
    // The device context drawn on; null for a surface on an image.
    HDC__* DeviceContext() const { return deviceContext_; }
    // In device pixels.
    int Width() const { return width_; }
    int Height() const { return height_; }
    int StrideBytes() const { return cairo_image_surface_get_stride(pixels_); }

  private:
    friend bool LiveDeviceContextSurfaceDrawsOn(cairo_surface_t* pixels);
    // Before pixels of a device context are written: its window may give it other memory with
    // the same content (DeviceContext.h), and the surface moves there.
    void FollowDeviceContext(const DrawnPixels& drawn, UnmovedPixels* unmoved = nullptr) const;

    mutable cairo_surface_t* pixels_;
    mutable cairo_t* context_ = nullptr;
    const void* target_ = nullptr;
    DeviceScale scale_;
    HDC__* deviceContext_;
    cairo_matrix_t userToDevice_;
    int width_ = 0;
    int height_ = 0;
};

// The brush behind a handle, or null when the handle is not a live brush.
const Brush* BrushFromHandle(const GpBrush* handle);
// The surface behind a handle, or null when the handle is not a live surface.
Graphics* GraphicsFromHandle(GpGraphics* handle);

// A surface the engine holds a reference of its own on, so that the next call that would make an
// equal one takes it again: a frame makes its bitmap and its window's surface anew each time.
class KeptSurface {
  public:
    // The kept surface, with a new reference, when nothing else holds it and `serves` says it is
    // the one wanted; null otherwise.
    template <typename Serves>
    cairo_surface_t* Reuse(Serves serves) const {
        if (surface_ != nullptr && cairo_surface_get_reference_count(surface_) == 1 &&
            serves(surface_)) {
            return cairo_surface_reference(surface_);
        }
        return nullptr;
    }
    bool Holds(const cairo_surface_t* surface) const { return surface_ == surface; }
    // Keeps `surface` in place of the one kept so far.
    void Keep(cairo_surface_t* surface) {
        Release();
        surface_ = cairo_surface_reference(surface);
    }
    void Release() {
        if (surface_ != nullptr) {
            cairo_surface_destroy(surface_);
            surface_ = nullptr;
        }
    }

  private:
    cairo_surface_t* surface_ = nullptr;
};

// Whether a live surface draws on `target` (an image handle or an HDC).
bool HasSurfaceOn(const void* target);
// The scale of the most recently made surface on a device context that is still alive; scale 1
// when there is none. A bitmap made in memory takes it.
DeviceScale LiveDeviceContextScale();
// That surface itself; null when there is none.
const Graphics* NewestLiveDeviceContextSurface();
// Whether a live surface on a device context draws on the memory of `pixels`.
bool LiveDeviceContextSurfaceDrawsOn(cairo_surface_t* pixels);
// Lets go of the surfaces kept for the next surfaces on device contexts; at the end of GDI+.
void ReleaseKeptDeviceContextSurface();
// Reports a broken lifetime contract: on stderr and abort in a debug build, nothing in release.
void ReportContractViolation(const char* what);

}  // namespace gdiplus_engine

// For tests: how many engine objects are alive now.
extern "C" std::size_t GdipEngineLiveObjectCount();
// For tests: how many glyph masks text drawing has rasterised so far, kept or not.
extern "C" std::size_t GdipEngineGlyphMasksMade();
