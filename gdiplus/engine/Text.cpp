// Drawing text with GDI+'s generic default layout (a null string format): lines broken only at
// line feeds, each starting one sixth of an em in from the layout point, the first baseline one
// cell ascent below it and the next ones one line spacing apart.
#include <cmath>
#include <string_view>
#include <vector>

#include "gdiplus/engine/Engine.h"
#include "gdiplus/engine/Fonts.h"

namespace gdiplus_engine {
namespace {

// GDI+ pads a generic layout by a sixth of the em on either side of each line.
constexpr double LEADING_PADDING_EMS = 1.0 / 6.0;

// Glyph origins go to whole device pixels, as GDI+ places its hinted glyphs.
void SnapToDevicePixel(cairo_t* context, double& x, double& y) {
    cairo_user_to_device(context, &x, &y);
    x = std::round(x);
    y = std::round(y);
    cairo_device_to_user(context, &x, &y);
}

// Control characters (line breaks among them) have no ink.
std::u16string Printable(std::u16string_view line) {
    std::u16string out;
    out.reserve(line.size());
    for (const char16_t c : line) {
        if (c >= 0x20 && c != 0x7F) {
            out += c;
        }
    }
    return out;
}

void AppendLineGlyphs(cairo_scaled_font_t* font, double x, double y, std::u16string_view line,
                      std::vector<cairo_glyph_t>& glyphs) {
    const std::u16string printable = Printable(line);
    if (printable.empty()) {
        return;
    }
    const std::string utf8 = Utf8FromUtf16(printable.data(), printable.size());
    cairo_glyph_t* lineGlyphs = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(font, x, y, utf8.data(), static_cast<int>(utf8.size()),
                                         &lineGlyphs, &count, nullptr, nullptr,
                                         nullptr) == CAIRO_STATUS_SUCCESS) {
        glyphs.insert(glyphs.end(), lineGlyphs, lineGlyphs + count);
    }
    cairo_glyph_free(lineGlyphs);
}

// The glyphs of `text` laid out from the layout point (x, y), in the context's user space.
std::vector<cairo_glyph_t> LayOut(cairo_t* context, const Font& font, std::u16string_view text,
                                  double x, double y) {
    const SizedFace& face = font.Face();
    const double unitsToPixels = font.EmPixels() / face.metrics.emHeight;
    const double lineX = x + LEADING_PADDING_EMS * font.EmPixels();
    const double firstBaseline = y + face.metrics.cellAscent * unitsToPixels;
    const double lineSpacing = face.metrics.lineSpacing * unitsToPixels;
    std::vector<cairo_glyph_t> glyphs;
    std::size_t lineIndex = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(u'\n', start);
        if (end == std::u16string_view::npos) {
            end = text.size();
        }
        double originX = lineX;
        double originY = firstBaseline + static_cast<double>(lineIndex) * lineSpacing;
        SnapToDevicePixel(context, originX, originY);
        AppendLineGlyphs(face.scaledFont, originX, originY, text.substr(start, end - start),
                         glyphs);
        ++lineIndex;
        start = end + 1;
    }
    return glyphs;
}

}  // namespace
}  // namespace gdiplus_engine

using namespace gdiplus_engine;

// A layout rectangle without width or height leaves the text unbounded; one with both clips it.
// The string format is not consulted: the engine only knows the generic default layout.
extern "C" GpStatus WINGDIPAPI GdipDrawString(GpGraphics* graphics, const WCHAR* string, INT length,
                                              const GpFont* font, const GpRectF* layoutRect,
                                              const GpStringFormat* stringFormat,
                                              const GpBrush* brush) {
    (void)stringFormat;
    if (!IsStarted()) {
        return GdiplusNotInitialized;
    }
    Graphics* const surface = GraphicsFromHandle(graphics);
    const Font* const textFont = FontFromHandle(font);
    const Brush* const fill = BrushFromHandle(brush);
    if (surface == nullptr || string == nullptr || textFont == nullptr || layoutRect == nullptr ||
        fill == nullptr || length < -1) {
        return InvalidParameter;
    }
    std::size_t count = static_cast<std::size_t>(length);
    if (length == -1) {
        count = 0;
        while (string[count] != 0) {
            ++count;
        }
    }
    if (count == 0) {
        return Ok;
    }
    cairo_t* const context = surface->Context();
    const std::vector<cairo_glyph_t> glyphs = LayOut(
        context, *textFont, std::u16string_view(string, count), layoutRect->X, layoutRect->Y);
    if (glyphs.empty()) {
        return Ok;
    }
    cairo_save(context);
    if (layoutRect->Width > 0.0f && layoutRect->Height > 0.0f) {
        cairo_rectangle(context, layoutRect->X, layoutRect->Y, layoutRect->Width,
                        layoutRect->Height);
        cairo_clip(context);
    }
    fill->ApplyAsSource(context);
    cairo_set_scaled_font(context, textFont->Face().scaledFont);
    cairo_show_glyphs(context, glyphs.data(), static_cast<int>(glyphs.size()));
    cairo_restore(context);
    return Ok;
}
