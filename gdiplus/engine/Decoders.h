// Decoding image files into premultiplied ARGB32 surfaces. Every format goes through
// DecodeImage; loading a file reaches it through the memo of DecodeMemo.h.
#pragma once

#include <cairo.h>

#include <cstddef>

#include "gdiplus/GdiPlusFlat.h"

namespace gdiplus_engine {

// The format is told by the content, never by the file's name. On success `pixels` holds a new
// surface; otherwise it is null and the status says why: UnknownImageFormat for bytes no decoder
// takes or cannot make sense of, OutOfMemory for a declared size beyond the image bound (refused
// before any pixel memory is allocated) or a failed allocation.
GpStatus DecodeImage(const unsigned char* bytes, std::size_t size, cairo_surface_t** pixels);

GpStatus DecodeJpeg(const unsigned char* bytes, std::size_t size, cairo_surface_t** pixels);
// The first image of a GIF on its logical screen, through giflib.
GpStatus DecodeGif(const unsigned char* bytes, std::size_t size, cairo_surface_t** pixels);
// The first picture of a TIFF, through libtiff.
GpStatus DecodeTiff(const unsigned char* bytes, std::size_t size, cairo_surface_t** pixels);
// PNG, BMP and ICO; `type` is gdk-pixbuf's name of the format.
GpStatus DecodeWithPixbuf(const char* type, const unsigned char* bytes, std::size_t size,
                          cairo_surface_t** pixels);

}  // namespace gdiplus_engine
