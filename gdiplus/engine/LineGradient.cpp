// Linear gradient brushes made from a rectangle and an angle.
#include "gdiplus/engine/LineGradient.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gdiplus/engine/Engine.h"

namespace gdiplus_engine {
namespace {

// Segments between stops: the premultiplied curve deviates from a straight unpremultiplied
// segment by well under one colour level at this count, whatever the two colours.
constexpr int GRADIENT_SEGMENTS = 32;

struct Channels {
    double a, r, g, b;
};

Channels Premultiplied(ARGB color) {
    const double a = static_cast<double>((color >> 24) & 0xFF) / 255.0;
    return {a, a * static_cast<double>((color >> 16) & 0xFF) / 255.0,
            a * static_cast<double>((color >> 8) & 0xFF) / 255.0,
            a * static_cast<double>(color & 0xFF) / 255.0};
}

// Unpremultiplied channels in [0, 1] at `t`.
Channels Interpolate(const Channels& from, const Channels& to, double t) {
    const double a = from.a + (to.a - from.a) * t;
    if (a <= 0.0) {
        return {0.0, 0.0, 0.0, 0.0};
    }
    auto channel = [&](double p, double q) { return std::clamp((p + (q - p) * t) / a, 0.0, 1.0); };
    return {a, channel(from.r, to.r), channel(from.g, to.g), channel(from.b, to.b)};
}

class LineGradient final : public GpLineGradient, public Brush {
  public:
    LineGradient(const GradientAxis& axis, ARGB color1, ARGB color2, cairo_extend_t extend)
        : pattern_(CreateGradientPattern(axis, color1, color2)) {
        cairo_pattern_set_extend(pattern_, extend);
    }
    ~LineGradient() override { cairo_pattern_destroy(pattern_); }
    LineGradient(const LineGradient&) = delete;
    LineGradient& operator=(const LineGradient&) = delete;

    bool IsValid() const { return cairo_pattern_status(pattern_) == CAIRO_STATUS_SUCCESS; }
    void ApplyAsSource(cairo_t* context) const override { cairo_set_source(context, pattern_); }

  private:
    cairo_pattern_t* pattern_;
};

}  // namespace

GradientAxis AngleGradientAxis(const GpRectF& rect, double angleDegrees, bool scalable) {
    const double radians = std::fmod(angleDegrees, 360.0) * std::numbers::pi / 180.0;
    double dx = std::cos(radians);
    double dy = std::sin(radians);
    if (scalable) {
        // tan(b) = (w / h) tan(a), with the quadrant of a kept.
        dx *= rect.Height;
        dy *= rect.Width;
    }
    const double length = std::hypot(dx, dy);
    dx /= length;
    dy /= length;
    const double x0 = rect.X;
    const double y0 = rect.Y;
    const double x1 = static_cast<double>(rect.X) + rect.Width;
    const double y1 = static_cast<double>(rect.Y) + rect.Height;
    const double corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    double lowest = INFINITY;
    double highest = -INFINITY;
    const double* start = corners[0];
    for (const auto& corner : corners) {
        const double along = corner[0] * dx + corner[1] * dy;
        if (along < lowest) {
            lowest = along;
            start = corner;
        }
        highest = std::max(highest, along);
    }
    const double span = highest - lowest;
    return {start[0], start[1], start[0] + dx * span, start[1] + dy * span};
}

double GradientParameter(const GradientAxis& axis, double x, double y) {
    const double dx = axis.endX - axis.startX;
    const double dy = axis.endY - axis.startY;
    return ((x - axis.startX) * dx + (y - axis.startY) * dy) / (dx * dx + dy * dy);
}

ARGB InterpolateGradientColor(ARGB color1, ARGB color2, double t) {
    const Channels c = Interpolate(Premultiplied(color1), Premultiplied(color2), t);
    auto level = [](double v) { return static_cast<ARGB>(std::lround(v * 255.0)); };
    return level(c.a) << 24 | level(c.r) << 16 | level(c.g) << 8 | level(c.b);
}

cairo_pattern_t* CreateGradientPattern(const GradientAxis& axis, ARGB color1, ARGB color2) {
    cairo_pattern_t* const pattern =
        cairo_pattern_create_linear(axis.startX, axis.startY, axis.endX, axis.endY);
    const Channels from = Premultiplied(color1);
    const Channels to = Premultiplied(color2);
    for (int i = 0; i <= GRADIENT_SEGMENTS; ++i) {
        const double t = static_cast<double>(i) / GRADIENT_SEGMENTS;
        const Channels c = Interpolate(from, to, t);
        cairo_pattern_add_color_stop_rgba(pattern, t, c.r, c.g, c.b, c.a);
    }
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    return pattern;
}

}  // namespace gdiplus_engine

using namespace gdiplus_engine;

// A rectangle without area has no direction to follow: GDI+ answers OutOfMemory. A negative
// width or height is accepted, as GDI+ does.
extern "C" GpStatus WINGDIPAPI GdipCreateLineBrushFromRectWithAngleI(
    const GpRect* rect, ARGB color1, ARGB color2, REAL angle, BOOL isAngleScalable,
    GpWrapMode wrapMode, GpLineGradient** lineGradient) {
    if (!IsStarted()) {
        return GdiplusNotInitialized;
    }
    if (lineGradient == nullptr) {
        return InvalidParameter;
    }
    *lineGradient = nullptr;
    // A gradient never clamps in GDI+; the flipping modes mirror every other period.
    if (rect == nullptr || wrapMode < WrapModeTile || wrapMode >= WrapModeClamp ||
        !std::isfinite(angle)) {
        return InvalidParameter;
    }
    if (rect->Width == 0 || rect->Height == 0) {
        return OutOfMemory;
    }
    const GpRectF area{static_cast<REAL>(rect->X), static_cast<REAL>(rect->Y),
                       static_cast<REAL>(rect->Width), static_cast<REAL>(rect->Height)};
    auto* const brush =
        new LineGradient(AngleGradientAxis(area, angle, isAngleScalable != FALSE), color1, color2,
                         wrapMode == WrapModeTile ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_REFLECT);
    if (!brush->IsValid()) {
        delete brush;
        return OutOfMemory;
    }
    GpLineGradient* const handle = brush;
    RegisterBrush(handle, ObjectKind::LineGradientBrush, brush);
    *lineGradient = handle;
    return Ok;
}
