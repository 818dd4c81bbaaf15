// The dialog's font and the base units that turn its template's dialog units into pixels, the way
// the Windows dialog manager derives them. The System font, which Windows keeps as a bitmap font
// of fixed metrics, has those metrics here too; any other face is measured: the average width of
// "A".."Z" and "a".."z" and the font's height (ascent plus descent), at whole-pixel metrics as
// GDI measures.
#pragma once

#include <cairo.h>

#include <string>

#include "platform/DeviceScale.h"

namespace platform {

struct DialogBaseUnits {
    int x;
    int y;
};

// Dialog units to pixels, rounded half away from zero as MulDiv does.
int HorizontalDialogUnitsToPixels(int units, DialogBaseUnits base);
int VerticalDialogUnitsToPixels(int units, DialogBaseUnits base);
// The base units from the summed advance of the 52 letters and the font's height.
DialogBaseUnits BaseUnitsFromMetrics(int advanceOfAlphabet, int height);
// The em height in pixels of a font of this point size at this resolution.
int PointsToPixels(int points, int dotsPerInch);
// Whether a template's face is the System font (named without regard to case).
bool IsSystemFace(const std::string& faceName);
// The System font's base units: 8 x 16 at 96 dpi, scaled to the resolution.
DialogBaseUnits SystemFontBaseUnits(int dotsPerInch);

class DialogFont {
  public:
    // The System font keeps its own metrics at any point size and draws its text in a bold
    // sans-serif face of its cell height. Any other face is looked up through fontconfig at the
    // point size, falling back to the default sans-serif face.
    DialogFont(const std::string& faceName, int pointSize, int dotsPerInch);
    ~DialogFont();
    DialogFont(const DialogFont&) = delete;
    DialogFont& operator=(const DialogFont&) = delete;

    DialogBaseUnits baseUnits() const { return baseUnits_; }
    int ascent() const { return ascent_; }
    int descent() const { return descent_; }
    // The family fontconfig chose for drawing; empty when no font could be loaded at all, the
    // metrics then being the built-in ones (which is how the tests tell a face was loaded).
    const std::string& family() const { return family_; }
    // Sets this font on a cairo context, with the metrics the base units were measured with, at
    // the size a window of this scale shows it in device pixels.
    void select(cairo_t* context, DeviceScale scale) const;

  private:
    void loadSystemFont(int dotsPerInch);
    void loadFace(const std::string& faceName, int pointSize, int dotsPerInch);
    bool load(const std::string& faceName, bool bold, double pixelSize);
    cairo_scaled_font_t* scaledAt(double pixelSize) const;

    cairo_font_face_t* face_ = nullptr;
    cairo_font_options_t* options_ = nullptr;
    double pixelSize_ = 11;
    bool bold_ = false;
    int ascent_ = 11;  // the fallback face's, when no font loads
    int descent_ = 2;
    std::string family_;
    DialogBaseUnits baseUnits_{6, 13};  // the classic 8-point values, when no font loads
};

}  // namespace platform
