// Drawing surfaces on images and on device contexts, and their lifetimes.
#include <algorithm>
#include <vector>

#include "gdiplus/engine/Engine.h"
#include "gdiplus/engine/Image.h"
#include "gdiplus/engine/Ink.h"
#include "gdiplus/engine/PointerTable.h"
#include "gdiplus/engine/PresentSwap.h"
#include "platform/DeviceContext.h"

namespace gdiplus_engine {
namespace {

// How many live surfaces draw on each target, for the lifetime checks of images and DCs.
PointerTable<int>& SurfaceCounts() {
    // Entries exist only while a count is above zero: the destructor of the last surface on a
    // target erases its entry, so HasSurfaceOn needs just a lookup.
    static PointerTable<int> counts;
    return counts;
}

// The live surfaces on device contexts, oldest first.
std::vector<const Graphics*>& LiveDeviceContextSurfaces() {
    static std::vector<const Graphics*> surfaces;
    return surfaces;
}

GpStatus RegisterGraphics(Graphics* graphics, GpGraphics** out) {
    // Converted to the base pointer before registering, so that the address recorded is the one
    // the program passes back and GraphicsFromHandle looks up.
    GpGraphics* const handle = graphics;
    RegisterObject(handle, ObjectKind::Graphics);
    *out = handle;
    return Ok;
}

// A window's pixels get a surface in every frame: the last ones serve again while they wrap the
// same pixels. Three, for a window whose pixels swap with its frames' memory frame by frame, or
// move among its compositor's buffers.
struct KeptDeviceContextSurfaces {
    static constexpr int COUNT = 3;
    KeptSurface kept[COUNT];
    // The slot last reused or filled; a new surface goes into the one after it.
    int newest = 0;
};

KeptDeviceContextSurfaces& KeptDeviceContextSurface() {
    static KeptDeviceContextSurfaces kept;
    return kept;
}

// A surface on the DC's pixels, which the DC's owner keeps: the surface only borrows them. Null
// when cairo refuses them.
cairo_surface_t* SurfaceOnDeviceContext(const HDC__& dc) {
    // The caller owns one reference on the result, reused or new: GdipCreateFromHDC drops it once
    // the Graphics holds its own, FollowDeviceContext keeps it as pixels_.
    KeptDeviceContextSurfaces& kept = KeptDeviceContextSurface();
    auto* const data = reinterpret_cast<unsigned char*>(dc.pixels);
    // Address, size and stride must all match: a resized window may get the same address again,
    // with rows laid out differently.
    const auto wrapsThePixels = [&dc, data](cairo_surface_t* surface) {
        return cairo_image_surface_get_data(surface) == data &&
               cairo_image_surface_get_width(surface) == dc.width &&
               cairo_image_surface_get_height(surface) == dc.height &&
               cairo_image_surface_get_stride(surface) == dc.strideBytes;
    };
    for (int i = 0; i < KeptDeviceContextSurfaces::COUNT; ++i) {
        if (cairo_surface_t* const reused = kept.kept[i].Reuse(wrapsThePixels)) {
            // The owner has drawn on the pixels since, as windows do.
            cairo_surface_mark_dirty(reused);
            kept.newest = i;
            return reused;
        }
    }
    cairo_surface_t* const pixels = cairo_image_surface_create_for_data(
        data, CAIRO_FORMAT_ARGB32, dc.width, dc.height, dc.strideBytes);
    // On failure cairo returns a surface in an error state rather than null, so the status is what
    // tells.
    if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(pixels);
        return nullptr;
    }
    // Starting from 0, new surfaces fill slots 1, 2, 0 and so on; after a reuse of slot 0 the next
    // new one replaces slot 1.
    kept.newest = (kept.newest + 1) % KeptDeviceContextSurfaces::COUNT;
    kept.kept[kept.newest].Keep(pixels);
    return pixels;
}

}  // namespace

cairo_matrix_t WorldToDevicePixels(const DeviceScale& scale) {
    cairo_matrix_t matrix;
    if (scale.IsIdentity()) {
        cairo_matrix_init_identity(&matrix);
        return matrix;
    }
    const double s = scale.Factor();
    // Pixel centres lie at whole numbers here, so a logical pixel's centre must land amid the
    // device pixels it covers. At scale 2 the offset is 0.5: logical 0 maps to 0.5, midway between
    // device pixels 0 and 1, and logical 1 to 2.5, between 2 and 3.
    const double offset = (s - 1.0) / 2.0;
    cairo_matrix_init(&matrix, s, 0.0, 0.0, s, offset, offset);
    return matrix;
}

cairo_matrix_t DevicePixelsToWorld(const DeviceScale& scale) {
    cairo_matrix_t matrix = WorldToDevicePixels(scale);
    cairo_matrix_invert(&matrix);  // never singular: the scale is positive
    return matrix;
}

DeviceScale LiveDeviceContextScale() {
    const Graphics* const newest = NewestLiveDeviceContextSurface();
    return newest == nullptr ? DeviceScale{} : newest->Scale();
}

const Graphics* NewestLiveDeviceContextSurface() {
    const std::vector<const Graphics*>& surfaces = LiveDeviceContextSurfaces();
    return surfaces.empty() ? nullptr : surfaces.back();
}

bool LiveDeviceContextSurfaceDrawsOn(cairo_surface_t* pixels) {
    // Compares memory, not surface pointers, since two cairo surfaces can wrap the same pixels. It
    // reads pixels_ directly, so asking neither settles a swap nor runs a pending clear.
    const unsigned char* const data = cairo_image_surface_get_data(pixels);
    return std::any_of(LiveDeviceContextSurfaces().begin(), LiveDeviceContextSurfaces().end(),
                       [data](const Graphics* surface) {
                           return cairo_image_surface_get_data(surface->pixels_) == data;
                       });
}

void ReleaseKeptDeviceContextSurface() {
    for (KeptSurface& kept : KeptDeviceContextSurface().kept) {
        kept.Release();
    }
}

// Takes a reference of its own on the pixels; the caller's stays the caller's. The target is only
// a key for counting, while a non-null device context also makes the surface follow that DC's
// pixels.
Graphics::Graphics(cairo_surface_t* pixels, const void* target, DeviceScale scale,
                   HDC__* deviceContext)
    : pixels_(cairo_surface_reference(pixels)),
      target_(target),
      scale_(scale),
      deviceContext_(deviceContext),
      width_(cairo_image_surface_get_width(pixels)),
      height_(cairo_image_surface_get_height(pixels)) {
    ++SurfaceCounts()[target_];
    if (deviceContext_ != nullptr) {
        ++deviceContext_->gdiplusSurfaces;
        LiveDeviceContextSurfaces().push_back(this);
    }
    // cairo's pixel centres lie half a pixel on from GDI+'s.
    userToDevice_ = WorldToDevicePixels(scale_);
    // Added in device pixels, after the scaling: world 0 lands on 0.5 at scale 1, the centre of
    // cairo's first pixel, and on 1.0 at scale 2, the edge between its first two.
    userToDevice_.x0 += 0.5;
    userToDevice_.y0 += 0.5;
}

cairo_t* Graphics::Context() const {
    // Must come before the null check, because following the DC to other pixels destroys the
    // context.
    cairo_surface_t* const pixels = Target();
    // Drawing through the context notes no ink, so everything counts as inked. Marked after the
    // clear, which can then still zero just the inked columns instead of the whole memory.
    InkEverywhere(pixels);
    if (context_ == nullptr) {
        // Out of memory, cairo gives a context in an error state, on which drawing does nothing.
        context_ = cairo_create(pixels);
        cairo_set_matrix(context_, &userToDevice_);
        cairo_set_operator(context_, CAIRO_OPERATOR_OVER);
        cairo_set_antialias(context_, CAIRO_ANTIALIAS_NONE);
    }
    return context_;
}

cairo_surface_t* Graphics::Target() const {
    ClearIfPending(UnclearedTarget());
    return pixels_;
}

cairo_surface_t* Graphics::Target(const DrawnPixels& drawn) const {
    SettleDeferredSwap(pixels_);
    FollowDeviceContext(drawn);
    ClearIfPending(pixels_);
    return pixels_;
}

// Leaves `unmoved` untouched when there is no presentable or a clear is pending.
cairo_surface_t* Graphics::TargetOver(const DrawnPixels& drawn, UnmovedPixels& unmoved) const {
    SettleDeferredSwap(pixels_);
    // Pixels left behind would be copied over a pending clear.
    FollowDeviceContext(drawn, IsClearPending(pixels_) ? nullptr : &unmoved);
    ClearIfPending(pixels_);
    return pixels_;
}

// The pixels may still hold an earlier bitmap's content: the caller must run the clear, or
// overwrite every pixel and drop it, before any ink is noted.
cairo_surface_t* Graphics::UnclearedTarget() const {
    SettleDeferredSwap(pixels_);
    FollowDeviceContext(DrawnPixels{PixelRect{0, 0, width_, height_}});
    return pixels_;
}

void Graphics::FollowDeviceContext(const DrawnPixels& drawn, UnmovedPixels* unmoved) const {
    if (deviceContext_ == nullptr) {
        return;
    }
    // Told before the addresses are compared, so that if the call changes the DC's pixels, this
    // same drawing already goes to the new ones.
    if (deviceContext_->presentable != nullptr) {
        if (unmoved != nullptr) {
            *unmoved = deviceContext_->presentable->beforeDrawingOver(drawn);
        } else {
            deviceContext_->presentable->beforeDrawing(drawn);
        }
    }
    if (cairo_image_surface_get_data(pixels_) ==
        reinterpret_cast<unsigned char*>(deviceContext_->pixels)) {
        return;
    }
    cairo_surface_t* const moved = SurfaceOnDeviceContext(*deviceContext_);
    if (moved == nullptr) {
        return;
    }
    // The context is bound to the old surface. The next Context() makes a new one with the initial
    // matrix, operator and antialiasing; other state set on the old one is lost.
    if (context_ != nullptr) {
        cairo_destroy(context_);
        context_ = nullptr;
    }
    cairo_surface_destroy(pixels_);
    pixels_ = moved;
}

Graphics::~Graphics() {
    if (context_ != nullptr) {
        cairo_destroy(context_);
    }
    cairo_surface_destroy(pixels_);
    if (deviceContext_ != nullptr) {
        --deviceContext_->gdiplusSurfaces;
        std::erase(LiveDeviceContextSurfaces(), this);
    }
    auto& counts = SurfaceCounts();
    // With two surfaces on one DC, the first to go leaves the count at 1 and the swap waiting; the
    // second finishes it, already gone from the live list by then.
    if (--counts[target_] <= 0) {
        counts.Erase(target_);
        if (deviceContext_ != nullptr) {
            FinishDeferredSwap(deviceContext_);
        }
    }
}

Graphics* GraphicsFromHandle(GpGraphics* handle) {
    return IsLiveObject(handle, ObjectKind::Graphics) ? static_cast<Graphics*>(handle) : nullptr;
}

bool HasSurfaceOn(const void* target) {
    return SurfaceCounts().Contains(target);
}

}  // namespace gdiplus_engine

using namespace gdiplus_engine;

extern "C" GpStatus WINGDIPAPI GdipCreateFromHDC(HDC dc, GpGraphics** graphics) {
    return WhenStarted([&] {
        if (graphics == nullptr) {
            return InvalidParameter;
        }
        // A pixel takes 4 bytes, so a row 100 wide needs a stride of at least 400; a longer one is
        // accepted as padding.
        if (dc == nullptr || dc->pixels == nullptr || dc->width <= 0 || dc->height <= 0 ||
            dc->strideBytes < dc->width * 4 || dc->scale.dotsPerInch <= 0 ||
            dc->scale.dotsPerInch > HIGHEST_OUTPUT_DOTS_PER_INCH) {
            return InvalidParameter;
        }
        cairo_surface_t* const pixels = SurfaceOnDeviceContext(*dc);
        if (pixels == nullptr) {
            return InvalidParameter;
        }
        Graphics* const surface = new Graphics(pixels, dc, dc->scale, dc);
        cairo_surface_destroy(pixels);
        return RegisterGraphics(surface, graphics);
    });
}

extern "C" GpStatus WINGDIPAPI GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
    return WhenStarted([&] {
        if (graphics == nullptr) {
            return InvalidParameter;
        }
        Image* const target = ImageFromHandle(image);
        if (target == nullptr) {
            return InvalidParameter;
        }
        // Copies pixels shared with the decoder's memo first, so that drawing can't change the
        // kept picture. Unlike PixelsForDrawing, it doesn't mark everything as inked.
        cairo_surface_t* const pixels = target->PixelsForSurface();
        if (pixels == nullptr) {
            return OutOfMemory;
        }
        // Nothing is released here, as the reference belongs to the image. The Graphics adds its
        // own, which keeps the pixels alive even if the image goes first.
        return RegisterGraphics(new Graphics(pixels, image, target->Scale()), graphics);
    });
}

extern "C" GpStatus WINGDIPAPI GdipDeleteGraphics(GpGraphics* handle) {
    return DeleteLiveObject(handle, GraphicsFromHandle);
}
