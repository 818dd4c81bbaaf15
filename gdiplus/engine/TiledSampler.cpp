#include "gdiplus/engine/TiledSampler.h"

#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "gdiplus/engine/SolidBlend.h"

namespace gdiplus_engine {
namespace {

constexpr double FIXED_ONE = 4294967296.0;  // 2^32: coordinates are 32.32 fixed point
constexpr int WEIGHT_BITS = 7;              // the bilinear filter's precision, as pixman's
constexpr std::int64_t WEIGHT_ONE = std::int64_t{1} << WEIGHT_BITS;
// Beyond this many texels a double no longer holds a coordinate to the fixed point's precision.
constexpr double MAX_COORDINATE = 1e9;

// A coordinate along one axis of the tile, kept in [0, period) as 32.32 fixed point.
struct Axis {
    std::int64_t period;
    std::int64_t position;
    std::int64_t step;  // per pixel to the right, reduced into [0, period)

    void Advance() {
        position += step;
        if (position >= period) {
            position -= period;
        }
    }
    int Texel() const { return static_cast<int>(position >> 32); }
    // The fraction's top bits: the weight of the next texel.
    std::int64_t Weight() const { return (position >> (32 - WEIGHT_BITS)) & (WEIGHT_ONE - 1); }
};

// `value` modulo `size`, in [0, size) as 32.32 fixed point.
std::int64_t Wrapped(double value, int size) {
    double reduced = std::fmod(value, static_cast<double>(size));
    if (reduced < 0.0) {
        reduced += size;
    }
    const auto fixed = static_cast<std::int64_t>(std::floor(reduced * FIXED_ONE));
    const std::int64_t period = static_cast<std::int64_t>(size) << 32;
    return fixed >= period ? fixed - period : fixed;
}

// The four texels around a sample and its two weights, each in [0, WEIGHT_ONE).
struct Taps {
    std::uint32_t tl, tr, bl, br;
    int weightX, weightY;
};

class TapWalker {
  public:
    TapWalker(const TexelTile& tile, Axis across, Axis down)
        : pixels_(tile.pixels),
          width_(tile.width),
          height_(tile.height),
          stride_(tile.stride),
          across_(across),
          down_(down) {}

    Taps Next() {
        const int x0 = across_.Texel();
        const int x1 = x0 + 1 == width_ ? 0 : x0 + 1;
        const int y0 = down_.Texel();
        const int y1 = y0 + 1 == height_ ? 0 : y0 + 1;
        const std::uint32_t* const row0 = pixels_ + y0 * stride_;
        const std::uint32_t* const row1 = pixels_ + y1 * stride_;
        const Taps taps = {row0[x0],
                           row0[x1],
                           row1[x0],
                           row1[x1],
                           static_cast<int>(across_.Weight()),
                           static_cast<int>(down_.Weight())};
        across_.Advance();
        down_.Advance();
        return taps;
    }

  private:
    const std::uint32_t* pixels_;
    int width_;
    int height_;
    std::ptrdiff_t stride_;
    Axis across_;
    Axis down_;
};

// SourceOver of one sampled texel; the common opaque and empty cases cost a compare.
void Put(std::uint32_t* out, std::uint32_t texel) {
    if (texel >= 0xFF000000u) {
        *out = texel;
    } else if (texel != 0) {
        BlendSolidSpan(out, 1, texel);
    }
}

#ifdef __SSE2__
// One texel's four channels, bilinearly weighed, as four 32-bit lanes scaled by WEIGHT_ONE^2.
__m128i WeighedTaps(const Taps& t) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i top =
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(t.tl)),
                                             _mm_cvtsi32_si128(static_cast<int>(t.tr))),
                          zero);
    const __m128i bottom =
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(t.bl)),
                                             _mm_cvtsi32_si128(static_cast<int>(t.br))),
                          zero);
    // Down first, as top * 128 + (bottom - top) * weight: at most 255 * 128, inside a signed
    // 16-bit lane. Then across, in 32 bits.
    const __m128i down = _mm_set1_epi16(static_cast<short>(t.weightY));
    const __m128i mixed = _mm_add_epi16(_mm_slli_epi16(top, WEIGHT_BITS),
                                        _mm_mullo_epi16(_mm_sub_epi16(bottom, top), down));
    const __m128i pairs = _mm_unpacklo_epi16(mixed, _mm_srli_si128(mixed, 8));
    const __m128i weights =
        _mm_set1_epi32(t.weightX << 16 | static_cast<int>(WEIGHT_ONE - t.weightX));
    return _mm_madd_epi16(pairs, weights);
}

void FillRow(const TexelTile& tile, Axis across, Axis down, std::uint32_t* out, int count) {
    TapWalker walker(tile, across, down);
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 1 < count; i += 2) {
        const __m128i first = _mm_srli_epi32(WeighedTaps(walker.Next()), 2 * WEIGHT_BITS);
        const __m128i second = _mm_srli_epi32(WeighedTaps(walker.Next()), 2 * WEIGHT_BITS);
        const __m128i both = _mm_packus_epi16(_mm_packs_epi32(first, second), zero);
        Put(out + i, static_cast<std::uint32_t>(_mm_cvtsi128_si32(both)));
        Put(out + i + 1, static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(both, 4))));
    }
    if (i < count) {
        const __m128i last = _mm_srli_epi32(WeighedTaps(walker.Next()), 2 * WEIGHT_BITS);
        Put(out + i, static_cast<std::uint32_t>(
                         _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(last, zero), zero))));
    }
}
#else
void FillRow(const TexelTile& tile, Axis across, Axis down, std::uint32_t* out, int count) {
    TapWalker walker(tile, across, down);
    const std::uint32_t one = static_cast<std::uint32_t>(WEIGHT_ONE);
    for (int i = 0; i < count; ++i) {
        const Taps t = walker.Next();
        const auto wx = static_cast<std::uint32_t>(t.weightX);
        const auto wy = static_cast<std::uint32_t>(t.weightY);
        std::uint32_t texel = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const auto channel = [shift](std::uint32_t p) { return p >> shift & 0xFFu; };
            const std::uint32_t left = channel(t.tl) * (one - wy) + channel(t.bl) * wy;
            const std::uint32_t right = channel(t.tr) * (one - wy) + channel(t.br) * wy;
            texel |= ((left * (one - wx) + right * wx) >> (2 * WEIGHT_BITS)) << shift;
        }
        Put(out + i, texel);
    }
}
#endif

}  // namespace

bool FillTiledBilinear(const TexelTile& tile, const cairo_matrix_t& m, std::uint32_t* target,
                       std::ptrdiff_t stride, const PixelBox& box) {
    const double corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& corner : corners) {
        const double x = box.x + corner[0] * box.width;
        const double y = box.y + corner[1] * box.height;
        const double u = m.xx * x + m.xy * y + m.x0;
        const double v = m.yx * x + m.yy * y + m.y0;
        if (!(std::abs(u) < MAX_COORDINATE && std::abs(v) < MAX_COORDINATE)) {
            return false;
        }
    }
    const Axis stepAcross = {static_cast<std::int64_t>(tile.width) << 32, 0,
                             Wrapped(m.xx, tile.width)};
    const Axis stepDown = {static_cast<std::int64_t>(tile.height) << 32, 0,
                           Wrapped(m.yx, tile.height)};
    for (int row = 0; row < box.height; ++row) {
        const double x = box.x;
        const double y = box.y + row;
        Axis across = stepAcross;
        across.position = Wrapped(m.xx * x + m.xy * y + m.x0, tile.width);
        Axis down = stepDown;
        down.position = Wrapped(m.yx * x + m.yy * y + m.y0, tile.height);
        FillRow(tile, across, down, target + (box.y + row) * stride + box.x, box.width);
    }
    return true;
}

}  // namespace gdiplus_engine
