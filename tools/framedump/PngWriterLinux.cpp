/*
 * Copies the pixels into a cairo image surface, premultiplying each one because ARGB32 surfaces
 * hold premultiplied colour, and lets cairo encode the surface as a PNG. The surface is destroyed
 * on every return path.
 */
#include <cairo.h>

#include <cstring>

#include "platform/Premultiply.h"
#include "tools/framedump/PngWriter.h"

bool WritePng(const std::string& path, int width, int height, std::span<const std::uint32_t> pixels,
              std::string& error) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    // The stride is in bytes and chosen by cairo, so destination rows are found through it, while
    // the packed source advances by width.
    const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
    const auto rowLength = static_cast<std::size_t>(width);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (std::size_t x = 0; x < rowLength; ++x) {
            row[x] = Premultiply(pixels[y * rowLength + x]);
        }
    }
    // Cairo must be told of pixels written directly to its memory.
    cairo_surface_mark_dirty(surface);
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(status);
        return false;
    }
    return true;
}
