// The flat calls of bitmaps: one made in memory, and the disposal and the size of every image.
#include <algorithm>
#include <cstdint>

#include "gdiplus/engine/Engine.h"
#include "gdiplus/engine/Image.h"
#include "gdiplus/engine/Ink.h"
#include "gdiplus/engine/PresentSwap.h"

using namespace gdiplus_engine;

// Only what the program asks for is supported: 32bppARGB in memory the bitmap owns. Caller-supplied
// pixel memory (scan0) and a stride are refused with NotImplemented, other formats with
// InvalidParameter. Made while a surface on a scaled window lives, the bitmap takes that scale:
// it keeps `width` x `height` as its size and has DeviceEdge of each in pixels, so that the
// frame drawn on it is drawn at the window's own resolution.
extern "C" GpStatus WINGDIPAPI GdipCreateBitmapFromScan0(INT width, INT height, INT stride,
                                                         PixelFormat format, BYTE* scan0,
                                                         GpBitmap** bitmap) {
    return WhenStarted([&] {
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
        const DeviceScale scale = LiveDeviceContextScale();
        const std::int64_t pixelWidth = scale.DeviceEdge(std::min(width, MAX_IMAGE_SIDE + 1));
        const std::int64_t pixelHeight = scale.DeviceEdge(std::min(height, MAX_IMAGE_SIDE + 1));
        if (!FitsImageBound(width, height) || !FitsImageBound(pixelWidth, pixelHeight)) {
            return OutOfMemory;
        }
        // Most frames cover their new bitmap with one fill first: that fill replaces the clear. The
        // memory may be the last bitmap's, whose ink says what the clear has to zero. A frame's
        // bitmap is made in memory its window can show, where the window offers any.
        cairo_surface_t* pixels =
            CreateShowablePixels(static_cast<int>(pixelWidth), static_cast<int>(pixelHeight));
        if (pixels == nullptr) {
            pixels = CreateLazilyClearedPixels(static_cast<int>(pixelWidth),
                                               static_cast<int>(pixelHeight));
        }
        if (pixels == nullptr) {
            return OutOfMemory;
        }
        Image* const image = new Image(pixels);
        if (!scale.IsIdentity()) {
            image->SetDeviceScale(scale, width, height);
        }
        RegisterImage(image);
        *bitmap = image;
        return Ok;
    });
}

extern "C" GpStatus WINGDIPAPI GdipDisposeImage(GpImage* handle) {
    return WhenStarted([&] {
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
    });
}

namespace {

// An image's size as GDI+ reports it: in logical pixels, whatever its pixels are.
GpStatus ImageSide(GpImage* handle, UINT* side, int (Image::*measure)() const) {
    return WhenStarted([&] {
        const Image* const image = ImageFromHandle(handle);
        if (image == nullptr || side == nullptr) {
            return InvalidParameter;
        }
        *side = static_cast<UINT>((image->*measure)());
        return Ok;
    });
}

}  // namespace

extern "C" GpStatus WINGDIPAPI GdipGetImageWidth(GpImage* handle, UINT* width) {
    return ImageSide(handle, width, &Image::Width);
}

extern "C" GpStatus WINGDIPAPI GdipGetImageHeight(GpImage* handle, UINT* height) {
    return ImageSide(handle, height, &Image::Height);
}
