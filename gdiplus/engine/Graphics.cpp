// Drawing surfaces on images and on device contexts, and their lifetimes.
#include <unordered_map>

#include "gdiplus/engine/Engine.h"
#include "gdiplus/engine/Image.h"
#include "gdiplus/engine/Ink.h"
#include "platform/DeviceContext.h"

namespace gdiplus_engine {
namespace {

// How many live surfaces draw on each target, for the lifetime checks of images and DCs.
std::unordered_map<const void*, int>& SurfaceCounts() {
    static std::unordered_map<const void*, int> counts;
    return counts;
}

GpStatus RegisterGraphics(Graphics* graphics, GpGraphics** out) {
    if (graphics->Failed()) {
        delete graphics;
        return OutOfMemory;
    }
    GpGraphics* const handle = graphics;
    RegisterObject(handle, ObjectKind::Graphics);
    *out = handle;
    return Ok;
}

}  // namespace

Graphics::Graphics(cairo_surface_t* pixels, const void* target)
    : context_(cairo_create(pixels)),
      target_(target),
      width_(cairo_image_surface_get_width(pixels)),
      height_(cairo_image_surface_get_height(pixels)) {
    ++SurfaceCounts()[target_];
    cairo_translate(context_, 0.5, 0.5);
    cairo_set_operator(context_, CAIRO_OPERATOR_OVER);
    cairo_set_antialias(context_, CAIRO_ANTIALIAS_NONE);
}

cairo_t* Graphics::Context() const {
    cairo_surface_t* const pixels = Target();
    InkEverywhere(pixels);
    return context_;
}

cairo_surface_t* Graphics::Target() const {
    cairo_surface_t* const pixels = cairo_get_target(context_);
    ClearIfPending(pixels);
    return pixels;
}

Graphics::~Graphics() {
    cairo_destroy(context_);
    auto& counts = SurfaceCounts();
    if (--counts[target_] <= 0) {
        counts.erase(target_);
    }
}

Graphics* GraphicsFromHandle(GpGraphics* handle) {
    return IsLiveObject(handle, ObjectKind::Graphics) ? static_cast<Graphics*>(handle) : nullptr;
}

bool HasSurfaceOn(const void* target) {
    return SurfaceCounts().contains(target);
}

}  // namespace gdiplus_engine

using namespace gdiplus_engine;

extern "C" bool GdipEngineHasSurfaceOnDC(HDC dc) {
    return HasSurfaceOn(dc);
}

extern "C" GpStatus WINGDIPAPI GdipCreateFromHDC(HDC dc, GpGraphics** graphics) {
    if (!IsStarted()) {
        return GdiplusNotInitialized;
    }
    if (graphics == nullptr) {
        return InvalidParameter;
    }
    if (dc == nullptr || dc->pixels == nullptr || dc->width <= 0 || dc->height <= 0 ||
        dc->strideBytes < dc->width * 4) {
        return InvalidParameter;
    }
    // The DC's owner keeps the pixels; the surface only borrows them for its lifetime.
    cairo_surface_t* const pixels = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(dc->pixels), CAIRO_FORMAT_ARGB32, dc->width, dc->height,
        dc->strideBytes);
    if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(pixels);
        return InvalidParameter;
    }
    Graphics* const surface = new Graphics(pixels, dc);
    cairo_surface_destroy(pixels);
    return RegisterGraphics(surface, graphics);
}

extern "C" GpStatus WINGDIPAPI GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
    if (!IsStarted()) {
        return GdiplusNotInitialized;
    }
    if (graphics == nullptr) {
        return InvalidParameter;
    }
    Image* const target = ImageFromHandle(image);
    if (target == nullptr) {
        return InvalidParameter;
    }
    cairo_surface_t* const pixels = target->PixelsForSurface();
    if (pixels == nullptr) {
        return OutOfMemory;
    }
    return RegisterGraphics(new Graphics(pixels, image), graphics);
}

extern "C" GpStatus WINGDIPAPI GdipDeleteGraphics(GpGraphics* handle) {
    if (!IsStarted()) {
        return GdiplusNotInitialized;
    }
    Graphics* const graphics = GraphicsFromHandle(handle);
    if (graphics == nullptr) {
        return InvalidParameter;
    }
    UnregisterObject(handle);
    delete graphics;
    return Ok;
}
