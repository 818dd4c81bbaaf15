#include "gdiplus/engine/Decoders.h"
#include "gdiplus/engine/Image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace gdiplus_engine {
namespace {

// gdk-pixbuf takes a PNG cut off in its pixel data as complete; GDI+ refuses it, and it is refused
// before any pixel memory is taken for it.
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

std::uint32_t BigEndian32(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[3]) | static_cast<std::uint32_t>(at[2]) << 8 |
           static_cast<std::uint32_t>(at[1]) << 16 | static_cast<std::uint32_t>(at[0]) << 24;
}

// A PNG's header chunk declares a size beyond the image bound: what a file cut short still
// reports, as it would when decoded.
bool PngDeclaresTooMuch(const unsigned char* bytes, std::size_t size) {
    constexpr std::size_t IHDR_TYPE_AT = 12;
    if (size < IHDR_TYPE_AT + 12 || std::memcmp(bytes + IHDR_TYPE_AT, "IHDR", 4) != 0) {
        return false;
    }
    const std::uint32_t width = BigEndian32(bytes + IHDR_TYPE_AT + 4);
    const std::uint32_t height = BigEndian32(bytes + IHDR_TYPE_AT + 8);
    return width > 0 && height > 0 && !FitsImageBound(width, height);
}

// gdk-pixbuf's BMP and ICO loaders allocate whatever the headers imply before they check them:
// a hostile file can ask for gigabytes through a header's size field, a depth no bitmap has, a
// colour count of four billion or an icon's offset far past the file's end. Every such claim is
// checked here against the bytes the file has; width and height are left to the image bound.
constexpr std::size_t CORE_HEADER_SIZE = 12;
constexpr std::size_t OS2_SHORT_HEADER_SIZE = 16;

// Whether `count` entries of `entrySize` bytes from `offset` on lie within `size` bytes.
bool FitsWithin(std::size_t size, std::uint64_t offset, std::uint64_t count,
                std::uint64_t entrySize) {
    return offset <= size && count <= (size - offset) / entrySize;
}

// The device-independent bitmap at `dib` (its info header, masks and colour table) within the
// `size` bytes that hold it: only the header sizes that Windows defines (core, info, the two Adobe
// variants, OS/2 2.x, V4 and V5), one colour plane, the depths of uncompressed and packed bitmaps,
// and at most 2^depth colours (below 16 bits), with the table inside those bytes.
bool HasPlausibleDib(const unsigned char* dib, std::size_t size) {
    if (size < CORE_HEADER_SIZE) {
        return false;
    }
    const std::uint32_t infoSize = LittleEndian32(dib);
    static constexpr std::uint32_t INFO_SIZES[] = {12, 16, 40, 52, 56, 64, 108, 124};
    if (std::find(std::begin(INFO_SIZES), std::end(INFO_SIZES), infoSize) == std::end(INFO_SIZES) ||
        infoSize > size) {
        return false;
    }
    // The core header has 16-bit width and height, the others 32-bit ones.
    const unsigned char* const planes = dib + (infoSize == CORE_HEADER_SIZE ? 8 : 12);
    const std::uint16_t bitCount = LittleEndian16(planes + 2);
    static constexpr std::uint16_t BIT_COUNTS[] = {1, 4, 8, 16, 24, 32};
    if (LittleEndian16(planes) != 1 ||
        std::find(std::begin(BIT_COUNTS), std::end(BIT_COUNTS), bitCount) == std::end(BIT_COUNTS)) {
        return false;
    }
    const bool shortHeader = infoSize <= OS2_SHORT_HEADER_SIZE;
    const std::uint64_t paletteLimit = bitCount <= 8 ? std::uint64_t{1} << bitCount : 0;
    const std::uint64_t colourCount =
        shortHeader || LittleEndian32(dib + 32) == 0 ? paletteLimit : LittleEndian32(dib + 32);
    if (bitCount <= 8 && colourCount > paletteLimit) {
        return false;
    }
    // The info header's bit fields (compression 3, or 6 with alpha) follow it as three or four
    // masks.
    constexpr std::uint32_t BITFIELDS = 3;
    constexpr std::uint32_t ALPHA_BITFIELDS = 6;
    const std::uint32_t compression = shortHeader ? 0 : LittleEndian32(dib + 16);
    const std::uint64_t masks = infoSize != 40                   ? 0
                                : compression == BITFIELDS       ? 12
                                : compression == ALPHA_BITFIELDS ? 16
                                                                 : 0;
    // The core header's colours take three bytes each, the others' four.
    const std::uint64_t colourSize = infoSize == CORE_HEADER_SIZE ? 3 : 4;
    return FitsWithin(size, infoSize + masks, colourCount, colourSize);
}

bool HasPlausibleBmpHeaders(const unsigned char* bytes, std::size_t size) {
    constexpr std::size_t FILE_HEADER_SIZE = 14;
    return size >= FILE_HEADER_SIZE && LittleEndian32(bytes + 10) <= size &&
           HasPlausibleDib(bytes + FILE_HEADER_SIZE, size - FILE_HEADER_SIZE);
}

// An icon's image is a bitmap of at most 256 x 256 pixels, whose height counts its mask's rows
// too, or a PNG of at most that size.
bool HasPlausibleIconImage(const unsigned char* image, std::size_t size) {
    constexpr std::int64_t ICON_SIDE = 256;
    if (StartsWith(image, size, "\x89PNG\r\n\x1a\n", 8)) {
        // The signature, then the header chunk's length and type, then width and height.
        constexpr std::size_t IHDR_SIZE_AT = 16;
        if (size < IHDR_SIZE_AT + 8) {
            return false;
        }
        const std::uint32_t width = BigEndian32(image + IHDR_SIZE_AT);
        const std::uint32_t height = BigEndian32(image + IHDR_SIZE_AT + 4);
        return width >= 1 && width <= ICON_SIDE && height >= 1 && height <= ICON_SIDE;
    }
    if (!HasPlausibleDib(image, size) || LittleEndian32(image) < 40) {
        return false;
    }
    const auto width = static_cast<std::int32_t>(LittleEndian32(image + 4));
    const auto height = static_cast<std::int32_t>(LittleEndian32(image + 8));
    return width >= 1 && width <= ICON_SIDE && height >= 1 && height <= 2 * ICON_SIDE;
}

// An icon file (its signature says so: not a cursor): a directory of images, each inside the file
// and plausible as an icon.
bool HasPlausibleIcoHeaders(const unsigned char* bytes, std::size_t size) {
    constexpr std::size_t DIRECTORY_SIZE = 6;
    constexpr std::size_t ENTRY_SIZE = 16;
    if (size < DIRECTORY_SIZE) {
        return false;
    }
    const std::uint16_t count = LittleEndian16(bytes + 4);
    if (count == 0 || !FitsWithin(size, DIRECTORY_SIZE, count, ENTRY_SIZE)) {
        return false;
    }
    const std::size_t imagesFrom = DIRECTORY_SIZE + ENTRY_SIZE * count;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* const entry = bytes + DIRECTORY_SIZE + ENTRY_SIZE * i;
        const std::uint32_t imageSize = LittleEndian32(entry + 8);
        const std::uint32_t offset = LittleEndian32(entry + 12);
        if (offset < imagesFrom || !FitsWithin(size, offset, imageSize, 1) ||
            !HasPlausibleIconImage(bytes + offset, imageSize)) {
            return false;
        }
    }
    return true;
}

// gdk-pixbuf's name for the format these bytes start with, or null. Only the formats GDI+
// decodes are let through, so no other parser ever sees hostile input.
const char* PixbufType(const unsigned char* bytes, std::size_t size) {
    if (StartsWith(bytes, size, "\x89PNG\r\n\x1a\n", 8)) {
        return "png";
    }
    if (StartsWith(bytes, size, "BM", 2)) {
        return "bmp";
    }
    if (StartsWith(bytes, size, "\0\0\1\0", 4)) {
        return "ico";
    }
    return nullptr;
}

}  // namespace

GpStatus DecodeImage(const unsigned char* bytes, std::size_t size, cairo_surface_t** pixels) {
    *pixels = nullptr;
    if (StartsWith(bytes, size, "\xFF\xD8\xFF", 3)) {
        return DecodeJpeg(bytes, size, pixels);
    }
    if (StartsWith(bytes, size, "GIF87a", 6) || StartsWith(bytes, size, "GIF89a", 6)) {
        return DecodeGif(bytes, size, pixels);
    }
    if (StartsWith(bytes, size, "II*\0", 4) || StartsWith(bytes, size, "MM\0*", 4)) {
        return DecodeTiff(bytes, size, pixels);
    }
    const char* const type = PixbufType(bytes, size);
    if (type == nullptr ||
        (std::strcmp(type, "bmp") == 0 && !HasPlausibleBmpHeaders(bytes, size)) ||
        (std::strcmp(type, "ico") == 0 && !HasPlausibleIcoHeaders(bytes, size))) {
        return UnknownImageFormat;
    }
    if (std::strcmp(type, "png") == 0 && !HasPngEnd(bytes, size)) {
        return PngDeclaresTooMuch(bytes, size) ? OutOfMemory : UnknownImageFormat;
    }
    return DecodeWithPixbuf(type, bytes, size, pixels);
}

}  // namespace gdiplus_engine
