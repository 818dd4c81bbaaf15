// Drawing text with GDI+'s generic default layout (a null string format): lines broken only at
// line feeds, each starting one sixth of an em in from the layout point, the first baseline one
// cell ascent below it and the next ones one line spacing apart.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gdiplus/engine/Engine.h"
#include "gdiplus/engine/Fonts.h"
#include "gdiplus/engine/Ink.h"
#include "platform/Utf8FromUtf16.h"

namespace gdiplus_engine {
namespace {

// GDI+ pads a generic layout by a sixth of the em on either side of each line.
constexpr double LEADING_PADDING_EMS = 1.0 / 6.0;

// Glyphs are laid out and drawn in device pixels, centred on whole numbers as GDI+ centres
// world pixels: on a surface of scale 1 that is world space, on a scaled one world space scaled
// (see Engine.h). cairo's device space lies half a pixel on.
cairo_matrix_t GlyphSpaceToCairoDevice() {
    cairo_matrix_t matrix;
    cairo_matrix_init_translate(&matrix, 0.5, 0.5);
    return matrix;
}

// Glyph origins go to whole device pixels, as GDI+ places its hinted glyphs.
void SnapToDevicePixel(const cairo_matrix_t& userToDevice, double& x, double& y) {
    cairo_matrix_transform_point(&userToDevice, &x, &y);
    x = std::round(x);
    y = std::round(y);
    cairo_matrix_t deviceToUser = userToDevice;
    cairo_matrix_invert(&deviceToUser);
    cairo_matrix_transform_point(&deviceToUser, &x, &y);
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
    const std::string utf8 = *Utf8FromUtf16(printable, LoneSurrogate::Replace);
    cairo_glyph_t* lineGlyphs = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(font, x, y, utf8.data(), static_cast<int>(utf8.size()),
                                         &lineGlyphs, &count, nullptr, nullptr,
                                         nullptr) == CAIRO_STATUS_SUCCESS) {
        glyphs.insert(glyphs.end(), lineGlyphs, lineGlyphs + count);
    }
    cairo_glyph_free(lineGlyphs);
}

// The glyphs of `text` laid out from the layout point (x, y) in the face `drawn` (the font's face
// at the surface's scale), in glyph space (above). Lines are placed in world space, as the font
// measures them, and their origins taken to device pixels: the text keeps its place and size at
// every scale, drawn with glyphs of the device's size.
std::vector<cairo_glyph_t> LayOut(const Graphics& surface, const Font& font, const SizedFace& drawn,
                                  std::u16string_view text, double x, double y) {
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
        if (!surface.Scale().IsIdentity()) {
            const cairo_matrix_t toDevice = WorldToDevicePixels(surface.Scale());
            cairo_matrix_transform_point(&toDevice, &originX, &originY);
        }
        SnapToDevicePixel(GlyphSpaceToCairoDevice(), originX, originY);
        AppendLineGlyphs(drawn.scaledFont, originX, originY, text.substr(start, end - start),
                         glyphs);
        ++lineIndex;
        start = end + 1;
    }
    return glyphs;
}

// The device pixels that the glyphs may ink, on the surface; false when none.
bool InkBox(const Graphics& surface, cairo_scaled_font_t* font,
            const std::vector<cairo_glyph_t>& glyphs, int box[4]) {
    cairo_text_extents_t ink;
    cairo_scaled_font_glyph_extents(font, glyphs.data(), static_cast<int>(glyphs.size()), &ink);
    // The extents are measured from the first glyph's origin, in glyph space, which is cairo's
    // device space shifted by half a pixel; a pixel's margin covers rounding.
    constexpr double MARGIN = 1.0;
    const double x = glyphs.front().x + ink.x_bearing + 0.5;
    const double y = glyphs.front().y + ink.y_bearing + 0.5;
    const double left = std::floor(x - MARGIN);
    const double top = std::floor(y - MARGIN);
    const double right = std::ceil(x + ink.width + MARGIN);
    const double bottom = std::ceil(y + ink.height + MARGIN);
    if (!(left < right && top < bottom)) {
        return false;
    }
    box[0] = static_cast<int>(std::clamp(left, 0.0, static_cast<double>(surface.Width())));
    box[1] = static_cast<int>(std::clamp(top, 0.0, static_cast<double>(surface.Height())));
    box[2] =
        static_cast<int>(std::clamp(right, 0.0, static_cast<double>(surface.Width()))) - box[0];
    box[3] =
        static_cast<int>(std::clamp(bottom, 0.0, static_cast<double>(surface.Height()))) - box[1];
    return box[2] > 0 && box[3] > 0;
}

// The glyphs' coverage summed in an A8 mask over their ink, as pixman sums it before it blends a
// source through it; the box is empty when nothing of the text lies on the surface.
struct GlyphMask {
    int box[4] = {0, 0, 0, 0};
    int stride = 0;
    std::vector<unsigned char> data;
    // Each row's covered columns, in device pixels: what a fill through the mask inks.
    std::vector<InkRow> ink;

    bool Empty() const { return box[2] == 0; }
    CoverageMask View() const { return {data.data(), stride, {box[0], box[1], box[2], box[3]}}; }

    void NoteCoveredColumns() {
        ink.assign(static_cast<std::size_t>(box[3]), NO_INK);
        for (int row = 0; row < box[3]; ++row) {
            const unsigned char* const coverage =
                data.data() + static_cast<std::ptrdiff_t>(row) * stride;
            for (int i = 0; i < box[2]; ++i) {
                if (coverage[i] != 0) {
                    Widen(ink[static_cast<std::size_t>(row)], box[0] + i, box[0] + i + 1);
                }
            }
        }
    }
    void AddInkTo(cairo_surface_t* target) const {
        if (InkRow* const rows = InkRows(target)) {
            for (int row = 0; row < box[3]; ++row) {
                const InkRow covered = ink[static_cast<std::size_t>(row)];
                Widen(rows[box[1] + row], covered.left, covered.right);
            }
        }
    }
};

// Everything a mask depends on besides its text. The face is cached for the process and fixes the
// family, the style as it is drawn and the size, so its address stands for them; the snapped glyph
// origins follow from the layout point through the surface's transform, and the ink box is cut to
// its size. Apart from the text, so that looking a mask up copies no string.
struct MaskPlace {
    const SizedFace* face;
    double emPixels;
    float x, y;
    cairo_matrix_t userToDevice;
    int width, height;

    bool operator==(const MaskPlace& other) const {
        const cairo_matrix_t& m = userToDevice;
        const cairo_matrix_t& n = other.userToDevice;
        return face == other.face && emPixels == other.emPixels && x == other.x && y == other.y &&
               width == other.width && height == other.height && m.xx == n.xx && m.yx == n.yx &&
               m.xy == n.xy && m.yy == n.yy && m.x0 == n.x0 && m.y0 == n.y0;
    }
};

// A program redraws the same few strings every frame: their masks are kept, the most recent
// first, so that a frame pays for laying out and rasterising its text only when it changes.
// Masks larger than a big title are made for one call and not kept: the program's title takes
// under 16 KB at scale 1 and under 256 KB at the largest desktop scale, 4 (sixteen times the
// pixels).
constexpr std::size_t KEPT_MASKS = 4;
constexpr std::size_t KEPT_MASK_BYTES = std::size_t{1} << 20;

struct KeptMask {
    MaskPlace place;
    std::u16string text;
    std::shared_ptr<const GlyphMask> mask;
};

std::vector<KeptMask>& KeptMasks() {
    static std::vector<KeptMask> kept;
    return kept;
}

std::size_t masksMade = 0;

// Null when cairo cannot make the mask.
std::shared_ptr<const GlyphMask> MakeMask(const Graphics& surface, const Font& font,
                                          const SizedFace& drawn, std::u16string_view text,
                                          double x, double y) {
    cairo_scaled_font_t* const scaledFont = drawn.scaledFont;
    const std::vector<cairo_glyph_t> glyphs = LayOut(surface, font, drawn, text, x, y);
    ++masksMade;
    auto mask = std::make_shared<GlyphMask>();
    if (glyphs.empty() || !InkBox(surface, scaledFont, glyphs, mask->box)) {
        mask->box[2] = mask->box[3] = 0;
        return mask;
    }
    mask->stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, mask->box[2]);
    mask->data.assign(
        static_cast<std::size_t>(mask->stride) * static_cast<std::size_t>(mask->box[3]), 0);
    cairo_surface_t* const coverage = cairo_image_surface_create_for_data(
        mask->data.data(), CAIRO_FORMAT_A8, mask->box[2], mask->box[3], mask->stride);
    cairo_surface_set_device_offset(coverage, -mask->box[0], -mask->box[1]);
    cairo_t* const context = cairo_create(coverage);
    const cairo_matrix_t glyphSpace = GlyphSpaceToCairoDevice();
    cairo_set_matrix(context, &glyphSpace);
    cairo_set_operator(context, CAIRO_OPERATOR_ADD);
    cairo_set_scaled_font(context, scaledFont);
    cairo_show_glyphs(context, glyphs.data(), static_cast<int>(glyphs.size()));
    const bool made = cairo_status(context) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(context);
    cairo_surface_finish(coverage);
    cairo_surface_destroy(coverage);
    if (!made) {
        return nullptr;
    }
    mask->NoteCoveredColumns();
    return mask;
}

// The mask of `text` laid out from (x, y) on `surface`: a kept one, or a new one kept for the
// next frames when it is small enough. Null when it cannot be made.
std::shared_ptr<const GlyphMask> MaskFor(const Graphics& surface, const Font& font,
                                         const SizedFace& drawn, std::u16string_view text, float x,
                                         float y) {
    const MaskPlace place{&drawn,          font.EmPixels(), x, y, surface.UserToDevice(),
                          surface.Width(), surface.Height()};
    std::vector<KeptMask>& kept = KeptMasks();
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const KeptMask& k) {
        return k.place == place && k.text == text;
    });
    if (found != kept.end()) {
        std::rotate(kept.begin(), found, found + 1);
        return kept.front().mask;
    }
    std::shared_ptr<const GlyphMask> mask = MakeMask(surface, font, drawn, text, x, y);
    if (mask != nullptr && mask->data.size() <= KEPT_MASK_BYTES) {
        if (kept.size() == KEPT_MASKS) {
            kept.pop_back();
        }
        kept.insert(kept.begin(), KeptMask{place, std::u16string(text), mask});
    }
    return mask;
}

}  // namespace
}  // namespace gdiplus_engine

using namespace gdiplus_engine;

extern "C" std::size_t GdipEngineGlyphMasksMade() {
    return masksMade;
}

// A layout rectangle without width or height leaves the text unbounded; one with both clips it.
// The string format is not consulted: the engine only knows the generic default layout.
extern "C" GpStatus WINGDIPAPI GdipDrawString(GpGraphics* graphics, const WCHAR* string, INT length,
                                              const GpFont* font, const GpRectF* layoutRect,
                                              const GpStringFormat* stringFormat,
                                              const GpBrush* brush) {
    (void)stringFormat;
    return WhenStarted([&] {
        Graphics* const surface = GraphicsFromHandle(graphics);
        const Font* const textFont = FontFromHandle(font);
        const Brush* const fill = BrushFromHandle(brush);
        if (surface == nullptr || string == nullptr || textFont == nullptr ||
            layoutRect == nullptr || fill == nullptr || length < -1) {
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
        const std::u16string_view text(string, count);
        // Without the face at the device's size the text cannot be drawn there: nothing is drawn,
        // as for a font without glyphs.
        const SizedFace* const drawn = textFont->FaceAt(surface->Scale());
        if (drawn == nullptr) {
            return Ok;
        }
        const bool clipped = layoutRect->Width > 0.0f && layoutRect->Height > 0.0f;
        if (!clipped) {  // through the brush's own span code where it has one
            const std::shared_ptr<const GlyphMask> mask =
                MaskFor(*surface, *textFont, *drawn, text, layoutRect->X, layoutRect->Y);
            if (mask != nullptr && mask->Empty()) {
                return Ok;
            }
            cairo_surface_t* const target = surface->Target();
            if (mask != nullptr && fill->FillCovered(target, mask->View(), surface->Scale())) {
                mask->AddInkTo(target);
                return Ok;
            }
        }
        const std::vector<cairo_glyph_t> glyphs =
            LayOut(*surface, *textFont, *drawn, text, layoutRect->X, layoutRect->Y);
        if (glyphs.empty()) {
            return Ok;
        }
        cairo_t* const context = surface->Context();
        cairo_save(context);
        if (clipped) {
            cairo_rectangle(context, layoutRect->X, layoutRect->Y, layoutRect->Width,
                            layoutRect->Height);
            cairo_clip(context);
        }
        fill->ApplyAsSource(context);
        if (!surface->Scale().IsIdentity()) {  // the glyphs are in device pixels
            const cairo_matrix_t glyphSpace = GlyphSpaceToCairoDevice();
            cairo_set_matrix(context, &glyphSpace);
        }
        cairo_set_scaled_font(context, drawn->scaledFont);
        cairo_show_glyphs(context, glyphs.data(), static_cast<int>(glyphs.size()));
        cairo_restore(context);
        return Ok;
    });
}
