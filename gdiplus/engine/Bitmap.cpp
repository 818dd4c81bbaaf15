// Bitmaps created in memory, and the disposal shared by every image.
#include <cstdlib>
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

namespace {

const cairo_user_data_key_t OWN_MEMORY = {};
const cairo_user_data_key_t CLEAR_PENDING = {};
const cairo_user_data_key_t KNOWN_OPAQUE = {};

// Marks with the key's own address; the mark owns nothing. False when the mark cannot be stored.
bool SetMark(cairo_surface_t* pixels, const cairo_user_data_key_t& key) {
    return cairo_surface_set_user_data(pixels, &key, const_cast<cairo_user_data_key_t*>(&key),
                                       nullptr) == CAIRO_STATUS_SUCCESS;
}

// Setting null removes a mark; removing never allocates, so it cannot fail.
void RemoveMark(cairo_surface_t* pixels, const cairo_user_data_key_t& key) {
    cairo_surface_set_user_data(pixels, &key, nullptr, nullptr);
}

std::size_t ByteSize(cairo_surface_t* pixels) {
    return static_cast<std::size_t>(cairo_image_surface_get_stride(pixels)) *
           static_cast<std::size_t>(cairo_image_surface_get_height(pixels));
}

}  // namespace

cairo_surface_t* CreateUnfilledPixels(int width, int height) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride <= 0 || height <= 0) {
        return nullptr;
    }
    void* const memory =
        std::malloc(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    if (memory == nullptr) {
        return nullptr;
    }
    cairo_surface_t* const pixels = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(memory), CAIRO_FORMAT_ARGB32, width, height, stride);
    if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(pixels, &OWN_MEMORY, memory, std::free) !=
            CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(pixels);
        std::free(memory);
        return nullptr;
    }
    return pixels;
}

cairo_surface_t* CreateLazilyClearedPixels(int width, int height) {
    cairo_surface_t* const pixels = CreateUnfilledPixels(width, height);
    if (pixels == nullptr) {
        return nullptr;
    }
    if (!SetMark(pixels, CLEAR_PENDING)) {
        cairo_surface_destroy(pixels);
        return nullptr;
    }
    return pixels;
}

bool IsClearPending(cairo_surface_t* pixels) {
    return cairo_surface_get_user_data(pixels, &CLEAR_PENDING) != nullptr;
}

void ClearIfPending(cairo_surface_t* pixels) {
    if (!IsClearPending(pixels)) {
        return;
    }
    cairo_surface_flush(pixels);
    std::memset(cairo_image_surface_get_data(pixels), 0, ByteSize(pixels));
    cairo_surface_mark_dirty(pixels);
    DropPendingClear(pixels);
    ForgetOpaque(pixels);
}

void DropPendingClear(cairo_surface_t* pixels) {
    RemoveMark(pixels, CLEAR_PENDING);
}

bool IsKnownOpaque(cairo_surface_t* pixels) {
    return cairo_surface_get_user_data(pixels, &KNOWN_OPAQUE) != nullptr;
}

void MarkOpaque(cairo_surface_t* pixels) {
    // Without the mark the pixels are only not known to be opaque: nothing goes wrong.
    (void)SetMark(pixels, KNOWN_OPAQUE);
}

void ForgetOpaque(cairo_surface_t* pixels) {
    RemoveMark(pixels, KNOWN_OPAQUE);
}

cairo_surface_t* Image::PixelsForDrawing() {
    if (!shared_) {
        ForgetOpaque(pixels_);
        return pixels_;
    }
    cairo_surface_t* const own = CreateUnfilledPixels(Width(), Height());
    if (own == nullptr) {
        return nullptr;
    }
    cairo_surface_flush(pixels_);
    std::memcpy(cairo_image_surface_get_data(own), cairo_image_surface_get_data(pixels_),
                ByteSize(pixels_));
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
    // Most frames cover their new bitmap with one fill first: that fill replaces the clear.
    cairo_surface_t* const pixels = CreateLazilyClearedPixels(width, height);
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
