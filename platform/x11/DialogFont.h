// The dialog's font and the base units that turn its template's dialog units into pixels, the way
// the Windows dialog manager derives them: the average width of "A".."Z" and "a".."z" and the
// font's height (ascent plus descent), at whole-pixel metrics as GDI measures.
#pragma once

#include <cairo.h>

#include <string>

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
int PointsToPixels(int points, double dotsPerInch);

class DialogFont {
  public:
    // The face is looked up through fontconfig, falling back to the default sans-serif face.
    DialogFont(const std::string& faceName, int pixelSize);
    ~DialogFont();
    DialogFont(const DialogFont&) = delete;
    DialogFont& operator=(const DialogFont&) = delete;

    DialogBaseUnits baseUnits() const { return baseUnits_; }
    int ascent() const { return ascent_; }
    int descent() const { return descent_; }
    // The family fontconfig chose; empty when no font could be loaded at all.
    const std::string& family() const { return family_; }
    // Sets this font on a cairo context, with the metrics the base units were measured with.
    void select(cairo_t* context) const;

  private:
    cairo_font_face_t* face_ = nullptr;
    cairo_font_options_t* options_ = nullptr;
    int pixelSize_;
    int ascent_ = 11;  // the fallback face's, when no font loads
    int descent_ = 2;
    std::string family_;
    DialogBaseUnits baseUnits_{6, 13};  // the classic 8-point values, when no font loads
};
