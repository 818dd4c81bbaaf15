// Bitmaps created in memory, and the disposal shared by every image.
#include <cstring>

#include "gdiplus/engine/Engine.h"
#include "gdiplus/engine/Image.h"

namespace gdiplus_engine {

bool FitsImageBound(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= MAX_IMAGE_SIDE && height <= MAX_IMAGE_SIDE &&
           width * height <= MAX_IMAGE_PIXELS;
}

cairo_surface_t* CreatePixels(int width, int height) {
    // cairo clears a new image surface to transparent black.
    cairo_surface_t* pixels = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(pixels);
        return nullptr;
    }
    return pixels;
}

cairo_surface_t* Image::PixelsForDrawing() {
    if (!shared_) {
        return pixels_;
    }
    cairo_surface_t* const own = CreatePixels(Width(), Height());
    if (own == nullptr) {
        return nullptr;
    }
    cairo_surface_flush(pixels_);
    std::memcpy(cairo_image_surface_get_data(own), cairo_image_surface_get_data(pixels_),
                static_cast<std::size_t>(cairo_image_surface_get_stride(pixels_)) *
                    static_cast<std::size_t>(Height()));
    cairo_surface_mark_dirty(own);
    cairo_surface_destroy(pixels_);
    pixels_ = own;
    shared_ = false;
    return pixels_;
}

Image* ImageFromHandle(GpImage* handle) {
    return IsLiveObject(handle, ObjectKind::Image) ? static_cast<Image*>(handle) : nullptr;
}

GpImage* RegisterImage(Image* image) {
    GpImage* const handle = image;
    RegisterObject(handle, ObjectKind::Image);
    return handle;
}

}  // namespace gdiplus_engine

using namespace gdiplus_engine;

// Only what the program asks for is supported: 32bppARGB in memory the bitmap owns. Caller-supplied
// pixel memory (scan0) and a stride are refused with NotImplemented, other formats with
// InvalidParameter.
extern "C" GpStatus WINGDIPAPI GdipCreateBitmapFromScan0(INT width, INT height, INT stride,
                                                         PixelFormat format, BYTE* scan0,
                                                         GpBitmap** bitmap) {
    if (!IsStarted()) {
        return GdiplusNotInitialized;
    }
    if (bitmap == nullptr) {
        return InvalidParameter;
    }
    *bitmap = nullptr;
    if (width <= 0 || height <= 0 || format != PixelFormat32bppARGB) {
        return InvalidParameter;
    }
    if (scan0 != nullptr || stride != 0) {
        return NotImplemented;
    }
    if (!FitsImageBound(width, height)) {
        return OutOfMemory;
    }
    cairo_surface_t* const pixels = CreatePixels(width, height);
    if (pixels == nullptr) {
        return OutOfMemory;
    }
    Image* const image = new Image(pixels);
    RegisterImage(image);
    *bitmap = image;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipDisposeImage(GpImage* handle) {
    if (!IsStarted()) {
        return GdiplusNotInitialized;
    }
    Image* const image = ImageFromHandle(handle);
    if (image == nullptr) {
        return InvalidParameter;
    }
    if (HasSurfaceOn(handle)) {
        // Release builds stay safe: the surface holds its own reference on the pixels.
        ReportContractViolation("image disposed while a surface draws on it");
    }
    UnregisterObject(handle);
    delete image;
    return Ok;
}
