// Font families, fonts and the process-wide cache of faces behind them.
//
// A family or font handle is a small registered object; what is costly to make (the fontconfig
// resolution, the FreeType face, the cairo face at a size and its glyphs) is cached for the whole
// process, keyed by what identifies it, so that creating and deleting a family and a font in every
// frame costs a look-up. Cached resources are not live objects of the flat API: they stay
// reachable until the process ends.
#pragma once

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <optional>
#include <string>

#include "gdiplus/GdiPlusFlat.h"
#include "platform/DeviceScale.h"

namespace gdiplus_engine {

// A family's metrics in font design units, as GDI+'s FontFamily reports them.
struct FamilyMetrics {
    double emHeight;     // units per em
    double cellAscent;   // top of the cell above the baseline (the Windows ascent)
    double cellDescent;  // bottom of the cell below the baseline (the Windows descent)
    double lineSpacing;  // baseline to baseline (ascender - descender + line gap)
};

// The family that `config` binds to `name` (UTF-8): the name itself or a metric-compatible family
// that the configuration substitutes for it with a strong binding (Arial -> Liberation Sans on
// Debian). A generic fallback (the weakly bound families that come from "sans-serif" and the like)
// never counts: then there is no family and the answer is empty.
std::optional<std::string> ResolveFamilyName(FcConfig* config, const std::string& name);

class FontFamily final : public GpFontFamily {
  public:
    explicit FontFamily(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }

  private:
    std::string name_;  // the installed family, as fontconfig names it
};

// A face of a family at one pixel size, as cairo draws it. Owned by the cache.
struct SizedFace {
    cairo_scaled_font_t* scaledFont;  // in pixels, with hinted metrics
    FamilyMetrics metrics;
};

class Font final : public GpFont {
  public:
    // `family` and `style` as the font was asked for: FaceAt finds the face at other sizes by them.
    Font(const SizedFace* face, double emPixels, std::string family, int style)
        : face_(face), emPixels_(emPixels), family_(std::move(family)), style_(style) {}
    const SizedFace& Face() const { return *face_; }
    double EmPixels() const { return emPixels_; }
    // The face that draws this font on a surface of `scale` device pixels to each logical one:
    // its own at scale 1, else the family's at the em size in device pixels, so that glyphs are
    // rasterised and hinted at the size they are shown. Null when that face cannot be made.
    const SizedFace* FaceAt(const DeviceScale& scale) const;

  private:
    const SizedFace* face_;
    double emPixels_;
    std::string family_;
    int style_;
};

// The face of `family` closest to `style` (FontStyle bits) at `emPixels`, bold or oblique
// synthesised where the family lacks them; null when the family has no face at all.
const SizedFace* FindSizedFace(const std::string& family, int style, double emPixels);

const FontFamily* FontFamilyFromHandle(const GpFontFamily* handle);
const Font* FontFromHandle(const GpFont* handle);

}  // namespace gdiplus_engine
