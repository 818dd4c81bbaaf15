/*
 * Draws premultiplied colours and rows of pixels over ARGB32 pixels with SourceOver, through SSE2
 * where the build has it and plain loops otherwise. BlendPixelsOver is the in-place form of
 * BlendPixelsOverInto, which picks the kernel. Pixels left over from the SSE2 blocks go one at a
 * time through BlendSampledTexel, which hands partly transparent ones back to BlendSolidSpan.
 */
#include "gdiplus/engine/SolidBlend.h"

#include <algorithm>

#ifdef QUORVANTIDE_WIDE_BLEND_KERNELS
#include "gdiplus/engine/ProcessorFeatures.h"
#include "gdiplus/engine/SolidBlendAvx2.h"
#include "gdiplus/engine/SolidBlendAvx512.h"
#endif

namespace gdiplus_engine {
namespace {

std::uint32_t ToShort(double value) {
    return static_cast<std::uint32_t>(value * 65535.0 + 0.5);
}

}  // namespace

// Half-transparent red, 0x80FF0000, becomes 0x80800000: 128 / 255 scales to 32896, whose high byte
// is 128, for alpha and red alike.
std::uint32_t PremultipliedSolid(ARGB color) {
    const double alpha = static_cast<double>(color >> 24) / 255.0;
    const auto channel = [&](int shift) {
        const double value = static_cast<double>(color >> shift & 0xFF) / 255.0;
        // Multiplied by alpha before the only rounding, so a channel never comes out above the
        // alpha byte.
        return ToShort(value * alpha) >> 8;
    };
    return (ToShort(alpha) >> 8) << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
}

#ifdef __SSE2__
void BlendSolidSpan(std::uint32_t* pixels, int count, std::uint32_t source) {
    // True exactly when alpha is 255: the old pixels would be scaled by 0, so a fill gives the
    // same result.
    if (source >= 0xFF000000u) {
        std::fill_n(pixels, count, source);
    } else {
        BlendSolidRun(pixels, 0, count, MakeSolidOver(source));
    }
}

namespace {

// Each pixel's alpha complement in the four 16-bit lanes of its channels, for pixels 0 and 1 of
// `source` (`low`) and 2 and 3 (`high`).
void InverseAlphas(__m128i source, __m128i& low, __m128i& high) {
    // The shift leaves alpha alone in the low byte, where the xor turns it into 255 - alpha: 0x40
    // becomes 0xBF, then 0x00BF00BF in both 16-bit halves.
    const __m128i inverse = _mm_xor_si128(_mm_srli_epi32(source, 24), _mm_set1_epi32(0xFF));
    const __m128i pairs = _mm_or_si128(inverse, _mm_slli_epi32(inverse, 16));
    low = _mm_unpacklo_epi32(pairs, pairs);
    high = _mm_unpackhi_epi32(pairs, pairs);
}

void BlendPixelsOverSse2(std::uint32_t* pixels, const std::uint32_t* under,
                         const std::uint32_t* source, int count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        auto* const at = reinterpret_cast<__m128i*>(pixels + i);
        const auto* const below = reinterpret_cast<const __m128i*>(under + i);
        // The whole pixel is tested, not just its alpha, because a colour with alpha 0 would still
        // be added to what lies under it.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xFFFF) {
            if (under != pixels) {
                _mm_storeu_si128(at, _mm_loadu_si128(below));
            }
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, opaque), opaque)) == 0xFFFF) {
            _mm_storeu_si128(at, s);
            continue;
        }
        __m128i low;
        __m128i high;
        InverseAlphas(s, low, high);
        const __m128i d = _mm_loadu_si128(below);
        // Scaled channels stay within 255, so the pack loses nothing and puts the four pixels back
        // in order.
        const __m128i scaled = _mm_packus_epi16(ScaleChannels(_mm_unpacklo_epi8(d, zero), low),
                                                ScaleChannels(_mm_unpackhi_epi8(d, zero), high));
        // Saturation matters where a source channel exceeds its alpha: a plain add could wrap
        // round to a dark value.
        _mm_storeu_si128(at, _mm_adds_epu8(scaled, s));
    }
    // The last pixels, three at most, are copied first because BlendSampledTexel works in place
    // and leaves a pixel alone under a transparent texel.
    for (; i < count; ++i) {
        if (under != pixels) {
            pixels[i] = under[i];
        }
        BlendSampledTexel(pixels + i, source[i]);
    }
}

}  // namespace

void BlendPixelsOverInto(std::uint32_t* pixels, const std::uint32_t* under,
                         const std::uint32_t* source, int count, VectorKernel kernel) {
#ifdef QUORVANTIDE_WIDE_BLEND_KERNELS
    switch (RunnableKernel(kernel)) {
        case VectorKernel::Avx512:
            BlendPixelsOverAvx512(pixels, under, source, count);
            return;
        case VectorKernel::Avx2: {
            // With 23 pixels this blends 16, and the SSE2 loop takes a block of four and three
            // single pixels.
            const int blended = BlendPixelsOverAvx2(pixels, under, source, count);
            BlendPixelsOverSse2(pixels + blended, under + blended, source + blended,
                                count - blended);
            return;
        }
        default:
            break;
    }
#else
    (void)kernel;
#endif
    BlendPixelsOverSse2(pixels, under, source, count);
}
#else
namespace {

// x + y on those two channels, each saturated at 255.
std::uint32_t AddPair(std::uint32_t x, std::uint32_t y) {
    std::uint32_t t = (x & 0xFF00FFu) + (y & 0xFF00FFu);
    // A carry in bit 8 of a channel's sum turns 0x100 into 0xFF, which sets all its bits: 200 +
    // 100 gives 255. Without a carry the 0x100 is masked off below.
    t |= 0x1000100u - ((t >> 8) & 0xFF00FFu);
    return t & 0xFF00FFu;
}

}  // namespace

void BlendSolidSpan(std::uint32_t* pixels, int count, std::uint32_t source) {
    const std::uint32_t inverse = 255u - (source >> 24);
    if (inverse == 0) {
        std::fill_n(pixels, count, source);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const std::uint32_t d = pixels[i];
        const std::uint32_t scaled = ScalePixel(d, inverse);
        const std::uint32_t rb = AddPair(scaled, source);
        // Alpha and green are shifted down to the places AddPair keeps, then moved back up when
        // the halves are joined.
        const std::uint32_t ag = AddPair(scaled >> 8, source >> 8);
        pixels[i] = rb | ag << 8;
    }
}

void BlendPixelsOverInto(std::uint32_t* pixels, const std::uint32_t* under,
                         const std::uint32_t* source, int count, VectorKernel kernel) {
    (void)kernel;
    for (int i = 0; i < count; ++i) {
        pixels[i] = under[i];
        BlendSampledTexel(pixels + i, source[i]);
    }
}

#endif

void BlendPixelsOver(std::uint32_t* pixels, const std::uint32_t* source, int count,
                     VectorKernel kernel) {
    BlendPixelsOverInto(pixels, pixels, source, count, kernel);
}

}  // namespace gdiplus_engine
