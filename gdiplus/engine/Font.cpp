// Fonts: a family's face of one style at one size, loaded with FreeType and drawn by cairo.
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "gdiplus/engine/Engine.h"
#include "gdiplus/engine/Fonts.h"

namespace gdiplus_engine {
namespace {

// GDI+ converts physical units to pixels at the display's resolution; ours is always 96 dpi.
constexpr double PIXELS_PER_INCH = 96.0;

// Bit flags, so that bold and oblique can be combined; the resulting int, from 0 to 3, is part of
// the key under which LoadFace files a face.
enum Synthesis : int { SYNTHESIZE_NONE = 0, SYNTHESIZE_BOLD = 1, SYNTHESIZE_OBLIQUE = 2 };

// An entry whose `face` is null records a load that failed. Once filled in, the FreeType and cairo
// faces are kept together, because the cairo face draws through the FreeType one.
struct LoadedFace {
    FT_Face face = nullptr;
    cairo_font_face_t* cairoFace = nullptr;
    FamilyMetrics metrics{};
};

// Everything here lives until the process ends (the cache is reachable from a static pointer),
// so handles may come and go every frame while the faces and their glyph caches stay warm.
struct FaceCache {
    FT_Library library = nullptr;
    bool libraryFailed = false;
    // (file, face index, synthesis) -> face; one FreeType face each, since cairo shares its state
    // (the synthesis flags among it) between users of the same FT_Face.
    std::map<std::tuple<std::string, int, int>, std::unique_ptr<LoadedFace>> faces;
    // (family, style) -> face, for the configuration that was current when they were matched.
    FcConfig* config = nullptr;
    std::map<std::pair<std::string, int>, LoadedFace*> styles;
    // (face, em size in pixels) -> face at that size.
    std::map<std::pair<const LoadedFace*, double>, std::unique_ptr<SizedFace>> sizes;
    // The last face found, for its (family, style, em size): a program asks for the same font in
    // every frame, and then walks neither map.
    struct {
        std::string family;
        int style = 0;
        double emPixels = 0.0;
        const SizedFace* face = nullptr;
    } last;
};

FaceCache& Cache() {
    static FaceCache* const cache = new FaceCache;
    return *cache;
}

// All values stay in font design units. FreeType gives the descender as negative below the
// baseline, so it is negated: -400 becomes a descent of 400.
FamilyMetrics ReadMetrics(FT_Face face) {
    FamilyMetrics metrics{static_cast<double>(face->units_per_EM),
                          static_cast<double>(face->ascender),
                          static_cast<double>(-face->descender), static_cast<double>(face->height)};
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType marks a missing OS/2 table with version 0xFFFF. A table whose two Windows values
    // are both zero would give a cell of no height, so the ascender and descender stand in that
    // case as well.
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        metrics.cellAscent = os2->usWinAscent;
        metrics.cellDescent = os2->usWinDescent;
    }
    // Comes after the OS/2 step so that the sum uses the final cell values.
    if (metrics.lineSpacing <= 0.0) {
        metrics.lineSpacing = metrics.cellAscent + metrics.cellDescent;
    }
    // A face that isn't scalable may report no units per em; the fallback keeps the em height
    // positive.
    if (metrics.emHeight <= 0.0) {
        metrics.emHeight = 2048.0;
    }
    return metrics;
}

LoadedFace* LoadFace(const std::string& file, int index, int synthesis) {
    FaceCache& cache = Cache();
    // The slot has three states: empty when this key was never tried, holding a null `face` when
    // loading failed, and holding a usable face otherwise. A failed file is therefore not opened
    // again.
    auto& slot = cache.faces[{file, index, synthesis}];
    if (slot) {
        return slot->face != nullptr ? slot.get() : nullptr;
    }
    slot = std::make_unique<LoadedFace>();  // remembered even when loading fails
    if (cache.library == nullptr && !cache.libraryFailed) {
        cache.libraryFailed = FT_Init_FreeType(&cache.library) != 0;
    }
    FT_Face face = nullptr;
    if (cache.library == nullptr || FT_New_Face(cache.library, file.c_str(), index, &face) != 0) {
        return nullptr;
    }
    // cairo does not take ownership of the FT_Face, which has to outlive the cairo face. That is
    // why the failure path below releases the cairo face first.
    cairo_font_face_t* const cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    if (cairo_font_face_status(cairoFace) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(cairoFace);
        FT_Done_Face(face);
        return nullptr;
    }
    unsigned int flags = 0;
    if ((synthesis & SYNTHESIZE_BOLD) != 0) {
        flags |= CAIRO_FT_SYNTHESIZE_BOLD;
    }
    if ((synthesis & SYNTHESIZE_OBLIQUE) != 0) {
        flags |= CAIRO_FT_SYNTHESIZE_OBLIQUE;
    }
    cairo_ft_font_face_set_synthesize(cairoFace, flags);
    // Set only after every step that can fail, since a non-null `face` is what later calls take as
    // success.
    slot->face = face;
    slot->cairoFace = cairoFace;
    slot->metrics = ReadMetrics(face);
    return slot.get();
}

// A font can list several family names, so each is compared, ignoring case, until fontconfig has
// no value at the next index.
bool HasFamily(FcPattern* font, const std::string& family) {
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) {
            return true;
        }
    }
    return false;
}

// Fontconfig offers its nearest font even when the family is not installed, so the match counts
// only if it carries the requested family name. Otherwise the result is null.
LoadedFace* MatchFace(const std::string& family, int style) {
    FcConfig* const config = FcConfigGetCurrent();
    FcPattern* const pattern = FcPatternCreate();
    if (pattern == nullptr) {
        return nullptr;
    }
    const bool bold = (style & FontStyleBold) != 0;
    const bool italic = (style & FontStyleItalic) != 0;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Both substitutions have to be applied to the pattern before FcFontMatch, the configuration's
    // rules first and then the defaults for what is still unset.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* const match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) {
        return nullptr;
    }
    LoadedFace* face = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
    if (HasFamily(match, family) && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(match, FC_SLANT, 0, &slant);
        // Synthesis fills only what the matched file lacks: bold asked of a regular file is
        // emboldened, while a demibold file is used as it is. An italic or oblique file already
        // slants, so only a roman one is slanted.
        const int synthesis = (bold && weight < FC_WEIGHT_DEMIBOLD ? SYNTHESIZE_BOLD : 0) |
                              (italic && slant == FC_SLANT_ROMAN ? SYNTHESIZE_OBLIQUE : 0);
        // `file` points into `match`, so the face is loaded before the match is destroyed.
        face = LoadFace(reinterpret_cast<const char*>(file), index, synthesis);
    }
    FcPatternDestroy(match);
    return face;
}

cairo_scaled_font_t* CreateScaledFont(cairo_font_face_t* face, double emPixels) {
    cairo_matrix_t fontMatrix;
    // With an identity device matrix, the font matrix alone sets the size: one em is `emPixels`
    // device pixels.
    cairo_matrix_init_scale(&fontMatrix, emPixels, emPixels);
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* const options = cairo_font_options_create();
    // GDI+'s default text rendering under Wine: greyscale antialiasing of hinted glyphs placed on
    // whole pixels with whole-pixel advances.
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_scaled_font_t* const scaled =
        cairo_scaled_font_create(face, &fontMatrix, &identity, options);
    cairo_font_options_destroy(options);
    // cairo reports failure through an object in an error state, not a null pointer, so the status
    // has to be asked.
    if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(scaled);
        return nullptr;
    }
    return scaled;
}

// At 96 dpi, 12 points give 12 * 96 / 72 = 16 pixels, and 300 document units give 96. An empty
// result makes GdipCreateFont answer InvalidParameter.
std::optional<double> EmSizeInPixels(REAL emSize, GpUnit unit) {
    const double size = emSize;
    switch (unit) {
        case UnitWorld:  // the engine's world unit is the pixel (no page transform)
        case UnitPixel:
            return size;
        case UnitPoint:
            return size * PIXELS_PER_INCH / 72.0;
        case UnitInch:
            return size * PIXELS_PER_INCH;
        case UnitDocument:
            return size * PIXELS_PER_INCH / 300.0;
        case UnitMillimeter:
            return size * PIXELS_PER_INCH / 25.4;
        case UnitDisplay:  // a device-dependent unit has no meaning for a font's em
        default:
            return std::nullopt;
    }
}

}  // namespace

namespace {

// The face of a request other than the last: matched, loaded and sized on the first request of
// its kind. Out of line, so that the frames' own path, which asks for the last face again, stays
// a few lines of code among the other functions that every frame runs.
[[gnu::noinline]] const SizedFace* FindOtherSizedFace(FaceCache& cache, const std::string& family,
                                                      int faceStyle, double emPixels) {
    auto& last = cache.last;
    const auto [styleSlot, styleIsNew] = cache.styles.try_emplace({family, faceStyle}, nullptr);
    if (styleIsNew) {
        styleSlot->second = MatchFace(family, faceStyle);
    }
    const LoadedFace* const face = styleSlot->second;
    if (face == nullptr) {
        return nullptr;
    }
    auto& sized = cache.sizes[{face, emPixels}];
    if (!sized) {
        cairo_scaled_font_t* const scaled = CreateScaledFont(face->cairoFace, emPixels);
        if (scaled == nullptr) {
            cache.sizes.erase({face, emPixels});
            return nullptr;
        }
        sized = std::make_unique<SizedFace>(SizedFace{scaled, face->metrics});
    }
    last = {family, faceStyle, emPixels, sized.get()};
    return sized.get();
}

}  // namespace

const SizedFace* FindSizedFace(const std::string& family, int style, double emPixels) {
    FaceCache& cache = Cache();
    FcConfig* const config = FcConfigGetCurrent();
    if (cache.config != config) {
        cache.styles.clear();
        cache.last.face = nullptr;
        cache.config = config;
    }
    const int faceStyle = style & FontStyleBoldItalic;
    const auto& last = cache.last;
    if (last.face != nullptr && last.style == faceStyle && last.emPixels == emPixels &&
        last.family == family) {
        return last.face;
    }
    return FindOtherSizedFace(cache, family, faceStyle, emPixels);
}

// A 16 pixel font at a factor of 2 is looked up at 32 pixels, through the same cache that
// GdipCreateFont uses.
const SizedFace* Font::FaceAt(const DeviceScale& scale) const {
    if (scale.IsIdentity()) {
        return face_;
    }
    return FindSizedFace(family_, style_, emPixels_ * scale.Factor());
}

const Font* FontFromHandle(const GpFont* handle) {
    return IsLiveObject(handle, ObjectKind::Font) ? static_cast<const Font*>(handle) : nullptr;
}

}  // namespace gdiplus_engine

using namespace gdiplus_engine;

extern "C" GpStatus WINGDIPAPI GdipCreateFont(const GpFontFamily* fontFamily, REAL emSize,
                                              INT style, GpUnit unit, GpFont** font) {
    return WhenStarted([&] {
        if (font == nullptr) {
            return InvalidParameter;
        }
        *font = nullptr;
        const FontFamily* const family = FontFamilyFromHandle(fontFamily);
        if (family == nullptr || !std::isfinite(emSize) || emSize <= 0.0f) {
            return InvalidParameter;
        }
        const std::optional<double> emPixels = EmSizeInPixels(emSize, unit);
        if (!emPixels) {
            return InvalidParameter;
        }
        const SizedFace* const face = FindSizedFace(family->Name(), style, *emPixels);
        if (face == nullptr) {
            return FontStyleNotFound;
        }
        GpFont* const handle = new Font(face, *emPixels, family->Name(), style);
        RegisterObject(handle, ObjectKind::Font);
        *font = handle;
        return Ok;
    });
}

extern "C" GpStatus WINGDIPAPI GdipDeleteFont(GpFont* font) {
    return DeleteLiveObject(font, FontFromHandle);
}
