// Compiled with -mavx512f -mavx512bw and called only where the processor and the system have both.
// Nothing here comes from a header with inline code that callers compiled without AVX-512 share,
// whose copy from here the linker could give them.
#include "gdiplus/engine/LineGradientAvx512.h"

#include <immintrin.h>

#include <cstdint>

namespace gdiplus_engine {
namespace {

constexpr int BLOCK = 16;
constexpr int SCAN = 64;  // coverage bytes looked at for the next covered pixel
constexpr double FIXED_SCALE = 1.0 / 4294967296.0;
constexpr char Z = static_cast<char>(0x80);  // a zero byte in a shuffle

int Smaller(int a, int b) {
    return a < b ? a : b;
}

// The low `count` bits, for count from 0 to 64.
std::uint64_t LowBits(int count) {
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// ScaleChannels (SolidBlend.h), 32 channels at a time.
[[gnu::always_inline]] inline __m512i ScaleChannels(__m512i channels, __m512i factors) {
    const __m512i t =
        _mm512_add_epi16(_mm512_mullo_epi16(channels, factors), _mm512_set1_epi16(0x80));
    return _mm512_mulhi_epu16(t, _mm512_set1_epi16(257));
}

// Each channel of the sixteen pixels times its pixel's weight / 255, the weight being byte
// `at` of the pixel's 32-bit lane in `weights`: spread over the four 16-bit channels that the
// first two pixels of each 128-bit lane have once unpacked low, and the last two high.
template <int At>
[[gnu::always_inline]] inline __m512i Weighed(__m512i pixels, __m512i weights) {
    constexpr char A = At;
    const __m512i lowSpread = _mm512_broadcast_i32x4(
        _mm_setr_epi8(A, Z, A, Z, A, Z, A, Z, A + 4, Z, A + 4, Z, A + 4, Z, A + 4, Z));
    const __m512i highSpread = _mm512_broadcast_i32x4(_mm_setr_epi8(
        A + 8, Z, A + 8, Z, A + 8, Z, A + 8, Z, A + 12, Z, A + 12, Z, A + 12, Z, A + 12, Z));
    const __m512i zero = _mm512_setzero_si512();
    return _mm512_packus_epi16(
        ScaleChannels(_mm512_unpacklo_epi8(pixels, zero), _mm512_shuffle_epi8(weights, lowSpread)),
        ScaleChannels(_mm512_unpackhi_epi8(pixels, zero),
                      _mm512_shuffle_epi8(weights, highSpread)));
}

// The gradient's channels as doubles scaled by 2^-32, exact as in the SSE2 loop, and the
// parameters of sixteen neighbouring pixels from the first one's.
struct WideLevels {
    explicit WideLevels(const GradientLevels& levels)
        : mirrorBit(_mm512_set1_epi32(levels.mirrored ? 1 : 0)) {
        for (int c = 0; c < 4; ++c) {
            base[c] = _mm512_set1_pd(static_cast<double>(levels.base[c]) * FIXED_SCALE);
            slope[c] = _mm512_set1_pd(static_cast<double>(levels.slope[c]) * FIXED_SCALE);
        }
        std::uint64_t steps[BLOCK];
        for (int k = 0; k < BLOCK; ++k) {
            steps[k] = static_cast<std::uint64_t>(k) * levels.step;
        }
        firstEight = _mm512_loadu_si512(steps);
        lastEight = _mm512_loadu_si512(steps + BLOCK / 2);
    }

    // Channel `c`'s levels at the sixteen positions, eight in each half.
    __m512i Levels(int c, __m512d low, __m512d high) const {
        const __m256i lowLevels =
            _mm512_cvttpd_epi32(_mm512_add_pd(base[c], _mm512_mul_pd(slope[c], low)));
        const __m256i highLevels =
            _mm512_cvttpd_epi32(_mm512_add_pd(base[c], _mm512_mul_pd(slope[c], high)));
        return _mm512_inserti64x4(_mm512_castsi256_si512(lowLevels), highLevels, 1);
    }

    // The colours of pixels from the one whose parameter is `first` on.
    __m512i Colors(std::uint64_t first) const {
        const __m512i from = _mm512_set1_epi64(static_cast<long long>(first));
        const __m512i low = _mm512_add_epi64(from, firstEight);
        const __m512i high = _mm512_add_epi64(from, lastEight);
        const __m512i fractions = _mm512_permutex2var_epi32(
            low, _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30),
            high);
        const __m512i periods = _mm512_permutex2var_epi32(
            low, _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31),
            high);
        // In a mirrored period the fraction counts backwards: its high half is flipped.
        const __m512i flip =
            _mm512_sub_epi32(_mm512_setzero_si512(), _mm512_and_si512(periods, mirrorBit));
        const __m512i positions =
            _mm512_xor_si512(_mm512_srli_epi32(fractions, 16), _mm512_srli_epi32(flip, 16));
        const __m512d lowPositions = _mm512_cvtepi32_pd(_mm512_castsi512_si256(positions));
        const __m512d highPositions = _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(positions, 1));
        const auto levels = [&](int c) { return Levels(c, lowPositions, highPositions); };
        return _mm512_or_si512(
            _mm512_or_si512(_mm512_slli_epi32(levels(0), 24), _mm512_slli_epi32(levels(1), 16)),
            _mm512_or_si512(_mm512_slli_epi32(levels(2), 8), levels(3)));
    }

    __m512d base[4];
    __m512d slope[4];
    __m512i mirrorBit;   // 1 when mirrored periods alternate
    __m512i firstEight;  // 0 to 7 steps
    __m512i lastEight;   // 8 to 15 steps
};

}  // namespace

void BlendCoveredRowAvx512(const GradientLevels& levels, const unsigned char* coverage,
                           std::uint32_t* out, int width, std::uint64_t start) {
    const WideLevels wide(levels);
    int i = 0;
    while (i < width) {
        const int scanned = Smaller(SCAN, width - i);
        const __m512i ahead = _mm512_maskz_loadu_epi8(LowBits(scanned), coverage + i);
        const std::uint64_t covered = _mm512_test_epi8_mask(ahead, ahead);
        if (covered == 0) {
            i += scanned;
            continue;
        }
        i += __builtin_ctzll(covered);
        const int count = Smaller(BLOCK, width - i);
        const auto lanes = static_cast<__mmask16>(LowBits(count));
        const __m512i weights = _mm512_cvtepu8_epi32(
            _mm512_castsi512_si128(_mm512_maskz_loadu_epi8(LowBits(count), coverage + i)));
        const __m512i colors = wide.Colors(start + static_cast<std::uint64_t>(i) * levels.step);
        const __m512i source = Weighed<0>(colors, weights);
        const __m512i inverseAlphas = _mm512_xor_si512(source, _mm512_set1_epi32(-1));
        const __m512i destination = _mm512_maskz_loadu_epi32(lanes, out + i);
        _mm512_mask_storeu_epi32(out + i, lanes,
                                 _mm512_add_epi32(source, Weighed<3>(destination, inverseAlphas)));
        i += count;
    }
}

}  // namespace gdiplus_engine
