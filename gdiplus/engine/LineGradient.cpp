// Linear gradient brushes made from a rectangle and an angle.
#include "gdiplus/engine/LineGradient.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// 2^32 as a double: the gradient's parameter and its colour levels are 32.32 fixed point.
constexpr double FIXED_ONE = 4294967296.0;

// Each channel of a premultiplied pixel times `weight` / 255, rounded as pixman rounds,
// (t + (t >> 8)) >> 8 with t = c * weight + 128, two channels per step.
std::uint32_t Weighed(std::uint32_t pixel, std::uint32_t weight) {
    auto pair = [weight](std::uint32_t channels) {
        const std::uint32_t t = channels * weight + 0x00800080u;
        return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    };
    return pair(pixel & 0x00FF00FFu) | pair((pixel >> 8) & 0x00FF00FFu) << 8;
}

// SourceOver of a premultiplied source whose channels do not exceed its alpha: no channel of the
// sum can pass 255, so pixman's saturation never acts.
std::uint32_t Over(std::uint32_t source, std::uint32_t destination) {
    return source + Weighed(destination, 255 - (source >> 24));
}

// How many of the next `count` coverage bytes are zero, eight at a time while a word is empty.
int ZeroRun(const unsigned char* coverage, int count) {
    int run = 0;
    for (std::uint64_t word = 0; run + 8 <= count; run += 8) {
        std::memcpy(&word, coverage + run, sizeof word);
        if (word != 0) {
            break;
        }
    }
    while (run < count && coverage[run] == 0) {
        ++run;
    }
    return run;
}

// The gradient's premultiplied colour at device pixels. The parameter is 32.32 fixed point with
// one period per 2^32, so that tiling is the wrap of its low word; each channel is a linear
// function of it, as GDI+ blends premultiplied colours.
class GradientWalk {
  public:
    GradientWalk(const GradientAxis& axis, ARGB color1, ARGB color2, bool mirrored)
        : axis_(axis), mirrored_(mirrored) {
        const Channels from = Premultiplied(color1);
        const Channels to = Premultiplied(color2);
        const double starts[4] = {from.a, from.r, from.g, from.b};
        const double ends[4] = {to.a, to.r, to.g, to.b};
        for (int c = 0; c < 4; ++c) {
            base_[c] = std::llround((starts[c] * 255.0 + 0.5) * FIXED_ONE);  // rounded levels
            slope_[c] = std::llround((ends[c] - starts[c]) * 255.0 * 65536.0);
        }
        const double dx = axis.endX - axis.startX;
        const double dy = axis.endY - axis.startY;
        step_ = ToFixed(dx / (dx * dx + dy * dy));
    }

    // The parameter at the centre of device pixel (x, y), which is world point (x, y).
    std::uint64_t ParameterAt(int x, int y) const {
        const double t = GradientParameter(axis_, x, y);
        return ToFixed(t - 2.0 * std::floor(t / 2.0));  // two periods: mirroring alternates
    }
    // How far the parameter moves from one pixel to the next on the right.
    std::uint64_t Step() const { return step_; }

    std::uint32_t ColorAt(std::uint64_t parameter) const {
        auto fraction = static_cast<std::uint32_t>(parameter);
        if (mirrored_ && (parameter >> 32 & 1) != 0) {
            fraction = ~fraction;
        }
        // Both ends of each channel are levels in [0, 255], and so is every value between.
        const std::int64_t at = fraction >> 16;
        auto level = [this, at](int c) {
            return static_cast<std::uint32_t>((base_[c] + slope_[c] * at) >> 32);
        };
        return level(0) << 24 | level(1) << 16 | level(2) << 8 | level(3);
    }

  private:
    // Modulo 2^64, so that steps and parameters wrap together.
    static std::uint64_t ToFixed(double value) {
        return static_cast<std::uint64_t>(std::llround(value * FIXED_ONE));
    }

    GradientAxis axis_;
    bool mirrored_;
    std::int64_t base_[4];   // alpha, red, green, blue at parameter 0 plus a half, in 32.32 levels
    std::int64_t slope_[4];  // their change per 2^-16 of a period, in 16.16 levels
    std::uint64_t step_;
};

class LineGradient final : public GpLineGradient, public Brush {
  public:
    LineGradient(const GradientAxis& axis, ARGB color1, ARGB color2, cairo_extend_t extend)
        : pattern_(CreateGradientPattern(axis, color1, color2)),
          walk_(axis, color1, color2, extend == CAIRO_EXTEND_REFLECT) {
        cairo_pattern_set_extend(pattern_, extend);
    }
    ~LineGradient() override { cairo_pattern_destroy(pattern_); }
    LineGradient(const LineGradient&) = delete;
    LineGradient& operator=(const LineGradient&) = delete;

    bool IsValid() const { return cairo_pattern_status(pattern_) == CAIRO_STATUS_SUCCESS; }
    void ApplyAsSource(cairo_t* context) const override { cairo_set_source(context, pattern_); }

    // Only covered pixels are coloured: the title's glyphs cover a small part of their box.
    bool FillCovered(cairo_surface_t* target, const CoverageMask& mask) const override {
        cairo_surface_flush(target);
        unsigned char* const data = cairo_image_surface_get_data(target);
        const int stride = cairo_image_surface_get_stride(target);
        const std::uint64_t step = walk_.Step();
        const auto [x, y, width, height] = mask.box;
        for (int row = 0; row < height; ++row) {
            const unsigned char* const coverage =
                mask.data + static_cast<std::ptrdiff_t>(row) * mask.stride;
            auto* const out = reinterpret_cast<std::uint32_t*>(
                                  data + static_cast<std::ptrdiff_t>(y + row) * stride) +
                              x;
            const std::uint64_t start = walk_.ParameterAt(x, y + row);
            for (int i = 0; i < width; ++i) {
                if (coverage[i] == 0) {
                    i += ZeroRun(coverage + i, width - i);
                    if (i == width) {
                        break;
                    }
                }
                const std::uint32_t m = coverage[i];
                const std::uint32_t color =
                    walk_.ColorAt(start + static_cast<std::uint64_t>(i) * step);
                out[i] = Over(m == 255 ? color : Weighed(color, m), out[i]);
            }
        }
        cairo_surface_mark_dirty_rectangle(target, x, y, width, height);
        return true;
    }

  private:
    cairo_pattern_t* pattern_;
    GradientWalk walk_;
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
