#include "gdiplus/engine/Decoders.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace gdiplus_engine {
namespace {

// gdk-pixbuf takes a PNG cut off in its pixel data as complete; GDI+ refuses it.
bool HasPngEnd(const unsigned char* bytes, std::size_t size) {
    static constexpr unsigned char END[] = {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    const unsigned char* const found =
        std::search(bytes, bytes + size, std::begin(END), std::end(END));
    return found != bytes + size;
}

bool StartsWith(const unsigned char* bytes, std::size_t size, const char* magic,
                std::size_t length) {
    return size >= length && std::memcmp(bytes, magic, length) == 0;
}

// gdk-pixbuf's name for the format these bytes start with, or null. Only the formats GDI+
// decodes are let through, so no other parser ever sees hostile input.
const char* PixbufType(const unsigned char* bytes, std::size_t size) {
    if (StartsWith(bytes, size, "\x89PNG\r\n\x1a\n", 8)) {
        return "png";
    }
    if (StartsWith(bytes, size, "GIF87a", 6) || StartsWith(bytes, size, "GIF89a", 6)) {
        return "gif";
    }
    if (StartsWith(bytes, size, "BM", 2)) {
        return "bmp";
    }
    if (StartsWith(bytes, size, "\0\0\1\0", 4)) {
        return "ico";
    }
    if (StartsWith(bytes, size, "II*\0", 4) || StartsWith(bytes, size, "MM\0*", 4)) {
        return "tiff";
    }
    return nullptr;
}

}  // namespace

GpStatus DecodeImage(const unsigned char* bytes, std::size_t size, cairo_surface_t** pixels) {
    *pixels = nullptr;
    if (StartsWith(bytes, size, "\xFF\xD8\xFF", 3)) {
        return DecodeJpeg(bytes, size, pixels);
    }
    const char* const type = PixbufType(bytes, size);
    if (type == nullptr) {
        return UnknownImageFormat;
    }
    // Checked after decoding, so that a huge declared size still reports OutOfMemory.
    const GpStatus status = DecodeWithPixbuf(type, bytes, size, pixels);
    if (status == Ok && std::strcmp(type, "png") == 0 && !HasPngEnd(bytes, size)) {
        cairo_surface_destroy(*pixels);
        *pixels = nullptr;
        return UnknownImageFormat;
    }
    return status;
}

}  // namespace gdiplus_engine
