/*
 * Paints a push button straight into the dialog's client pixels. Cairo draws the frame, the face,
 * the edges and the caption on a surface wrapped around those pixels; the focus outline is then
 * inverted directly in memory. That order matters: the outline inverts what is already there, so
 * it has to come last, after cairo has flushed its drawing.
 */
#include "platform/dialog/PushButton.h"

#include <cairo.h>

#include <algorithm>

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

// A one-pixel edge: topLeft along the top and left sides, bottomRight along the others.
void DrawEdge(cairo_t* context, const PixelRect& r, std::uint32_t topLeft,
              std::uint32_t bottomRight) {
    // The top and left runs stop one pixel short, so the top right and bottom left corners take
    // the bottomRight colour. In a rectangle 10 wide at x = 0, the top run covers 0 to 8 and the
    // right side covers 9.
    FillRect(context, r.x, r.y, r.width - 1, 1, topLeft);
    FillRect(context, r.x, r.y, 1, r.height - 1, topLeft);
    FillRect(context, r.x, r.y + r.height - 1, r.width, 1, bottomRight);
    FillRect(context, r.x + r.width - 1, r.y, 1, r.height, bottomRight);
}

// Both sides lose by, so the size shrinks by twice that; a small rectangle can end up with a
// negative size, which the fill and outline helpers skip.
PixelRect Deflate(const PixelRect& r, int by) {
    return PixelRect{r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by};
}

void DrawCaption(cairo_t* context, const PixelRect& r, const std::string& caption,
                 const DialogFont& font, int offset) {
    font.select(context);
    cairo_text_extents_t extents;
    cairo_text_extents(context, caption.c_str(), &extents);
    const int lineHeight = font.ascent() + font.descent();
    // The integer division keeps the caption's origin on a whole pixel.
    const double x = r.x + (r.width - static_cast<int>(extents.x_advance)) / 2 + offset;
    // Cairo places text by its baseline, so the ascent is added to the top of the centred line:
    // height 23, line height 13 and ascent 11 put it at 5 + 11 = 16 below r.y.
    const double baseline = r.y + (r.height - lineHeight) / 2 + font.ascent() + offset;
    SetColor(context, COLOR_TEXT);
    cairo_move_to(context, x, baseline);
    cairo_show_text(context, caption.c_str());
}

// Inverts the pixels of a checkerboard along the rectangle's outline, as a focus rectangle does,
// so that it shows on any colour.
void InvertDottedOutline(const HDC__& pixels, const PixelRect& r) {
    auto invertOnPattern = [&pixels](int x, int y) {
        // These writes bypass cairo and its clip, so the bounds are checked here. Only pixels
        // whose x + y is even are inverted, which makes the dots.
        if (x < 0 || y < 0 || x >= pixels.width || y >= pixels.height || (x + y) % 2 != 0) {
            return;
        }
        std::uint32_t& pixel = pixels.pixels[y * (pixels.strideBytes / 4) + x];
        // Alpha is kept and the colour bits are flipped: 0xFFD4D0C8 becomes 0xFF2B2F37.
        pixel = (pixel & 0xFF000000) | (~pixel & 0x00FFFFFF);
    };
    if (r.width <= 0 || r.height <= 0) {
        return;
    }
    const int right = r.x + r.width - 1;
    const int bottom = r.y + r.height - 1;
    for (int x = r.x; x <= right; ++x) {
        invertOnPattern(x, r.y);
        // In a rectangle one pixel high both rows are the same, and inverting it twice would
        // restore it.
        if (bottom != r.y) {
            invertOnPattern(x, bottom);
        }
    }
    // The corners belong to the rows above, so the sides leave them out.
    for (int y = r.y + 1; y < bottom; ++y) {
        invertOnPattern(r.x, y);
        if (right != r.x) {
            invertOnPattern(right, y);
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
    // The surface borrows the pixels without copying them, so drawing lands in the dialog's own
    // memory.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.pixels), CAIRO_FORMAT_ARGB32, pixels.width,
        pixels.height, pixels.strideBytes);
    cairo_t* context = cairo_create(surface);
    // Keeps a caption wider than the button from spilling over its neighbours.
    cairo_rectangle(context, rect.x, rect.y, rect.width, rect.height);
    cairo_clip(context);
    cairo_set_antialias(context, CAIRO_ANTIALIAS_NONE);

    PixelRect body = rect;
    // The frame takes the outermost pixel, and the body with its edges moves inside it.
    if (look.isDefault || look.pressed) {
        DrawEdge(context, body, COLOR_FRAME, COLOR_FRAME);
        body = Deflate(body, 1);
    }
    FillRect(context, body.x, body.y, body.width, body.height, COLOR_FACE);
    if (look.pressed) {
        DrawEdge(context, body, COLOR_SHADOW, COLOR_SHADOW);
    } else {
        DrawEdge(context, body, COLOR_HIGHLIGHT, COLOR_DARK_SHADOW);
        DrawEdge(context, Deflate(body, 1), COLOR_FACE, COLOR_SHADOW);
    }
    cairo_set_antialias(context, CAIRO_ANTIALIAS_DEFAULT);
    // The caption is centred in the full rectangle, not the body, so the frame does not shift it;
    // pressing moves it one pixel right and down.
    DrawCaption(context, rect, ButtonCaption(text), font, look.pressed ? 1 : 0);
    cairo_destroy(context);
    // Cairo must finish its pending drawing before the outline code touches the pixels directly.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);

    if (look.focused) {
        // The outline stays 3 pixels inside the body; the frame adds one more.
        const int inset = look.isDefault || look.pressed ? 4 : 3;
        InvertDottedOutline(pixels, Deflate(rect, inset));
    }
}
