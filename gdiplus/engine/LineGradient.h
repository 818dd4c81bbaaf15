// The geometry of a linear gradient built on a rectangle and an angle, apart from the brush so that
// it can be checked on its own.
#pragma once

#include <cairo.h>

#include "gdiplus/GdiPlusFlat.h"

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

}  // namespace gdiplus_engine
