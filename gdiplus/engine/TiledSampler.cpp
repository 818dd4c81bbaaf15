#include "gdiplus/engine/TiledSampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "gdiplus/engine/Prefetch.h"
#include "gdiplus/engine/ProcessorFeatures.h"
#include "gdiplus/engine/SolidBlend.h"
#include "gdiplus/engine/TexelFootprint.h"
#ifdef QUORVANTIDE_AVX2_KERNEL
#include "gdiplus/engine/TiledSamplerAvx2.h"
#endif
#ifdef QUORVANTIDE_AVX512_KERNEL
#include "gdiplus/engine/TiledSamplerAvx512.h"
#endif

namespace gdiplus_engine {
namespace {

constexpr double FIXED_ONE = 4294967296.0;  // 2^32: coordinates are 32.32 fixed point
constexpr int WEIGHT_BITS = 7;              // the bilinear filter's precision, as pixman's
constexpr std::int64_t WEIGHT_ONE = std::int64_t{1} << WEIGHT_BITS;
// Beyond this many texels a double no longer holds a coordinate to the fixed point's precision.
constexpr double MAX_COORDINATE = 1e9;

// A coordinate along one axis of the tile, in 32.32 fixed point. Between samples it may leave
// [0, period) by one step; Wrap brings it back. The step is the shortest one that lands on the
// same place modulo the period, so that runs that never wrap are long whichever way it goes.
struct Axis {
    std::int64_t period;
    std::int64_t position;
    std::int64_t step;

    void Wrap() {
        if (position >= period) {
            position -= period;
        } else if (position < 0) {
            position += period;
        }
    }
    int Texel() const { return static_cast<int>(position >> 32); }
    // The fraction's top bits: the weight of the next texel.
    int Weight() const {
        return static_cast<int>((position >> (32 - WEIGHT_BITS)) & (WEIGHT_ONE - 1));
    }
    // How many samples from the present one on (it wrapped) have a next texel without wrapping
    // and need no wrap themselves.
    std::int64_t SafeRun() const {
        const std::int64_t end = period - (std::int64_t{1} << 32);  // the last texel's start
        if (position >= end) {
            return 0;
        }
        if (step == 0) {
            return INT64_MAX;
        }
        return step > 0 ? (end - 1 - position) / step + 1 : position / -step + 1;
    }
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

// An axis of `size` texels with the step `delta` per pixel and no position yet.
Axis StepAlong(double delta, int size) {
    const std::int64_t period = static_cast<std::int64_t>(size) << 32;
    const std::int64_t step = Wrapped(delta, size);
    return {period, 0, step > period / 2 ? step - period : step};
}

// Where the four texels around a sample lie, and its two weights, each in [0, WEIGHT_ONE).
// Texel x1 follows x0, or is column 0 where the tile wraps.
struct Taps {
    const std::uint32_t* top;
    const std::uint32_t* bottom;
    int x0, x1;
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
          down_(down) {
        safeRun_ = std::min(across_.SafeRun(), down_.SafeRun());
    }

    // Inside a safe run the four texels are neighbours in the tile and nothing wraps.
    [[gnu::always_inline]] Taps Next() {
        if (safeRun_ == 0) [[unlikely]] {
            return NextAtEdge();
        }
        --safeRun_;
        const std::uint32_t* const top = pixels_ + down_.Texel() * stride_;
        const int x0 = across_.Texel();
        const Taps taps = {top, top + stride_, x0, x0 + 1, across_.Weight(), down_.Weight()};
        across_.position += across_.step;
        down_.position += down_.step;
        return taps;
    }

    // How many samples from here on form a run that wraps nowhere.
    std::int64_t SafeRun() const { return safeRun_; }

#ifdef QUORVANTIDE_AVX2_KERNEL
    // Draws the next `count` samples, all inside the safe run, with the AVX2 kernel.
    void FillSafeRunAvx2(std::uint32_t* out, int count, bool replace) {
        gdiplus_engine::FillSafeRunAvx2(pixels_, stride_, across_.position, across_.step,
                                        down_.position, down_.step, out, count, replace);
        Skip(count);
    }
#endif
#ifdef QUORVANTIDE_AVX512_KERNEL
    // The same with the AVX-512 kernel.
    void FillSafeRunAvx512(std::uint32_t* out, int count, bool replace) {
        gdiplus_engine::FillSafeRunAvx512(pixels_, stride_, across_.position, across_.step,
                                          down_.position, down_.step, out, count, replace);
        Skip(count);
    }
#endif

  private:
    [[maybe_unused]] void Skip(int count) {
        across_.position += count * across_.step;
        down_.position += count * down_.step;
        safeRun_ -= count;
    }

    [[gnu::always_inline]] Taps NextAtEdge() {
        across_.Wrap();
        down_.Wrap();
        const int x0 = across_.Texel();
        const int y0 = down_.Texel();
        const std::uint32_t* const top = pixels_ + y0 * stride_;
        const Taps taps = {top,
                           y0 + 1 == height_ ? pixels_ : top + stride_,
                           x0,
                           x0 + 1 == width_ ? 0 : x0 + 1,
                           across_.Weight(),
                           down_.Weight()};
        across_.position += across_.step;
        down_.position += down_.step;
        across_.Wrap();
        down_.Wrap();
        safeRun_ = std::min(across_.SafeRun(), down_.SafeRun());
        return taps;
    }

    const std::uint32_t* pixels_;
    int width_;
    int height_;
    std::ptrdiff_t stride_;
    Axis across_;
    Axis down_;
    std::int64_t safeRun_;
};

// A sampled texel stored as it is onto a cleared target, or drawn over the target.
void WriteTexel(bool replace, std::uint32_t* out, std::uint32_t texel) {
    if (replace) {
        *out = texel;
    } else {
        BlendSampledTexel(out, texel);
    }
}

#ifdef __SSE2__
// Texels x0 and x1 of a row, x0 in the low word: one load unless the pair straddles the wrap.
__m128i TexelPair(const std::uint32_t* row, int x0, int x1) {
    if (x1 == x0 + 1) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x0));
    }
    return _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(row[x0])),
                              _mm_cvtsi32_si128(static_cast<int>(row[x1])));
}

// Down first, as top * 128 + (bottom - top) * weight: at most 255 * 128, inside a signed 16-bit
// lane. Lanes 0-3 hold the left texel's channels, 4-7 the right one's.
__m128i BlendDown(__m128i top, __m128i bottom, __m128i weight) {
    return _mm_add_epi16(_mm_slli_epi16(top, WEIGHT_BITS),
                         _mm_mullo_epi16(_mm_sub_epi16(bottom, top), weight));
}

// The across weights of one sample as the 16-bit pair (WEIGHT_ONE - w, w) that madd takes.
std::uint32_t AcrossWeights(int weightX) {
    return static_cast<std::uint32_t>(weightX) << 16 |
           static_cast<std::uint32_t>(WEIGHT_ONE - weightX);
}

// One sample's four texels as they are loaded: the top pair and the bottom pair, left texel in
// the low word of each.
struct LoadedTaps {
    __m128i top;
    __m128i bottom;
    int weightX;
    int weightY;
};

// Loaded straight away, so that few registers are held across the next sample's walk.
[[gnu::always_inline]] inline LoadedTaps Load(TapWalker& walker) {
    const Taps t = walker.Next();
    return {TexelPair(t.top, t.x0, t.x1), TexelPair(t.bottom, t.x0, t.x1), t.weightX, t.weightY};
}

// The next two samples, bilinearly weighed and scaled back: eight 16-bit lanes, the first
// sample's channels in 0-3.
[[gnu::always_inline]] inline __m128i NextTwo(TapWalker& walker) {
    const LoadedTaps a = Load(walker);
    const LoadedTaps b = Load(walker);
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_unpacklo_epi64(a.top, b.top);
    const __m128i bottom = _mm_unpacklo_epi64(a.bottom, b.bottom);
    const __m128i down = _mm_cvtsi32_si128(a.weightY | b.weightY << 16);
    const __m128i downs = _mm_unpacklo_epi16(down, down);
    const __m128i mixedA = BlendDown(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero),
                                     _mm_shuffle_epi32(downs, 0x00));
    const __m128i mixedB = BlendDown(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero),
                                     _mm_shuffle_epi32(downs, 0x55));
    // Then across, in 32 bits: left and right channels side by side, times their weights.
    const __m128i left = _mm_unpacklo_epi64(mixedA, mixedB);
    const __m128i right = _mm_unpackhi_epi64(mixedA, mixedB);
    const __m128i across = _mm_cvtsi64_si128(static_cast<long long>(
        static_cast<std::uint64_t>(AcrossWeights(b.weightX)) << 32 | AcrossWeights(a.weightX)));
    const __m128i first = _mm_srli_epi32(
        _mm_madd_epi16(_mm_unpacklo_epi16(left, right), _mm_shuffle_epi32(across, 0x00)),
        2 * WEIGHT_BITS);
    const __m128i second = _mm_srli_epi32(
        _mm_madd_epi16(_mm_unpackhi_epi16(left, right), _mm_shuffle_epi32(across, 0x55)),
        2 * WEIGHT_BITS);
    return _mm_packs_epi32(first, second);
}

// Where a safe run this long lies ahead, a wide kernel draws it whole, its last step masked;
// a shorter one, as at a wrap, goes through SSE2 four samples at a time.
constexpr std::int64_t MIN_WIDE_RUN = 8;

// Draws what it can of the samples from `out` on with a kernel wider than SSE2: how many it drew
// (none where fewer than MIN_WIDE_RUN lie ahead in the safe run).
int FillWide(TapWalker& walker, VectorKernel kernel, std::uint32_t* out, int count, bool replace) {
    const std::int64_t run = std::min<std::int64_t>(walker.SafeRun(), count);
    if (run < MIN_WIDE_RUN) {
        return 0;
    }
    const auto drawn = static_cast<int>(run);
#ifdef QUORVANTIDE_AVX512_KERNEL
    if (kernel == VectorKernel::Avx512) {
        walker.FillSafeRunAvx512(out, drawn, replace);
        return drawn;
    }
#endif
#ifdef QUORVANTIDE_AVX2_KERNEL
    if (kernel != VectorKernel::Sse2) {
        walker.FillSafeRunAvx2(out, drawn, replace);
        return drawn;
    }
#endif
    (void)walker, (void)kernel, (void)out, (void)replace;
    return 0;
}

void FillRow(const TexelTile& tile, Axis across, Axis down, std::uint32_t* out, int count,
             VectorKernel kernel, bool replace) {
    TapWalker walker(tile, across, down);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    while (i < count) {
        if (kernel != VectorKernel::Sse2) {
            const int drawn = FillWide(walker, kernel, out + i, count - i, replace);
            if (drawn > 0) {
                i += drawn;
                continue;
            }
        }
        if (count - i < 4) {
            break;
        }
        const __m128i firstTwo = NextTwo(walker);
        __m128i four = _mm_packus_epi16(firstTwo, NextTwo(walker));
        // Four opaque texels, the picture's usual case, are stored as they are.
        if (replace ||
            _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(four, opaque), opaque)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), four);
        } else {
            for (int k = 0; k < 4; ++k) {
                WriteTexel(replace, out + i + k,
                           static_cast<std::uint32_t>(_mm_cvtsi128_si32(four)));
                four = _mm_srli_si128(four, 4);
            }
        }
        i += 4;
    }
    if (i < count) {
        const __m128i firstTwo = NextTwo(walker);
        __m128i rest = _mm_packus_epi16(firstTwo, count - i > 2 ? NextTwo(walker) : firstTwo);
        for (; i < count; ++i) {
            WriteTexel(replace, out + i, static_cast<std::uint32_t>(_mm_cvtsi128_si32(rest)));
            rest = _mm_srli_si128(rest, 4);
        }
    }
}
#else
void FillRow(const TexelTile& tile, Axis across, Axis down, std::uint32_t* out, int count,
             VectorKernel kernel, bool replace) {
    (void)kernel;
    TapWalker walker(tile, across, down);
    const std::uint32_t one = static_cast<std::uint32_t>(WEIGHT_ONE);
    for (int i = 0; i < count; ++i) {
        const Taps t = walker.Next();
        const auto wx = static_cast<std::uint32_t>(t.weightX);
        const auto wy = static_cast<std::uint32_t>(t.weightY);
        const std::uint32_t tl = t.top[t.x0], tr = t.top[t.x1];
        const std::uint32_t bl = t.bottom[t.x0], br = t.bottom[t.x1];
        std::uint32_t texel = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const auto channel = [shift](std::uint32_t p) { return p >> shift & 0xFFu; };
            const std::uint32_t left = channel(tl) * (one - wy) + channel(bl) * wy;
            const std::uint32_t right = channel(tr) * (one - wy) + channel(br) * wy;
            texel |= ((left * (one - wx) + right * wx) >> (2 * WEIGHT_BITS)) << shift;
        }
        WriteTexel(replace, out + i, texel);
    }
}
#endif

}  // namespace

namespace {

// After a pause, such as the 20 ms the program sleeps between frames, the texels a frame reads
// are gone from the caches. The walk itself crosses texture rows at nearly every step and asks
// memory for too few lines at a time to keep it busy; fetched ahead texture row by texture row,
// in the order they lie in memory, the same lines arrive in about half the time. Done for a
// band of rows at a time, so that they are still in the nearer caches when the walk needs them,
// and only for walks that read most texels of their footprint: a step of up to 2.5 texels a
// pixel reads two of every 2.5 (the program's smallest scale, 0.5, steps 2), while one that
// leaps through the tile reads a fraction of it.
// A turned band's footprint spans the texture rows of its whole diagonal, which the next band's
// spans again: 64 rows visit those rows half as often as 32, and their lines, some 128 KiB at the
// smallest scale, still wait in the second-level cache.
constexpr int FETCH_AHEAD_ROWS = 64;
constexpr double MAX_FETCH_AHEAD_STEP = 2.5;

bool ReadsMostTexels(const cairo_matrix_t& m) {
    return std::max({std::abs(m.xx), std::abs(m.yx), std::abs(m.xy), std::abs(m.yy)}) <=
           MAX_FETCH_AHEAD_STEP;
}

// The lines of a band's footprint, asked for a share at a time while the band before it is
// drawn, so that their wait overlaps the walk's arithmetic: asked for all at once, thousands of
// them, they stall the processor until its miss buffers drain.
class BandFetch {
  public:
    BandFetch(const TexelTile& tile, const cairo_matrix_t& m) : tile_(tile), m_(m) {}

    // The lines of `band` from now on, in `shares` calls to Share.
    void Start(const PixelBox& band, int shares) {
        footprint_.emplace(m_, band.x, band.y, band.width, band.height, tile_.width, tile_.height);
        next_ = 0;
        perShare_ = (footprint_->Rows() + shares - 1) / shares;
    }
    void Share() { Until(std::min(next_ + perShare_, Rows())); }
    void Rest() { Until(Rows()); }

  private:
    std::int64_t Rows() const { return footprint_ ? footprint_->Rows() : 0; }

    void Until(std::int64_t end) {
        if (next_ >= end) {
            return;
        }
        footprint_->VisitRows(next_, end, [this](int row, int first, int last) {
            const std::uint32_t* const texels = tile_.pixels + row * tile_.stride;
            PrefetchLines(texels + first, texels + last + 1);
        });
        next_ = end;
    }

    const TexelTile& tile_;
    const cairo_matrix_t& m_;
    std::optional<TexelFootprint> footprint_;
    std::int64_t next_ = 0;
    std::int64_t perShare_ = 0;
};

// What a fill draws with, and where.
struct TiledFill {
    const TexelTile& tile;
    const cairo_matrix_t& m;
    std::uint32_t* target;
    std::ptrdiff_t stride;
    VectorKernel kernel;
    bool replace;
};

// The first band of rows of `box`, or the next one after `band`'s rows in it; none past its end.
std::optional<PixelBox> BandOf(const PixelBox& box, int row) {
    if (row >= box.height) {
        return std::nullopt;
    }
    return PixelBox{box.x, box.y + row, box.width, std::min(FETCH_AHEAD_ROWS, box.height - row)};
}

// The rows of `box`: the first one starts where the transform puts it, each next one a row's
// step further, in the same fixed point as the walk along a row. With `fetch`, each band's lines
// are asked for while the band before it is drawn, the first band of `next` (the box drawn next)
// while the last of this one is; the first band of the first box was asked for before.
void FillRows(const TiledFill& fill, const PixelBox& box, BandFetch* fetch,
              const std::optional<PixelBox>& next) {
    const TexelTile& tile = fill.tile;
    const cairo_matrix_t& m = fill.m;
    Axis across = StepAlong(m.xx, tile.width);
    Axis down = StepAlong(m.yx, tile.height);
    const std::int64_t acrossPerRow = StepAlong(m.xy, tile.width).step;
    const std::int64_t downPerRow = StepAlong(m.yy, tile.height).step;
    const double x = box.x;
    const double y = box.y;
    across.position = Wrapped(m.xx * x + m.xy * y + m.x0, tile.width);
    down.position = Wrapped(m.yx * x + m.yy * y + m.y0, tile.height);
    for (int row = 0; row < box.height; ++row) {
        if (fetch != nullptr && row % FETCH_AHEAD_ROWS == 0) {
            fetch->Rest();
            const std::optional<PixelBox> ahead = row + FETCH_AHEAD_ROWS < box.height
                                                      ? BandOf(box, row + FETCH_AHEAD_ROWS)
                                                      : (next ? BandOf(*next, 0) : std::nullopt);
            if (ahead) {
                fetch->Start(*ahead, FETCH_AHEAD_ROWS);
            }
        }
        FillRow(tile, across, down, fill.target + (box.y + row) * fill.stride + box.x, box.width,
                fill.kernel, fill.replace);
        if (fetch != nullptr) {
            fetch->Share();
        }
        across.position += acrossPerRow;
        across.Wrap();
        down.position += downPerRow;
        down.Wrap();
    }
}

// A row that climbs through the tile about as fast as it moves along it reads a new texture row,
// and often a new page, at nearly every sample: across a wide target, the lines one row read are
// gone from the caches before the next row needs them again. Drawn square by square, they are
// still there. Rows that run along the tile read long runs of each texture row, which the
// processor prefetches best when left whole.
bool IsSteep(const cairo_matrix_t& m) {
    return std::abs(m.yx) > 0.75 * std::abs(m.xx);
}

constexpr int SQUARE = 128;

// The square of `box` drawn after `square`, row of squares by row of squares; none after the last.
std::optional<PixelBox> SquareAfter(const PixelBox& box, const PixelBox& square) {
    int x = square.x + SQUARE - box.x;
    int y = square.y - box.y;
    if (x >= box.width) {
        x = 0;
        y += SQUARE;
    }
    if (y >= box.height) {
        return std::nullopt;
    }
    return PixelBox{box.x + x, box.y + y, std::min(SQUARE, box.width - x),
                    std::min(SQUARE, box.height - y)};
}

}  // namespace

bool FillTiledBilinear(const TexelTile& tile, const cairo_matrix_t& m, std::uint32_t* target,
                       std::ptrdiff_t stride, const PixelBox& box, TexelWrite write,
                       VectorKernel kernel) {
    const VectorKernel chosen = RunnableKernel(kernel);
    const bool replace = write == TexelWrite::Replace;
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
    if (box.width <= 0 || box.height <= 0) {
        return true;
    }
    const TiledFill fill = {tile, m, target, stride, chosen, replace};
    BandFetch fetcher(tile, m);
    BandFetch* const fetch = ReadsMostTexels(m) ? &fetcher : nullptr;
    const bool steep = IsSteep(m);
    std::optional<PixelBox> next =
        steep ? PixelBox{box.x, box.y, std::min(SQUARE, box.width), std::min(SQUARE, box.height)}
              : box;
    if (fetch != nullptr) {
        fetch->Start(*BandOf(*next, 0), 1);
    }
    while (next) {
        const PixelBox drawn = *next;
        next = steep ? SquareAfter(box, drawn) : std::nullopt;
        FillRows(fill, drawn, fetch, next);
    }
    return true;
}

}  // namespace gdiplus_engine
