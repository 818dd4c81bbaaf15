/*
 * Converts between packed 32-bit pixels and PNG files through cairo image surfaces. Both
 * directions copy by row, since the surface's stride, not the width, separates its rows.
 */
#include "tests/support/Capture.h"

#include <cairo.h>

#include <cstring>

namespace test_support {

bool WritePng(const Capture& capture, const std::string& path) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, capture.width, capture.height);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < capture.height; ++y) {
        std::memcpy(data + y * stride, &capture.pixels[static_cast<std::size_t>(y * capture.width)],
                    static_cast<std::size_t>(capture.width) * 4);
    }
    // Tells cairo that the pixels were changed behind its back; this has to come before the
    // surface is used again.
    cairo_surface_mark_dirty(surface);
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

std::optional<Capture> ReadPng(const std::string& path) {
    // On failure cairo returns a surface with an error status and not null, so the status is
    // checked below and the surface destroyed either way.
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    std::optional<Capture> result;
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
        (format == CAIRO_FORMAT_RGB24 || format == CAIRO_FORMAT_ARGB32)) {
        cairo_surface_flush(surface);
        Capture capture;
        capture.width = cairo_image_surface_get_width(surface);
        capture.height = cairo_image_surface_get_height(surface);
        capture.pixels.resize(static_cast<std::size_t>(capture.width) *
                              static_cast<std::size_t>(capture.height));
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < capture.height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
            for (int x = 0; x < capture.width; ++x) {
                // ARGB32 colours are already multiplied by alpha, so replacing the alpha alone
                // gives the pixel over black: half-transparent white, 0x80808080, becomes
                // 0xFF808080.
                capture.pixels[static_cast<std::size_t>(y * capture.width + x)] =
                    0xFF000000u | (row[x] & 0xFFFFFFu);
            }
        }
        result = std::move(capture);
    }
    cairo_surface_destroy(surface);
    return result;
}

}  // namespace test_support
