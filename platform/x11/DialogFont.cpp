/*
 * Finds a font through fontconfig, measures it with cairo, and does the rounding that turns dialog
 * units and points into pixels. The constructor goes from pattern to cairo face to scaled font to
 * metrics, and stores face_ only when all of them succeeded. After a failure the default metrics
 * stay in place and select() uses cairo's own sans-serif face. Measuring and drawing share the
 * same size and options, so text agrees with the base units.
 */
#include "platform/x11/DialogFont.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdint>

namespace {

// The product is taken in 64 bits so that it cannot overflow. The denominator must be positive: 7
// * 6 / 4 is 10.5 and gives (42 + 2) / 4 = 11, while -7 gives -11.
int MulDiv(int number, int numerator, int denominator) {
    const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    const std::int64_t half = denominator / 2;
    const std::int64_t rounded =
        product >= 0 ? (product + half) / denominator : (product - half) / denominator;
    return static_cast<int>(rounded);
}

const char* const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// fontconfig's best match for the face, with sans-serif as the weaker family after it, so that a
// missing face (no system has "System") falls back to the default sans-serif one.
FcPattern* MatchFace(const std::string& faceName, int pixelSize) {
    // The caller owns the returned pattern and must destroy it; null means that nothing matched.
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) {
        return nullptr;
    }
    if (!faceName.empty()) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName.c_str()));
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, pixelSize);
    // Both substitutions have to come before the match: they apply the user's configuration and
    // fill in what the pattern leaves open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    return match;
}

}  // namespace

int HorizontalDialogUnitsToPixels(int units, DialogBaseUnits base) {
    return MulDiv(units, base.x, 4);
}

// With a base height of 13, 14 units are 182 / 8 = 22.75, so 23 pixels.
int VerticalDialogUnitsToPixels(int units, DialogBaseUnits base) {
    return MulDiv(units, base.y, 8);
}

// Averages over 52 letters, rounding up at the half: an advance of 338 gives 13, then 14 / 2 = 7.
DialogBaseUnits BaseUnitsFromMetrics(int advanceOfAlphabet, int height) {
    return DialogBaseUnits{(advanceOfAlphabet / 26 + 1) / 2, height};
}

// 8 points at 96 dots per inch are 10.67, so 11 pixels.
int PointsToPixels(int points, double dotsPerInch) {
    return static_cast<int>(std::lround(points * dotsPerInch / 72.0));
}

DialogFont::DialogFont(const std::string& faceName, int pixelSize) : pixelSize_(pixelSize) {
    options_ = cairo_font_options_create();
    // Whole-pixel advances and extents, as GDI's text metrics are.
    cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_ON);
    FcPattern* match = MatchFace(faceName, pixelSize);
    if (match == nullptr) {
        return;
    }
    FcChar8* family = nullptr;
    // The string belongs to the match, so it is copied before the match is destroyed.
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) {
        family_ = reinterpret_cast<const char*>(family);
    }
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
    // cairo reports failure through an error object, not null, hence the status checks.
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        family_.clear();
        return;
    }
    cairo_matrix_t size;
    cairo_matrix_init_scale(&size, pixelSize, pixelSize);
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &size, &identity, options_);
    if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(scaled);
        cairo_font_face_destroy(face);
        family_.clear();
        return;
    }
    cairo_font_extents_t fontExtents;
    cairo_scaled_font_extents(scaled, &fontExtents);
    cairo_text_extents_t alphabet;
    cairo_scaled_font_text_extents(scaled, ALPHABET, &alphabet);
    cairo_scaled_font_destroy(scaled);
    face_ = face;
    // Each part is rounded up by itself: 10.2 and 2.1 give 11 and 3, a height of 14.
    ascent_ = static_cast<int>(std::ceil(fontExtents.ascent));
    descent_ = static_cast<int>(std::ceil(fontExtents.descent));
    baseUnits_ =
        BaseUnitsFromMetrics(static_cast<int>(std::lround(alphabet.x_advance)), ascent_ + descent_);
}

DialogFont::~DialogFont() {
    if (face_ != nullptr) {
        cairo_font_face_destroy(face_);
    }
    cairo_font_options_destroy(options_);
}

void DialogFont::select(cairo_t* context) const {
    if (face_ != nullptr) {
        cairo_set_font_face(context, face_);
    } else {
        cairo_select_font_face(context, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
    }
    cairo_set_font_size(context, pixelSize_);
    cairo_set_font_options(context, options_);
}
