#include "gdiplus/engine/Decoders.h"

#include <algorithm>
#include <cstdint>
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

std::uint32_t LittleEndian32(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::uint16_t LittleEndian16(const unsigned char* at) {
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

// gdk-pixbuf's BMP loader allocates whatever the headers imply before it checks them: a hostile
// file can ask it for gigabytes through the info header's size field, or through a colour depth
// no bitmap has. Only the header sizes that Windows defines (core, info, the two Adobe variants,
// OS/2 2.x, V4 and V5), one colour plane, the depths of uncompressed and packed bitmaps, and pixel
// data that starts inside the file reach it.
bool HasPlausibleBmpHeaders(const unsigned char* bytes, std::size_t size) {
    constexpr std::size_t FILE_HEADER_SIZE = 14;
    constexpr std::size_t CORE_HEADER_SIZE = 12;
    if (size < FILE_HEADER_SIZE + CORE_HEADER_SIZE) {
        return false;
    }
    const std::uint32_t pixelOffset = LittleEndian32(bytes + 10);
    const unsigned char* const info = bytes + FILE_HEADER_SIZE;
    const std::uint32_t infoSize = LittleEndian32(info);
    static constexpr std::uint32_t INFO_SIZES[] = {12, 16, 40, 52, 56, 64, 108, 124};
    if (std::find(std::begin(INFO_SIZES), std::end(INFO_SIZES), infoSize) == std::end(INFO_SIZES) ||
        pixelOffset > size) {
        return false;
    }
    // The core header has 16-bit width and height, the others 32-bit ones.
    const std::size_t planesAt = FILE_HEADER_SIZE + (infoSize == CORE_HEADER_SIZE ? 8 : 12);
    if (planesAt + 4 > size) {
        return false;
    }
    const unsigned char* const planes = bytes + planesAt;
    const std::uint16_t bitCount = LittleEndian16(planes + 2);
    static constexpr std::uint16_t BIT_COUNTS[] = {1, 4, 8, 16, 24, 32};
    return LittleEndian16(planes) == 1 && std::find(std::begin(BIT_COUNTS), std::end(BIT_COUNTS),
                                                    bitCount) != std::end(BIT_COUNTS);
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
    if (type == nullptr ||
        (std::strcmp(type, "bmp") == 0 && !HasPlausibleBmpHeaders(bytes, size))) {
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
