// JPEG through TurboJPEG: colour, grayscale and CMYK/YCCK, baseline and progressive.
#include <turbojpeg.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "gdiplus/engine/Decoders.h"
#include "gdiplus/engine/Image.h"
#include "gdiplus/engine/KnownOpaque.h"
#include "gdiplus/engine/PixelMemory.h"

namespace gdiplus_engine {
namespace {

struct TurboJpegCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Decompressor = std::unique_ptr<void, TurboJpegCloser>;

// The byte order that makes a native 0xAARRGGBB word, cairo's ARGB32.
constexpr int NATIVE_ARGB = std::endian::native == std::endian::little ? TJPF_BGRA : TJPF_ARGB;

// TurboJPEG gives CMYK as Adobe writes it, inverted: each channel is already 255 - ink.
void CmykToArgb(const unsigned char* cmyk, int width, int height, cairo_surface_t* pixels) {
    unsigned char* const data = cairo_image_surface_get_data(pixels);
    const int stride = cairo_image_surface_get_stride(pixels);
    for (int y = 0; y < height; ++y) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const unsigned char* p =
                cmyk + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                        static_cast<std::size_t>(x)) *
                           4;
            const auto channel = [&](int i) {
                return static_cast<std::uint32_t>((p[i] * p[3] + 127) / 255);
            };
            row[x] = 0xFF000000u | channel(0) << 16 | channel(1) << 8 | channel(2);
        }
    }
}

// The size in the first frame header, read before TurboJPEG sees the file: it refuses sizes
// beyond 65500 as a format error, and GDI+ reports any size too large for memory as OutOfMemory.
bool DeclaredSize(const unsigned char* bytes, std::size_t size, int& width, int& height) {
    std::size_t at = 2;  // past the start-of-image marker
    while (at + 4 <= size && bytes[at] == 0xFF) {
        const unsigned char marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        const std::size_t length = static_cast<std::size_t>(bytes[at + 2]) << 8 | bytes[at + 3];
        const bool isFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (isFrame && at + 9 <= size) {
            height = bytes[at + 5] << 8 | bytes[at + 6];
            width = bytes[at + 7] << 8 | bytes[at + 8];
            return true;
        }
        if (marker == 0xDA || length < 2) {
            return false;  // scan data before any frame header
        }
        at += 2 + length;
    }
    return false;
}

}  // namespace

GpStatus DecodeJpeg(const unsigned char* bytes, std::size_t size, cairo_surface_t** pixels) {
    *pixels = nullptr;
    const Decompressor decompressor(tjInitDecompress());
    if (!decompressor) {
        return OutOfMemory;
    }
    int width = 0;
    int height = 0;
    if (DeclaredSize(bytes, size, width, height) && !FitsImageBound(width, height)) {
        return OutOfMemory;
    }
    int subsampling = 0;
    int colorspace = 0;
    const auto length = static_cast<unsigned long>(size);
    if (tjDecompressHeader3(decompressor.get(), bytes, length, &width, &height, &subsampling,
                            &colorspace) != 0 ||
        width <= 0 || height <= 0) {  // a tables-only stream has a header but no picture
        return UnknownImageFormat;
    }
    if (!FitsImageBound(width, height)) {
        return OutOfMemory;
    }
    // TurboJPEG writes every pixel of a picture it decodes; one it refuses is thrown away.
    cairo_surface_t* const surface = CreateRecycledPixels(width, height);
    if (surface == nullptr) {
        return OutOfMemory;
    }
    // A progressive file with an absurd number of scans could take minutes; refuse it instead.
    // A stream that ends early or is corrupt would show a picture half filled with grey: it is
    // refused at the first warning, as GDI+ refuses a truncated PNG.
    const int flags = TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING;
    bool decoded = false;
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) {
        std::vector<unsigned char> cmyk(static_cast<std::size_t>(width) *
                                        static_cast<std::size_t>(height) * 4);
        decoded = tjDecompress2(decompressor.get(), bytes, length, cmyk.data(), width, 0, height,
                                TJPF_CMYK, flags) == 0;
        if (decoded) {
            CmykToArgb(cmyk.data(), width, height, surface);
        }
    } else {
        decoded =
            tjDecompress2(decompressor.get(), bytes, length, cairo_image_surface_get_data(surface),
                          width, cairo_image_surface_get_stride(surface), height, NATIVE_ARGB,
                          flags) == 0;
    }
    if (!decoded) {
        cairo_surface_destroy(surface);
        return UnknownImageFormat;
    }
    cairo_surface_mark_dirty(surface);
    // TurboJPEG sets every alpha to 0xFF, and so does the CMYK conversion.
    MarkOpaque(surface);
    *pixels = surface;
    return Ok;
}

}  // namespace gdiplus_engine
