// Compiled with -mavx512f -mavx512bw and called only where the processor and the system have both.
// Nothing here comes from a header with inline code that callers compiled without AVX-512 share,
// whose copy from here the linker could give them.
#include "gdiplus/engine/SolidBlendAvx512.h"

#include <immintrin.h>

#include <cstdint>

namespace gdiplus_engine {
namespace {

constexpr int BLOCK = 16;
constexpr std::uintptr_t CACHE_LINE = 64;

int Smaller(int a, int b) {
    return a < b ? a : b;
}

// ScaleChannels (SolidBlend.h), 32 channels at a time.
[[gnu::always_inline]] inline __m512i ScaleChannels(__m512i channels, __m512i factors) {
    const __m512i t =
        _mm512_add_epi16(_mm512_mullo_epi16(channels, factors), _mm512_set1_epi16(0x80));
    return _mm512_mulhi_epu16(t, _mm512_set1_epi16(257));
}

// d * (255 - alpha(s)) / 255 + s, per channel, saturated. Each pixel's alpha complement is
// spread over the four 16-bit channels it has once unpacked: the first two pixels of every
// 128-bit lane (from unpacklo) or the last two (unpackhi).
[[gnu::always_inline]] inline __m512i Over(__m512i d, __m512i s) {
    constexpr char Z = static_cast<char>(0x80);  // a zero byte
    const __m512i lowAlphas =
        _mm512_broadcast_i32x4(_mm_setr_epi8(3, Z, 3, Z, 3, Z, 3, Z, 7, Z, 7, Z, 7, Z, 7, Z));
    const __m512i highAlphas = _mm512_broadcast_i32x4(
        _mm_setr_epi8(11, Z, 11, Z, 11, Z, 11, Z, 15, Z, 15, Z, 15, Z, 15, Z));
    const __m512i zero = _mm512_setzero_si512();
    const __m512i inverse = _mm512_xor_si512(s, _mm512_set1_epi32(-1));
    const __m512i low =
        ScaleChannels(_mm512_unpacklo_epi8(d, zero), _mm512_shuffle_epi8(inverse, lowAlphas));
    const __m512i high =
        ScaleChannels(_mm512_unpackhi_epi8(d, zero), _mm512_shuffle_epi8(inverse, highAlphas));
    return _mm512_adds_epu8(_mm512_packus_epi16(low, high), s);
}

// The pixels of `lanes` (the masked-out ones neither read nor written).
[[gnu::always_inline]] inline void BlendBlock(std::uint32_t* pixels, const std::uint32_t* under,
                                              const std::uint32_t* source, __mmask16 lanes) {
    const __m512i s = _mm512_maskz_loadu_epi32(lanes, source);
    if (_mm512_test_epi32_mask(s, s) == 0) {
        if (under != pixels) {
            _mm512_mask_storeu_epi32(pixels, lanes, _mm512_maskz_loadu_epi32(lanes, under));
        }
        return;
    }
    const __mmask16 opaque =
        _mm512_mask_cmpge_epu32_mask(lanes, s, _mm512_set1_epi32(static_cast<int>(0xFF000000u)));
    if (opaque == lanes) {
        _mm512_mask_storeu_epi32(pixels, lanes, s);
        return;
    }
    const __m512i d = _mm512_maskz_loadu_epi32(lanes, under);
    _mm512_mask_storeu_epi32(pixels, lanes, Over(d, s));
}

}  // namespace

void BlendPixelsOverAvx512(std::uint32_t* pixels, const std::uint32_t* under,
                           const std::uint32_t* source, int count) {
    const auto intoLine =
        static_cast<int>(reinterpret_cast<std::uintptr_t>(pixels) % CACHE_LINE / sizeof *pixels);
    int i = 0;
    int block = Smaller(count, BLOCK - intoLine);
    while (i < count) {
        const auto lanes = static_cast<__mmask16>((1u << block) - 1);
        BlendBlock(pixels + i, under + i, source + i, lanes);
        i += block;
        block = Smaller(count - i, BLOCK);
    }
}

}  // namespace gdiplus_engine
