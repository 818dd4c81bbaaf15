// Compiled with -mavx2 and called only where the processor and the system have it.
#include "gdiplus/engine/SolidBlendAvx2.h"

#include <immintrin.h>

namespace gdiplus_engine {
namespace {

constexpr int BLOCK = 8;

// ScaleChannels (SolidBlend.h), 16 channels at a time.
[[gnu::always_inline]] inline __m256i ScaleChannels(__m256i channels, __m256i factors) {
    // The sum is at most 255 * 255 + 128 = 65153, so it fits an unsigned 16-bit lane without
    // wrapping.
    const __m256i t =
        _mm256_add_epi16(_mm256_mullo_epi16(channels, factors), _mm256_set1_epi16(0x80));
    return _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
}

// d * (255 - alpha(s)) / 255 + s, per channel, saturated; the alphas spread as in the AVX-512
// kernel, per 128-bit lane.
[[gnu::always_inline]] inline __m256i Over(__m256i d, __m256i s) {
    constexpr char Z = static_cast<char>(0x80);  // a zero byte
    // The shuffle picks bytes within each 128-bit lane, so the pattern is written twice; bytes 3
    // and 7 are the alphas of a lane's first two pixels.
    const __m256i lowAlphas = _mm256_setr_epi8(3, Z, 3, Z, 3, Z, 3, Z, 7, Z, 7, Z, 7, Z, 7, Z, 3, Z,
                                               3, Z, 3, Z, 3, Z, 7, Z, 7, Z, 7, Z, 7, Z);
    const __m256i highAlphas =
        _mm256_setr_epi8(11, Z, 11, Z, 11, Z, 11, Z, 15, Z, 15, Z, 15, Z, 15, Z, 11, Z, 11, Z, 11,
                         Z, 11, Z, 15, Z, 15, Z, 15, Z, 15, Z);
    const __m256i zero = _mm256_setzero_si256();
    // Flipping every bit turns each alpha into 255 - alpha; the colour bytes flip too, but the
    // shuffles never pick them.
    const __m256i inverse = _mm256_xor_si256(s, _mm256_set1_epi32(-1));
    const __m256i low =
        ScaleChannels(_mm256_unpacklo_epi8(d, zero), _mm256_shuffle_epi8(inverse, lowAlphas));
    const __m256i high =
        ScaleChannels(_mm256_unpackhi_epi8(d, zero), _mm256_shuffle_epi8(inverse, highAlphas));
    // Unpacking and packing both work per 128-bit lane, so the pixels return to their order with
    // no permute.
    return _mm256_adds_epu8(_mm256_packus_epi16(low, high), s);
}

}  // namespace

int BlendPixelsOverAvx2(std::uint32_t* pixels, const std::uint32_t* under,
                        const std::uint32_t* source, int count) {
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + BLOCK <= count; i += BLOCK) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
        auto* const at = reinterpret_cast<__m256i*>(pixels + i);
        const auto* const below = reinterpret_cast<const __m256i*>(under + i);
        if (_mm256_testz_si256(s, s) != 0) {
            if (under != pixels) {
                _mm256_storeu_si256(at, _mm256_loadu_si256(below));
            }
            continue;
        }
        // All 32 mask bits set read as -1, so one pixel short of full alpha sends the block to the
        // blend.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(s, opaque), opaque)) == -1) {
            _mm256_storeu_si256(at, s);
            continue;
        }
        _mm256_storeu_si256(at, Over(_mm256_loadu_si256(below), s));
    }
    // A multiple of eight, and 0 when `count` is below eight; the caller must go on from this
    // index in all three arrays.
    return i;
}

}  // namespace gdiplus_engine
