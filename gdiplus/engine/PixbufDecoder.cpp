// PNG, GIF, BMP and ICO through gdk-pixbuf, fed from memory.
// Our headers first: GLib defines TRUE and FALSE as macros, which Win32.h declares as constants.
#include "gdiplus/engine/Decoders.h"
#include "gdiplus/engine/Image.h"
#include "gdiplus/engine/KnownOpaque.h"
#include "gdiplus/engine/PixelMemory.h"
#include "platform/Premultiply.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>

namespace gdiplus_engine {
namespace {

struct LoadState {
    bool tooLarge = false;
};

// Called once the header is read, before the loader allocates pixels. A zero size makes the
// loaders give up instead of allocating.
void RefuseHugeSizes(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    if (!FitsImageBound(width, height)) {
        static_cast<LoadState*>(data)->tooLarge = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
}

// Loaders report damaged files through GLib's log as well as through their GError; the error is
// all the engine needs, and a frame must not fill stderr. Some loaders pass a damaged header's
// zero width on to gdk-pixbuf, which complains at the critical level before refusing it.
void SilenceLoaderWarnings() {
    static const bool silenced = [] {
        g_log_set_handler(
            "GdkPixbuf",
            static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                                        G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
            [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
        return true;
    }();
    (void)silenced;
}

// One row of pixels without alpha, `channels` bytes each. Kept free of branches so that the
// compiler can turn it into vector code.
template <int channels>
void ArgbRowFromRgb(const guchar* in, std::uint32_t* out, int width) {
    for (int x = 0; x < width; ++x, in += channels) {
        out[x] = 0xFF000000u | std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
    }
}

// One row of RGBA pixels, premultiplied; returns the AND of their alphas.
std::uint32_t ArgbRowFromRgba(const guchar* in, std::uint32_t* out, int width) {
    std::uint32_t everyAlpha = 255;
    for (int x = 0; x < width; ++x, in += 4) {
        const std::uint32_t alpha = in[3];
        everyAlpha &= alpha;
        out[x] = alpha << 24 | PremultiplyChannel(in[0], alpha) << 16 |
                 PremultiplyChannel(in[1], alpha) << 8 | PremultiplyChannel(in[2], alpha);
    }
    return everyAlpha;
}

cairo_surface_t* ToArgb(GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool hasAlpha = gdk_pixbuf_get_has_alpha(pixbuf) && channels == 4;
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels < 3 || channels > 4 ||
        !FitsImageBound(width, height)) {
        return nullptr;
    }
    // Every pixel is written below.
    cairo_surface_t* const surface = CreateUnfilledPixels(width, height);
    if (surface == nullptr) {
        return nullptr;
    }
    const guchar* const source = gdk_pixbuf_read_pixels(pixbuf);
    const int sourceStride = gdk_pixbuf_get_rowstride(pixbuf);
    unsigned char* const target = cairo_image_surface_get_data(surface);
    const int targetStride = cairo_image_surface_get_stride(surface);
    std::uint32_t everyAlpha = 255;
    for (int y = 0; y < height; ++y) {
        const guchar* const in = source + static_cast<std::ptrdiff_t>(y) * sourceStride;
        auto* const out = reinterpret_cast<std::uint32_t*>(target + static_cast<std::ptrdiff_t>(y) *
                                                                        targetStride);
        if (hasAlpha) {
            everyAlpha &= ArgbRowFromRgba(in, out, width);
        } else if (channels == 4) {
            ArgbRowFromRgb<4>(in, out, width);
        } else {
            ArgbRowFromRgb<3>(in, out, width);
        }
    }
    cairo_surface_mark_dirty(surface);
    if (everyAlpha == 255) {
        MarkOpaque(surface);
    }
    return surface;
}

}  // namespace

GpStatus DecodeWithPixbuf(const char* type, const unsigned char* bytes, std::size_t size,
                          cairo_surface_t** pixels) {
    *pixels = nullptr;
    SilenceLoaderWarnings();
    GdkPixbufLoader* const loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
    if (loader == nullptr) {
        return UnknownImageFormat;
    }
    LoadState state;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(RefuseHugeSizes), &state);
    // Fed in slices so that a refused size stops the loader before it reads any further.
    constexpr std::size_t SLICE = 64 * 1024;
    bool written = true;
    for (std::size_t offset = 0; offset < size && written && !state.tooLarge; offset += SLICE) {
        const std::size_t count = std::min(SLICE, size - offset);
        written = gdk_pixbuf_loader_write(loader, bytes + offset, count, nullptr);
    }
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GpStatus status = state.tooLarge ? OutOfMemory : UnknownImageFormat;
    if (!state.tooLarge && written && closed) {
        GdkPixbuf* const pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf != nullptr) {
            *pixels = ToArgb(pixbuf);
            status = *pixels != nullptr ? Ok : OutOfMemory;
        }
    }
    g_object_unref(loader);
    return status;
}

}  // namespace gdiplus_engine
