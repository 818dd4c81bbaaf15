#include "platform/dialog/PushButton.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/dialog/SystemColors.h"

namespace platform {

namespace {

// The alpha byte is ignored: the colour is always set opaque.
void SetColor(cairo_t* context, std::uint32_t argb) {
    cairo_set_source_rgb(context, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                         (argb & 0xFF) / 255.0);
}

void FillRect(cairo_t* context, int x, int y, int width, int height, std::uint32_t argb) {
    if (width <= 0 || height <= 0) {
        return;
    }
    SetColor(context, argb);
    cairo_rectangle(context, x, y, width, height);
    cairo_fill(context);
}

// The width of a line of the button's look, in device pixels: whole pixels, so that its edges
// stay sharp at any scale.
int LineWidth(DeviceScale scale) {
    return std::max(1, static_cast<int>(std::lround(scale.Factor())));
}

// An edge of this width: topLeft along the top and left sides, bottomRight along the others.
void DrawEdge(cairo_t* context, const PixelRect& r, std::uint32_t topLeft,
              std::uint32_t bottomRight, int width) {
    FillRect(context, r.x, r.y, r.width - width, width, topLeft);
    FillRect(context, r.x, r.y, width, r.height - width, topLeft);
    FillRect(context, r.x, r.y + r.height - width, r.width, width, bottomRight);
    FillRect(context, r.x + r.width - width, r.y, width, r.height, bottomRight);
}

// Both sides lose by, so the size shrinks by twice that; a small rectangle can end up with a
// negative size, which the fill and outline helpers skip.
PixelRect Deflate(const PixelRect& r, int by) {
    return PixelRect{r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by};
}

// The caption centred in r (device pixels), the font at the device scale.
void DrawCaption(cairo_t* context, const PixelRect& r, const std::string& caption,
                 const DialogFont& font, DeviceScale scale, int offset) {
    font.select(context, scale);
    cairo_text_extents_t extents;
    cairo_text_extents(context, caption.c_str(), &extents);
    const int ascent = scale.DeviceEdge(font.ascent());
    const int lineHeight = scale.DeviceEdge(font.ascent() + font.descent());
    const double x = r.x + (r.width - static_cast<int>(extents.x_advance)) / 2 + offset;
    const double baseline = r.y + (r.height - lineHeight) / 2 + ascent + offset;
    SetColor(context, COLOR_TEXT);
    cairo_move_to(context, x, baseline);
    cairo_show_text(context, caption.c_str());
}

// Inverts a checkerboard of square dots of this width along the rectangle's outline, as a focus
// rectangle does, so that it shows on any colour. The dots start at the outline's corner, each
// square on or off as the one pixel it stands for is at a scale of 1, where the board is the
// screen's own.
void InvertDottedOutline(const HDC__& pixels, const PixelRect& r, int dot) {
    auto invertOnPattern = [&pixels, &r, dot](int x, int y) {
        if (x < 0 || y < 0 || x >= pixels.width || y >= pixels.height ||
            ((x - r.x) / dot + (y - r.y) / dot + r.x + r.y) % 2 != 0) {
            return;
        }
        std::uint32_t& pixel = pixels.pixels[y * (pixels.strideBytes / 4) + x];
        pixel = (pixel & 0xFF000000) | (~pixel & 0x00FFFFFF);
    };
    const int right = r.x + r.width;
    const int bottom = r.y + r.height;
    for (int y = r.y; y < bottom; ++y) {
        const bool acrossTheRow = y < r.y + dot || y >= bottom - dot;
        // Along the row, or its two ends, which never overlap.
        const int leftEnd = acrossTheRow ? right : std::min(r.x + dot, right);
        const int rightStart = std::max(leftEnd, right - dot);
        for (int x = r.x; x < leftEnd; ++x) {
            invertOnPattern(x, y);
        }
        for (int x = rightStart; x < right; ++x) {
            invertOnPattern(x, y);
        }
    }
}

}  // namespace

std::string ButtonCaption(const std::string& text) {
    std::string caption;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The ampersand is skipped and the character after it is kept, whatever it is: "&OK" gives
        // "OK". An ampersand at the very end has nothing to mark and stays.
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
        }
        caption += text[i];
    }
    return caption;
}

void PaintPushButton(const HDC__& pixels, const PixelRect& rect, const std::string& text,
                     PushButtonLook look, const DialogFont& font) {
    const PixelRect device = DeviceRect(rect, pixels.scale);
    const int line = LineWidth(pixels.scale);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.pixels), CAIRO_FORMAT_ARGB32, pixels.width,
        pixels.height, pixels.strideBytes);
    cairo_t* context = cairo_create(surface);
    cairo_rectangle(context, device.x, device.y, device.width, device.height);
    cairo_clip(context);
    cairo_set_antialias(context, CAIRO_ANTIALIAS_NONE);

    PixelRect body = device;
    if (look.isDefault || look.pressed) {
        DrawEdge(context, body, COLOR_FRAME, COLOR_FRAME, line);
        body = Deflate(body, line);
    }
    FillRect(context, body.x, body.y, body.width, body.height, COLOR_FACE);
    if (look.pressed) {
        DrawEdge(context, body, COLOR_SHADOW, COLOR_SHADOW, line);
    } else {
        DrawEdge(context, body, COLOR_HIGHLIGHT, COLOR_DARK_SHADOW, line);
        DrawEdge(context, Deflate(body, line), COLOR_FACE, COLOR_SHADOW, line);
    }
    cairo_set_antialias(context, CAIRO_ANTIALIAS_DEFAULT);
    DrawCaption(context, device, ButtonCaption(text), font, pixels.scale, look.pressed ? line : 0);
    cairo_destroy(context);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);

    if (look.focused) {
        // Inside the frame, the two edges and a pixel of the face, where the layout has them:
        // at a fractional scale the edges' whole pixels may leave the face no room of its own.
        const int inset = look.isDefault || look.pressed ? 4 : 3;
        InvertDottedOutline(pixels, DeviceRect(Deflate(rect, inset), pixels.scale), line);
    }
}

}  // namespace platform
