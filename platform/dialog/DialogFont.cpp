#include "platform/dialog/DialogFont.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdint>

#include "platform/dialog/Latin1AndAscii.h"

namespace platform {

namespace {

int MulDiv(int number, int numerator, int denominator) {
    const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    const std::int64_t half = denominator / 2;
    const std::int64_t rounded =
        product >= 0 ? (product + half) / denominator : (product - half) / denominator;
    return static_cast<int>(rounded);
}

const char* const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Windows' System font at 96 dpi: its average character width and its cell height.
constexpr DialogBaseUnits SYSTEM_FONT_BASE_UNITS{8, 16};
// A size large enough that the whole-pixel rounding of a face's extents does not matter.
constexpr double MEASURING_SIZE = 1000.0;

// fontconfig's best match for the face, with sans-serif as the weaker family after it, so that a
// missing face falls back to the default sans-serif one.
FcPattern* MatchFace(const std::string& faceName, bool bold, double pixelSize) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) {
        return nullptr;
    }
    if (!faceName.empty()) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName.c_str()));
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, pixelSize);
    if (bold) {
        FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
    }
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

int VerticalDialogUnitsToPixels(int units, DialogBaseUnits base) {
    return MulDiv(units, base.y, 8);
}

DialogBaseUnits BaseUnitsFromMetrics(int advanceOfAlphabet, int height) {
    return DialogBaseUnits{(advanceOfAlphabet / 26 + 1) / 2, height};
}

int PointsToPixels(int points, int dotsPerInch) {
    return MulDiv(points, dotsPerInch, 72);
}

bool IsSystemFace(const std::string& faceName) {
    return EqualsAsciiIgnoringCase(faceName, "System");
}

DialogBaseUnits SystemFontBaseUnits(int dotsPerInch) {
    return DialogBaseUnits{MulDiv(SYSTEM_FONT_BASE_UNITS.x, dotsPerInch, LOGICAL_DOTS_PER_INCH),
                           MulDiv(SYSTEM_FONT_BASE_UNITS.y, dotsPerInch, LOGICAL_DOTS_PER_INCH)};
}

DialogFont::DialogFont(const std::string& faceName, int pointSize, int dotsPerInch) {
    options_ = cairo_font_options_create();
    // Whole-pixel advances and extents, as GDI's text metrics are.
    cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_ON);
    if (IsSystemFace(faceName)) {
        loadSystemFont(dotsPerInch);
    } else {
        loadFace(faceName, pointSize, dotsPerInch);
    }
}

DialogFont::~DialogFont() {
    if (face_ != nullptr) {
        cairo_font_face_destroy(face_);
    }
    cairo_font_options_destroy(options_);
}

// Windows lays dialogs in the System font out by the font's fixed metrics, whatever font draws
// the text here; the captions get a bold sans-serif face scaled so that its cell (ascent plus
// descent) is the System font's.
void DialogFont::loadSystemFont(int dotsPerInch) {
    baseUnits_ = SystemFontBaseUnits(dotsPerInch);
    bold_ = true;
    const int cell = baseUnits_.y;
    pixelSize_ = cell;
    cairo_scaled_font_t* measuring = load("", true, cell) ? scaledAt(MEASURING_SIZE) : nullptr;
    if (measuring == nullptr) {
        return;
    }
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(measuring, &extents);
    cairo_scaled_font_destroy(measuring);
    const double height = extents.ascent + extents.descent;
    if (!(height > 0)) {
        return;
    }
    pixelSize_ = cell * MEASURING_SIZE / height;
    ascent_ = static_cast<int>(std::lround(cell * extents.ascent / height));
    descent_ = cell - ascent_;
}

void DialogFont::loadFace(const std::string& faceName, int pointSize, int dotsPerInch) {
    pixelSize_ = PointsToPixels(pointSize, dotsPerInch);
    cairo_scaled_font_t* scaled =
        load(faceName, false, pixelSize_) ? scaledAt(pixelSize_) : nullptr;
    if (scaled == nullptr) {
        return;
    }
    cairo_font_extents_t fontExtents;
    cairo_scaled_font_extents(scaled, &fontExtents);
    cairo_text_extents_t alphabet;
    cairo_scaled_font_text_extents(scaled, ALPHABET, &alphabet);
    cairo_scaled_font_destroy(scaled);
    ascent_ = static_cast<int>(std::ceil(fontExtents.ascent));
    descent_ = static_cast<int>(std::ceil(fontExtents.descent));
    baseUnits_ =
        BaseUnitsFromMetrics(static_cast<int>(std::lround(alphabet.x_advance)), ascent_ + descent_);
}

// Loads the face fontconfig matches for drawing at this size; false when none loads.
bool DialogFont::load(const std::string& faceName, bool bold, double pixelSize) {
    FcPattern* match = MatchFace(faceName, bold, pixelSize);
    if (match == nullptr) {
        return false;
    }
    std::string family;
    FcChar8* matchedFamily = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch) {
        family = reinterpret_cast<const char*>(matchedFamily);
    }
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        return false;
    }
    face_ = face;
    family_ = family;
    return true;
}

// The loaded face at a size, or null.
cairo_scaled_font_t* DialogFont::scaledAt(double pixelSize) const {
    cairo_matrix_t size;
    cairo_matrix_init_scale(&size, pixelSize, pixelSize);
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(face_, &size, &identity, options_);
    if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(scaled);
        return nullptr;
    }
    return scaled;
}

void DialogFont::select(cairo_t* context, DeviceScale scale) const {
    if (face_ != nullptr) {
        cairo_set_font_face(context, face_);
    } else {
        cairo_select_font_face(context, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                               bold_ ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    }
    cairo_set_font_size(context, pixelSize_ * scale.Factor());
    cairo_set_font_options(context, options_);
}

}  // namespace platform
