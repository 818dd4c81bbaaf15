// The geometry of a linear gradient built on a rectangle and an angle, apart from the brush so that
// it can be checked on its own.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "gdiplus/GdiPlusFlat.h"
#include "gdiplus/engine/Engine.h"

namespace gdiplus_engine {

// The gradient runs from `start` (parameter 0) to `end` (parameter 1) along its direction line;
// its colour is constant on the lines perpendicular to it.
struct GradientAxis {
    double startX, startY, endX, endY;
};

// GDI+'s gradient on a rectangle at `angleDegrees` (clockwise from the x axis): the start boundary
// passes through the rectangle's corner that lies furthest back along the direction, the end
// boundary through the corner furthest ahead, so the rectangle spans exactly one period. With
// `scalable` the angle is first stretched by the rectangle's proportions, tan(b) = (w / h) tan(a),
// so that the gradient keeps its shape when a square is scaled to the rectangle.
GradientAxis AngleGradientAxis(const GpRectF& rect, double angleDegrees, bool scalable);

// Where a world point lies on the axis: 0 at the start boundary, 1 at the end, unbounded beyond.
double GradientParameter(const GradientAxis& axis, double x, double y);

// The colour at parameter `t` in [0, 1], interpolated as GDI+ does it: linearly in premultiplied
// ARGB, returned unpremultiplied (0 for colour channels where alpha is 0).
ARGB InterpolateGradientColor(ARGB color1, ARGB color2, double t);

// A cairo pattern for the gradient, repeating beyond the rectangle. cairo interpolates between
// stops in unpremultiplied space, so the premultiplied interpolation is laid down as enough stops
// to stay within a fraction of a colour level of it.
cairo_pattern_t* CreateGradientPattern(const GradientAxis& axis, ARGB color1, ARGB color2);

// The gradient's premultiplied colour at device pixels. The parameter is 32.32 fixed point with
// one period per 2^32, so that tiling is the wrap of its low word; each channel is a linear
// function of it, as GDI+ blends premultiplied colours.
class GradientWalk {
  public:
    GradientWalk(const GradientAxis& axis, ARGB color1, ARGB color2, bool mirrored);

    // The parameter at the centre of device pixel (x, y), which is world point (x, y).
    std::uint64_t ParameterAt(int x, int y) const;
    // How far the parameter moves from one pixel to the next on the right.
    std::uint64_t Step() const { return step_; }
    bool Mirrored() const { return mirrored_; }

    // The 16-bit position within a period that picks the colour: the fraction's high half,
    // counted backwards in the mirrored periods.
    std::uint32_t PositionAt(std::uint64_t parameter) const {
        auto fraction = static_cast<std::uint32_t>(parameter);
        if (mirrored_ && (parameter >> 32 & 1) != 0) {
            fraction = ~fraction;
        }
        return fraction >> 16;
    }
    // Channel `c` (alpha, red, green, blue) at `position`: a level in [0, 255].
    std::uint32_t LevelAt(int c, std::uint32_t position) const {
        return static_cast<std::uint32_t>((base_[c] + slope_[c] * std::int64_t{position}) >> 32);
    }
    std::uint32_t ColorAt(std::uint64_t parameter) const {
        const std::uint32_t at = PositionAt(parameter);
        return LevelAt(0, at) << 24 | LevelAt(1, at) << 16 | LevelAt(2, at) << 8 | LevelAt(3, at);
    }
    // Channel `c`'s level at position 0, and its change per position, in 32.32 levels.
    std::int64_t Base(int c) const { return base_[c]; }
    std::int64_t Slope(int c) const { return slope_[c]; }

  private:
    GradientAxis axis_;
    bool mirrored_;
    std::int64_t base_[4];   // alpha, red, green, blue at parameter 0 plus a half, in 32.32 levels
    std::int64_t slope_[4];  // their change per 2^-16 of a period, in 16.16 levels
    std::uint64_t step_;
};

// Which loop blends: the widest the processor runs (AVX-512, sixteen pixels per step, where the
// build has it; else SSE2, four), or a named one; the plain one goes a pixel at a time. All of
// them write the same pixels.
enum class CoverageKernel { Widest, Avx512, Sse2, Plain };

// Whether this build has `kernel` and the processor and the system run it.
bool HasCoverageKernel(CoverageKernel kernel);

// The gradient drawn with SourceOver into the ARGB32 rows at `data`, `stride` bytes apart, each
// device pixel of `mask.box` weighed by its coverage in `mask`, rounded as pixman rounds a source
// through an A8 mask. Uncovered pixels are left as they are.
void BlendCoveredGradient(const GradientWalk& walk, const CoverageMask& mask, unsigned char* data,
                          int stride, CoverageKernel kernel = CoverageKernel::Widest);

}  // namespace gdiplus_engine
