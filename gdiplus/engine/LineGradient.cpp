// Linear gradient brushes made from a rectangle and an angle.
#include "gdiplus/engine/LineGradient.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gdiplus/engine/Engine.h"
#include "gdiplus/engine/SolidBlend.h"

#ifdef QUORVANTIDE_AVX512_COVERAGE_KERNEL
#include "gdiplus/engine/LineGradientAvx512.h"
#include "gdiplus/engine/ProcessorFeatures.h"
#endif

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

// Modulo 2^64, so that steps and parameters wrap together.
std::uint64_t ToFixed(double value) {
    return static_cast<std::uint64_t>(std::llround(value * FIXED_ONE));
}

// SourceOver of a premultiplied source whose channels do not exceed its alpha: no channel of the
// sum can pass 255, so pixman's saturation never acts.
std::uint32_t Over(std::uint32_t source, std::uint32_t destination) {
    return source + ScalePixel(destination, 255 - (source >> 24));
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

// The cairo pattern is made when cairo first draws with the brush: the title's fill needs none.
class LineGradient final : public GpLineGradient, public Brush {
  public:
    LineGradient(const GradientAxis& axis, ARGB color1, ARGB color2, cairo_extend_t extend)
        : axis_(axis),
          color1_(color1),
          color2_(color2),
          extend_(extend),
          walk_(axis, color1, color2, extend == CAIRO_EXTEND_REFLECT) {}
    ~LineGradient() override {
        if (pattern_ != nullptr) {
            cairo_pattern_destroy(pattern_);
        }
    }
    LineGradient(const LineGradient&) = delete;
    LineGradient& operator=(const LineGradient&) = delete;

    // Out of memory, cairo gives a pattern in an error state, with which drawing does nothing.
    void ApplyAsSource(cairo_t* context) const override {
        if (pattern_ == nullptr) {
            pattern_ = CreateGradientPattern(axis_, color1_, color2_);
            cairo_pattern_set_extend(pattern_, extend_);
        }
        cairo_set_source(context, pattern_);
    }

    // Only covered pixels are coloured: the title's glyphs cover a small part of their box. On a
    // scaled surface the walk goes along the axis as it lies on the device pixels, which keeps
    // every point's parameter and steps it per device pixel.
    bool FillCovered(cairo_surface_t* target, const CoverageMask& mask,
                     const DeviceScale& scale) const override {
        cairo_surface_flush(target);
        if (scale.IsIdentity()) {
            BlendCoveredGradient(walk_, mask, cairo_image_surface_get_data(target),
                                 cairo_image_surface_get_stride(target));
        } else {
            const GradientWalk deviceWalk(DeviceAxis(scale), color1_, color2_,
                                          extend_ == CAIRO_EXTEND_REFLECT);
            BlendCoveredGradient(deviceWalk, mask, cairo_image_surface_get_data(target),
                                 cairo_image_surface_get_stride(target));
        }
        const auto [x, y, width, height] = mask.box;
        cairo_surface_mark_dirty_rectangle(target, x, y, width, height);
        return true;
    }

  private:
    GradientAxis DeviceAxis(const DeviceScale& scale) const {
        const cairo_matrix_t toDevice = WorldToDevicePixels(scale);
        GradientAxis axis = axis_;
        cairo_matrix_transform_point(&toDevice, &axis.startX, &axis.startY);
        cairo_matrix_transform_point(&toDevice, &axis.endX, &axis.endY);
        return axis;
    }

    GradientAxis axis_;
    ARGB color1_;
    ARGB color2_;
    cairo_extend_t extend_;
    mutable cairo_pattern_t* pattern_ = nullptr;
    GradientWalk walk_;
};

// Pixels [from, width) of one row, one at a time; `start` is the parameter at pixel 0.
void BlendRowPlain(const GradientWalk& walk, const unsigned char* coverage, std::uint32_t* out,
                   int from, int width, std::uint64_t start) {
    const std::uint64_t step = walk.Step();
    for (int i = from; i < width; ++i) {
        if (coverage[i] == 0) {
            i += ZeroRun(coverage + i, width - i);
            if (i == width) {
                break;
            }
        }
        const std::uint32_t m = coverage[i];
        const std::uint32_t color = walk.ColorAt(start + static_cast<std::uint64_t>(i) * step);
        out[i] = Over(m == 255 ? color : ScalePixel(color, m), out[i]);
    }
}

#if defined(__SSE2__)
// The channels' fixed-point lines as doubles scaled by 2^-32, so that a level is the integer part
// of base + slope * position. That is exact: base + slope * position is a whole number of 2^-32
// levels between 0 and 256, which a double holds in full, and so is each term.
struct WideGradient {
    explicit WideGradient(const GradientWalk& walk)
        : mirrorBit(_mm_set1_epi32(walk.Mirrored() ? 1 : 0)) {
        constexpr double SCALE = 1.0 / FIXED_ONE;
        for (int c = 0; c < 4; ++c) {
            base[c] = _mm_set1_pd(static_cast<double>(walk.Base(c)) * SCALE);
            slope[c] = _mm_set1_pd(static_cast<double>(walk.Slope(c)) * SCALE);
        }
    }

    // The levels of channel `c` at four positions.
    __m128i Levels(int c, __m128d positions01, __m128d positions23) const {
        const __m128i low =
            _mm_cvttpd_epi32(_mm_add_pd(base[c], _mm_mul_pd(slope[c], positions01)));
        const __m128i high =
            _mm_cvttpd_epi32(_mm_add_pd(base[c], _mm_mul_pd(slope[c], positions23)));
        return _mm_unpacklo_epi64(low, high);
    }

    // The colours of four pixels from their parameters, two in each register.
    __m128i Colors(__m128i parameters01, __m128i parameters23) const {
        const __m128i words01 = _mm_shuffle_epi32(parameters01, _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i words23 = _mm_shuffle_epi32(parameters23, _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i fractions = _mm_unpacklo_epi64(words01, words23);
        const __m128i periods = _mm_unpackhi_epi64(words01, words23);
        // In a mirrored period the fraction counts backwards: its high half is flipped.
        const __m128i flip = _mm_sub_epi32(_mm_setzero_si128(), _mm_and_si128(periods, mirrorBit));
        const __m128i positions =
            _mm_xor_si128(_mm_srli_epi32(fractions, 16), _mm_srli_epi32(flip, 16));
        const __m128d positions01 = _mm_cvtepi32_pd(positions);
        const __m128d positions23 = _mm_cvtepi32_pd(_mm_unpackhi_epi64(positions, positions));
        return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(Levels(0, positions01, positions23), 24),
                                         _mm_slli_epi32(Levels(1, positions01, positions23), 16)),
                            _mm_or_si128(_mm_slli_epi32(Levels(2, positions01, positions23), 8),
                                         Levels(3, positions01, positions23)));
    }

    __m128d base[4];
    __m128d slope[4];
    __m128i mirrorBit;  // 1 when mirrored periods alternate
};

// Four weights (one per 32-bit lane, at most 255) as 16-bit factors for every channel of pixels
// 0 and 1 (`low`) and 2 and 3 (`high`).
void SpreadWeights(__m128i weights, __m128i& low, __m128i& high) {
    const __m128i pairs = _mm_or_si128(weights, _mm_slli_epi32(weights, 16));
    low = _mm_unpacklo_epi32(pairs, pairs);
    high = _mm_unpackhi_epi32(pairs, pairs);
}

// ScalePixel for four pixels, each with its own weight.
__m128i Weighed4(__m128i pixels, __m128i weights) {
    __m128i low;
    __m128i high;
    SpreadWeights(weights, low, high);
    const __m128i zero = _mm_setzero_si128();
    return _mm_packus_epi16(ScaleChannels(_mm_unpacklo_epi8(pixels, zero), low),
                            ScaleChannels(_mm_unpackhi_epi8(pixels, zero), high));
}

// Four pixels at a time while any of the four is covered; the rest of the row one at a time. A
// pixel without coverage keeps its value, as Over of a cleared source leaves it.
void BlendRowSse2(const GradientWalk& walk, const WideGradient& wide, const unsigned char* coverage,
                  std::uint32_t* out, int width, std::uint64_t start) {
    const std::uint64_t step = walk.Step();
    const __m128i twoSteps = _mm_set1_epi64x(static_cast<long long>(2 * step));
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    while (i + 4 <= width) {
        std::uint32_t weights = 0;
        std::memcpy(&weights, coverage + i, sizeof weights);
        if (weights == 0) {
            i += ZeroRun(coverage + i, width - i);
            continue;
        }
        const std::uint64_t parameter = start + static_cast<std::uint64_t>(i) * step;
        const __m128i parameters01 = _mm_set_epi64x(static_cast<long long>(parameter + step),
                                                    static_cast<long long>(parameter));
        const __m128i colors = wide.Colors(parameters01, _mm_add_epi64(parameters01, twoSteps));
        __m128i source = colors;
        if (weights != 0xFFFFFFFFu) {
            const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(weights));
            source = Weighed4(colors, _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
        }
        const __m128i inverseAlpha =
            _mm_xor_si128(_mm_srli_epi32(source, 24), _mm_set1_epi32(0xFF));
        auto* const pixels = reinterpret_cast<__m128i*>(out + i);
        const __m128i destination = _mm_loadu_si128(pixels);
        _mm_storeu_si128(pixels, _mm_add_epi32(source, Weighed4(destination, inverseAlpha)));
        i += 4;
    }
    BlendRowPlain(walk, coverage, out, i, width, start);
}
#endif

}  // namespace

GradientWalk::GradientWalk(const GradientAxis& axis, ARGB color1, ARGB color2, bool mirrored)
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

std::uint64_t GradientWalk::ParameterAt(int x, int y) const {
    const double t = GradientParameter(axis_, x, y);
    return ToFixed(t - 2.0 * std::floor(t / 2.0));  // two periods: mirroring alternates
}

bool HasCoverageKernel(CoverageKernel kernel) {
    switch (kernel) {
        case CoverageKernel::Avx512:
#ifdef QUORVANTIDE_AVX512_COVERAGE_KERNEL
            return RunsAvx512();
#else
            return false;
#endif
        case CoverageKernel::Sse2:
#if defined(__SSE2__)
            return true;
#else
            return false;
#endif
        case CoverageKernel::Widest:
        case CoverageKernel::Plain:
            break;
    }
    return true;
}

void BlendCoveredGradient(const GradientWalk& walk, const CoverageMask& mask, unsigned char* data,
                          int stride, CoverageKernel kernel) {
    // Named one by one: the lambdas below capture them, which structured bindings allow only
    // from C++20 compilers that clang 14 predates.
    const int x = mask.box[0];
    const int y = mask.box[1];
    const int width = mask.box[2];
    const int height = mask.box[3];
    if (kernel == CoverageKernel::Widest) {
        kernel = HasCoverageKernel(CoverageKernel::Avx512) ? CoverageKernel::Avx512
                 : HasCoverageKernel(CoverageKernel::Sse2) ? CoverageKernel::Sse2
                                                           : CoverageKernel::Plain;
    }
    const auto rowAt = [&](int row) {
        return reinterpret_cast<std::uint32_t*>(data +
                                                static_cast<std::ptrdiff_t>(y + row) * stride) +
               x;
    };
    const auto coverageAt = [&](int row) {
        return mask.data + static_cast<std::ptrdiff_t>(row) * mask.stride;
    };
#ifdef QUORVANTIDE_AVX512_COVERAGE_KERNEL
    if (kernel == CoverageKernel::Avx512) {
        GradientLevels levels{{}, {}, walk.Step(), walk.Mirrored()};
        for (int c = 0; c < 4; ++c) {
            levels.base[c] = walk.Base(c);
            levels.slope[c] = walk.Slope(c);
        }
        for (int row = 0; row < height; ++row) {
            BlendCoveredRowAvx512(levels, coverageAt(row), rowAt(row), width,
                                  walk.ParameterAt(x, y + row));
        }
        return;
    }
#endif
#if defined(__SSE2__)
    if (kernel == CoverageKernel::Sse2) {
        const WideGradient wide(walk);
        for (int row = 0; row < height; ++row) {
            BlendRowSse2(walk, wide, coverageAt(row), rowAt(row), width,
                         walk.ParameterAt(x, y + row));
        }
        return;
    }
#endif
    for (int row = 0; row < height; ++row) {
        BlendRowPlain(walk, coverageAt(row), rowAt(row), 0, width, walk.ParameterAt(x, y + row));
    }
}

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
    return WhenStarted([&] {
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
        auto* const brush = new LineGradient(
            AngleGradientAxis(area, angle, isAngleScalable != FALSE), color1, color2,
            wrapMode == WrapModeTile ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_REFLECT);
        GpLineGradient* const handle = brush;
        RegisterBrush(handle, ObjectKind::LineGradientBrush, brush);
        *lineGradient = handle;
        return Ok;
    });
}
