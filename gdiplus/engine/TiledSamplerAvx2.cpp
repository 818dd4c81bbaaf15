// Compiled with -mavx2 and called only where the processor has it.
//
// Each 128-bit lane holds one sample's four texels, its top pair then its bottom pair, so that
// one byte shuffle lines up every channel's four texels and two multiply-adds weigh them: across
// with bytes, texels stored minus 128 (as signed bytes) against the unsigned weights (128 - w, w),
// then down with words against (128 - w, w). That keeps every partial sum inside 16 bits, and the
// 2^21 it leaves out comes back, exactly, as 128 after the final shift. The result is the same
// floor of the full weighted sum that the SSE2 path takes.
#include "gdiplus/engine/TiledSamplerAvx2.h"

#include <immintrin.h>

#include <cstddef>

#include "gdiplus/engine/SolidBlend.h"

namespace gdiplus_engine {
namespace {

constexpr int WEIGHT_BITS = 7;
constexpr int WEIGHT_ONE = 1 << WEIGHT_BITS;

// Four samples' coordinates, 32.32 fixed point, one sample per 64-bit lane.
struct Coordinates {
    __m256i x;
    __m256i y;
};

// Per sample, the across weights as bytes (128 - wx, wx) in its low dword and the down weights
// as words (128 - wy, wy) in its high dword.
[[gnu::always_inline]] inline __m256i Weights(const Coordinates& at) {
    const __m256i across = _mm256_srli_epi64(at.x, 32 - WEIGHT_BITS);
    const __m256i down = _mm256_slli_epi64(at.y, WEIGHT_BITS);
    const __m256i weight =
        _mm256_and_si256(_mm256_blend_epi32(across, down, 0xAA), _mm256_set1_epi32(WEIGHT_ONE - 1));
    const __m256i complement = _mm256_sub_epi32(_mm256_set1_epi32(WEIGHT_ONE), weight);
    return _mm256_or_si256(complement,
                           _mm256_sllv_epi32(weight, _mm256_set_epi32(16, 8, 16, 8, 16, 8, 16, 8)));
}

// Each sample's first texel, as an index from the tile's first one.
[[gnu::always_inline]] inline __m256i TexelIndices(const Coordinates& at, __m256i strideLanes) {
    return _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(at.y, 32), strideLanes),
                            _mm256_srli_epi64(at.x, 32));
}

// Texels `at` and `at + 1` of the top row, then the same two of the row below: one 64-bit load
// each, without the gather instruction, which stalls on every cache miss of any lane.
[[gnu::always_inline]] inline __m128i LoadQuad(const std::uint32_t* top, std::ptrdiff_t stride,
                                               long long at) {
    const __m128i above = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + at));
    // Through __m64, which may alias any memory, as the texels' uint32_t does not with a double.
    return _mm_castps_si128(
        _mm_loadh_pi(_mm_castsi128_ps(above), reinterpret_cast<const __m64*>(top + stride + at)));
}

// Two samples bilinearly weighed and scaled back, minus 128, as 32-bit channels: sample `first`
// in the low lane, `second` in the high one. Their weights are the `Slot`th (0 or 1) 64-bit lane
// of each 128-bit lane of `weights`.
template <int Slot>
[[gnu::always_inline]] inline __m256i SampleTwo(const std::uint32_t* top, std::ptrdiff_t stride,
                                                long long first, long long second,
                                                __m256i weights) {
    const __m256i texels = _mm256_inserti128_si256(
        _mm256_castsi128_si256(LoadQuad(top, stride, first)), LoadQuad(top, stride, second), 1);
    // Per channel: top left, top right, bottom left, bottom right.
    const __m256i byChannel =
        _mm256_shuffle_epi8(_mm256_xor_si256(texels, _mm256_set1_epi8(static_cast<char>(0x80))),
                            _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                             0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
    constexpr char A = Slot * 8;
    const __m256i acrossWeights = _mm256_shuffle_epi8(
        weights, _mm256_setr_epi8(A, A + 1, A, A + 1, A, A + 1, A, A + 1, A, A + 1, A, A + 1, A,
                                  A + 1, A, A + 1, A, A + 1, A, A + 1, A, A + 1, A, A + 1, A, A + 1,
                                  A, A + 1, A, A + 1, A, A + 1));
    const __m256i downWeights = _mm256_shuffle_epi32(weights, Slot == 0 ? 0x55 : 0xFF);
    // Across gives each channel's upper and lower sums side by side; down weighs the pair.
    return _mm256_srai_epi32(
        _mm256_madd_epi16(_mm256_maddubs_epi16(acrossWeights, byChannel), downWeights),
        2 * WEIGHT_BITS);
}

// Eight samples' walk: samples 0, 1, 4, 5 of each eight in the outer set of lanes and 2, 3, 6, 7
// in the inner one, so that two samples four apart share a register, and the packs at the end
// put all eight in order.
struct Walk {
    Coordinates outer;
    Coordinates inner;
};

// Eight samples from `walk` on, bilinearly weighed, in order.
[[gnu::always_inline]] inline __m256i SampleEight(const std::uint32_t* pixels,
                                                  std::ptrdiff_t stride, const Walk& walk) {
    const __m256i strideLanes = _mm256_set1_epi64x(stride);
    alignas(32) long long outerAt[4];  // samples 0, 1, 4, 5
    alignas(32) long long innerAt[4];  // samples 2, 3, 6, 7
    _mm256_store_si256(reinterpret_cast<__m256i*>(outerAt), TexelIndices(walk.outer, strideLanes));
    _mm256_store_si256(reinterpret_cast<__m256i*>(innerAt), TexelIndices(walk.inner, strideLanes));
    const __m256i outerWeights = Weights(walk.outer);
    const __m256i innerWeights = Weights(walk.inner);
    const __m256i s04 = SampleTwo<0>(pixels, stride, outerAt[0], outerAt[2], outerWeights);
    const __m256i s15 = SampleTwo<1>(pixels, stride, outerAt[1], outerAt[3], outerWeights);
    const __m256i s26 = SampleTwo<0>(pixels, stride, innerAt[0], innerAt[2], innerWeights);
    const __m256i s37 = SampleTwo<1>(pixels, stride, innerAt[1], innerAt[3], innerWeights);
    // Per 128-bit lane: samples 0 1 | 4 5, then 2 3 | 6 7, then 0 1 2 3 | 4 5 6 7.
    return _mm256_xor_si256(
        _mm256_packs_epi16(_mm256_packs_epi32(s04, s15), _mm256_packs_epi32(s26, s37)),
        _mm256_set1_epi8(static_cast<char>(0x80)));
}

// Stores the first `kept` samples of `eight` into `out`, or where they are not all opaque draws
// them over it.
[[gnu::always_inline]] inline void Write(__m256i eight, int kept, std::uint32_t* out,
                                         bool replace) {
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const int keptBytes = kept == 8 ? -1 : (1 << (4 * kept)) - 1;
    const int opaqueBytes =
        _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(eight, opaque), opaque));
    if (replace || (opaqueBytes & keptBytes) == keptBytes) {
        if (kept == 8) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), eight);
        } else {
            const __m256i keptLanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(kept),
                                                         _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
            _mm256_maskstore_epi32(reinterpret_cast<int*>(out), keptLanes, eight);
        }
        return;
    }
    alignas(32) std::uint32_t texels[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(texels), eight);
    for (int k = 0; k < kept; ++k) {
        BlendSampledTexel(out + k, texels[k]);
    }
}

}  // namespace

void FillSafeRunAvx2(const std::uint32_t* pixels, std::ptrdiff_t stride, std::int64_t x,
                     std::int64_t dx, std::int64_t y, std::int64_t dy, std::uint32_t* out,
                     int count, bool replace) {
    const auto lanes = [](std::int64_t start, std::int64_t step, std::int64_t first) {
        // The products fit: the run stays inside the tile.
        return _mm256_add_epi64(_mm256_set1_epi64x(start),
                                _mm256_set_epi64x((first + 5) * step, (first + 4) * step,
                                                  (first + 1) * step, first * step));
    };
    Walk walk = {{lanes(x, dx, 0), lanes(y, dy, 0)}, {lanes(x, dx, 2), lanes(y, dy, 2)}};
    const __m256i eightX = _mm256_set1_epi64x(8 * dx);
    const __m256i eightY = _mm256_set1_epi64x(8 * dy);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        Write(SampleEight(pixels, stride, walk), 8, out + i, replace);
        walk.outer.x = _mm256_add_epi64(walk.outer.x, eightX);
        walk.outer.y = _mm256_add_epi64(walk.outer.y, eightY);
        walk.inner.x = _mm256_add_epi64(walk.inner.x, eightX);
        walk.inner.y = _mm256_add_epi64(walk.inner.y, eightY);
    }
    const int left = count - i;
    if (left == 0) {
        return;
    }
    // The last few: lanes past the run's end read the step's first sample again, which lies
    // inside the tile, and are not stored.
    const __m256i rest = _mm256_set1_epi64x(left);
    const __m256i outerKept = _mm256_cmpgt_epi64(rest, _mm256_set_epi64x(5, 4, 1, 0));
    const __m256i innerKept = _mm256_cmpgt_epi64(rest, _mm256_set_epi64x(7, 6, 3, 2));
    const __m256i firstX = _mm256_permute4x64_epi64(walk.outer.x, 0x00);
    const __m256i firstY = _mm256_permute4x64_epi64(walk.outer.y, 0x00);
    const Walk safe = {{_mm256_blendv_epi8(firstX, walk.outer.x, outerKept),
                        _mm256_blendv_epi8(firstY, walk.outer.y, outerKept)},
                       {_mm256_blendv_epi8(firstX, walk.inner.x, innerKept),
                        _mm256_blendv_epi8(firstY, walk.inner.y, innerKept)}};
    Write(SampleEight(pixels, stride, safe), left, out + i, replace);
}

}  // namespace gdiplus_engine
