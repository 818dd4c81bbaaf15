// Compiled with -mavx2 and called only where the processor has it.
//
// The four texels of a sample are weighed across first, with one multiply-add of bytes: texels
// stored minus 128 (as signed bytes) against the unsigned weights (128 - w, w). That keeps every
// partial sum inside 16 bits, and the 2^21 it leaves out comes back, exactly, as 128 after the
// final shift. The result is the same floor of the full weighted sum that the SSE2 path takes.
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

// Texels `at` and `at + 1` of each of four samples: one 64-bit load per sample, without the
// gather instruction, which stalls on every cache miss of any lane.
[[gnu::always_inline]] inline __m256i LoadPairs(const std::uint32_t* row, const long long* at) {
    const auto pair = [row](long long index) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + index));
    };
    const __m128i first = _mm_unpacklo_epi64(pair(at[0]), pair(at[1]));
    const __m128i second = _mm_unpacklo_epi64(pair(at[2]), pair(at[3]));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
}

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

// Four samples bilinearly weighed and scaled back, minus 128, as 16-bit channels: the first two
// samples in the low 128-bit lane, the last two in the high one.
[[gnu::always_inline]] inline __m256i SampleFour(const std::uint32_t* top, std::ptrdiff_t stride,
                                                 __m256i strideLanes, const Coordinates& at) {
    alignas(32) long long index[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(index),
                       _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(at.y, 32), strideLanes),
                                        _mm256_srli_epi64(at.x, 32)));
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
    // Left and right texel side by side, channel by channel.
    const __m256i interleave =
        _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3,
                         7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i above =
        _mm256_shuffle_epi8(_mm256_xor_si256(LoadPairs(top, index), bias), interleave);
    const __m256i below =
        _mm256_shuffle_epi8(_mm256_xor_si256(LoadPairs(top + stride, index), bias), interleave);
    const __m256i weights = Weights(at);
    const __m256i acrossWeights = _mm256_shuffle_epi8(
        weights, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9, 0, 1, 0, 1, 0, 1,
                                  0, 1, 8, 9, 8, 9, 8, 9, 8, 9));
    const __m256i upper = _mm256_maddubs_epi16(acrossWeights, above);
    const __m256i lower = _mm256_maddubs_epi16(acrossWeights, below);
    // Then down, in 32 bits: each channel's upper and lower sums side by side, times
    // (128 - wy, wy); first the lanes' first samples, then their second ones.
    const __m256i first = _mm256_srai_epi32(
        _mm256_madd_epi16(_mm256_unpacklo_epi16(upper, lower), _mm256_shuffle_epi32(weights, 0x55)),
        2 * WEIGHT_BITS);
    const __m256i second = _mm256_srai_epi32(
        _mm256_madd_epi16(_mm256_unpackhi_epi16(upper, lower), _mm256_shuffle_epi32(weights, 0xFF)),
        2 * WEIGHT_BITS);
    return _mm256_packs_epi32(first, second);
}

}  // namespace

void FillSafeRunAvx2(const std::uint32_t* pixels, std::ptrdiff_t stride, std::int64_t x,
                     std::int64_t dx, std::int64_t y, std::int64_t dy, std::uint32_t* out,
                     int count, bool replace) {
    const __m256i strideLanes = _mm256_set1_epi64x(stride);
    const auto lanes = [](std::int64_t start, std::int64_t step) {
        // start + k * step for k = 0..3: the products fit, the run stays inside the tile.
        return _mm256_add_epi64(_mm256_set1_epi64x(start),
                                _mm256_set_epi64x(3 * step, 2 * step, step, 0));
    };
    Coordinates first = {lanes(x, dx), lanes(y, dy)};
    Coordinates second = {lanes(x + 4 * dx, dx), lanes(y + 4 * dy, dy)};
    const __m256i eightX = _mm256_set1_epi64x(8 * dx);
    const __m256i eightY = _mm256_set1_epi64x(8 * dy);
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    for (int i = 0; i < count; i += 8) {
        const __m256i low = SampleFour(pixels, stride, strideLanes, first);
        const __m256i high = SampleFour(pixels, stride, strideLanes, second);
        // Packed per 128-bit lane as samples 1 2 5 6 | 3 4 7 8; the permutation puts them in order.
        const __m256i eight =
            _mm256_permute4x64_epi64(_mm256_xor_si256(_mm256_packs_epi16(low, high), bias), 0xD8);
        if (replace || _mm256_movemask_epi8(
                           _mm256_cmpeq_epi32(_mm256_and_si256(eight, opaque), opaque)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), eight);
        } else {
            alignas(32) std::uint32_t texels[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(texels), eight);
            for (int k = 0; k < 8; ++k) {
                BlendSampledTexel(out + i + k, texels[k]);
            }
        }
        first.x = _mm256_add_epi64(first.x, eightX);
        first.y = _mm256_add_epi64(first.y, eightY);
        second.x = _mm256_add_epi64(second.x, eightX);
        second.y = _mm256_add_epi64(second.y, eightY);
    }
}

}  // namespace gdiplus_engine
