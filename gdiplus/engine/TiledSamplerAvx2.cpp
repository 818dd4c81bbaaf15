// Compiled with -mavx2 and called only where the processor has it.
#include "gdiplus/engine/TiledSamplerAvx2.h"

#include <immintrin.h>

#include <cstddef>

#include "gdiplus/engine/SolidBlend.h"

namespace gdiplus_engine {
namespace {

constexpr int WEIGHT_BITS = 7;
constexpr int WEIGHT_ONE = 1 << WEIGHT_BITS;

// Four samples' coordinates, one per 64-bit lane.
struct Coordinates {
    __m256i x;
    __m256i y;
};

// Four samples bilinearly weighed and scaled back, as 16-bit channels: in the low 128-bit lane
// the first sample's then the second's, in the high lane the third's then the fourth's.
__m256i SampleFour(const long long* top, const long long* bottom, __m256i stride,
                   const Coordinates& at) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i index = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(at.y, 32), stride),
                                           _mm256_srli_epi64(at.x, 32));
    // Each gather brings a texel and its right neighbour per sample.
    const __m256i above = _mm256_i64gather_epi64(top, index, 4);
    const __m256i below = _mm256_i64gather_epi64(bottom, index, 4);
    const __m256i weightMask = _mm256_set1_epi64x(WEIGHT_ONE - 1);
    const __m256i weightX = _mm256_and_si256(_mm256_srli_epi64(at.x, 32 - WEIGHT_BITS), weightMask);
    const __m256i weightY = _mm256_and_si256(_mm256_srli_epi64(at.y, 32 - WEIGHT_BITS), weightMask);
    // The down weight of samples 1 and 3 spread over their lanes' sixteen-bit channels, then
    // of samples 2 and 4.
    const __m256i firstWord = _mm256_set1_epi16(0x0100);
    const __m256i secondWord = _mm256_set1_epi16(0x0908);
    const __m256i downOdd = _mm256_shuffle_epi8(weightY, firstWord);
    const __m256i downEven = _mm256_shuffle_epi8(weightY, secondWord);
    // Down first, as top * 128 + (bottom - top) * weight, inside signed 16-bit lanes.
    const auto blendDown = [](__m256i t, __m256i b, __m256i w) {
        return _mm256_add_epi16(_mm256_slli_epi16(t, WEIGHT_BITS),
                                _mm256_mullo_epi16(_mm256_sub_epi16(b, t), w));
    };
    const __m256i mixedOdd =
        blendDown(_mm256_unpacklo_epi8(above, zero), _mm256_unpacklo_epi8(below, zero), downOdd);
    const __m256i mixedEven =
        blendDown(_mm256_unpackhi_epi8(above, zero), _mm256_unpackhi_epi8(below, zero), downEven);
    // Then across, in 32 bits: left and right channels side by side, times (128 - w, w).
    const __m256i left = _mm256_unpacklo_epi64(mixedOdd, mixedEven);
    const __m256i right = _mm256_unpackhi_epi64(mixedOdd, mixedEven);
    const __m256i across = _mm256_or_si256(
        _mm256_sub_epi64(_mm256_set1_epi64x(WEIGHT_ONE), weightX), _mm256_slli_epi64(weightX, 16));
    const __m256i odd = _mm256_srli_epi32(
        _mm256_madd_epi16(_mm256_unpacklo_epi16(left, right), _mm256_shuffle_epi32(across, 0x00)),
        2 * WEIGHT_BITS);
    const __m256i even = _mm256_srli_epi32(
        _mm256_madd_epi16(_mm256_unpackhi_epi16(left, right), _mm256_shuffle_epi32(across, 0xAA)),
        2 * WEIGHT_BITS);
    return _mm256_packs_epi32(odd, even);
}

}  // namespace

void FillSafeRunAvx2(const std::uint32_t* pixels, std::ptrdiff_t stride, std::int64_t x,
                     std::int64_t dx, std::int64_t y, std::int64_t dy, std::uint32_t* out,
                     int count, bool replace) {
    const auto* const top = reinterpret_cast<const long long*>(pixels);
    const auto* const bottom = reinterpret_cast<const long long*>(pixels + stride);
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
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    for (int i = 0; i < count; i += 8) {
        const __m256i low = SampleFour(top, bottom, strideLanes, first);
        const __m256i high = SampleFour(top, bottom, strideLanes, second);
        // Packed per 128-bit lane as samples 1 2 5 6 | 3 4 7 8; the permutation puts them in order.
        const __m256i eight = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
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
