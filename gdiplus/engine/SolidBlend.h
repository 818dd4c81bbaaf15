// Solid colours, and an image's pixels, blended straight into ARGB32 pixels, bit for bit as cairo
// and pixman blend them: the line fan's spans are too short for cairo's per-rectangle path to pay,
// and a frame's bitmap is mostly transparent.
#pragma once

#include <cstdint>

#include "gdiplus/GdiPlusFlat.h"
#include "gdiplus/engine/ProcessorFeatures.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace gdiplus_engine {

// The premultiplied pixel cairo makes of `color` when it is set as a solid source: each
// channel times alpha to 16 bits, rounded, then its high byte.
std::uint32_t PremultipliedSolid(ARGB color);

// `count` pixels from `pixels` get `source` (premultiplied) drawn over them with SourceOver,
// rounded as pixman rounds: d = s + d * (255 - alpha(s)) / 255, per channel, saturated.
void BlendSolidSpan(std::uint32_t* pixels, int count, std::uint32_t source);

// `count` pixels from `pixels` get the premultiplied pixels from `source` drawn over them with
// SourceOver, each as BlendSolidSpan draws its colour (every kernel writes the same pixels); a
// block of transparent black pixels (four, eight or sixteen, as wide as the kernel) costs a
// compare, and its pixels are not read.
void BlendPixelsOver(std::uint32_t* pixels, const std::uint32_t* source, int count,
                     VectorKernel kernel = VectorKernel::Widest);
// The same blend over the pixels of `under`, written to `pixels` (the same, or memory apart from
// them): pixels that move to other memory as they are drawn on are read and written once. Each
// pixel a transparent block leaves is copied.
void BlendPixelsOverInto(std::uint32_t* pixels, const std::uint32_t* under,
                         const std::uint32_t* source, int count,
                         VectorKernel kernel = VectorKernel::Widest);

// SourceOver of one premultiplied texel; the common opaque and empty cases cost a compare.
inline void BlendSampledTexel(std::uint32_t* pixel, std::uint32_t texel) {
    if (texel >= 0xFF000000u) {
        *pixel = texel;
    } else if (texel != 0) {
        BlendSolidSpan(pixel, 1, texel);
    }
}

// Each channel of `pixel` times `weight` / 255 (weight at most 255), rounded as pixman rounds:
// (t + (t >> 8)) >> 8 with t = c * weight + 128, two channels per step.
inline std::uint32_t ScalePixel(std::uint32_t pixel, std::uint32_t weight) {
    const auto pair = [weight](std::uint32_t channels) {
        const std::uint32_t t = channels * weight + 0x00800080u;
        return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    };
    return pair(pixel & 0x00FF00FFu) | pair((pixel >> 8) & 0x00FF00FFu) << 8;
}

#ifdef __SSE2__
// ScalePixel's arithmetic on eight 16-bit channels at a time, each times its own factor. That
// equals (t * 257) >> 16, the high half of one multiply: t + t / 256 and t + (t >> 8) differ by
// less than 1, too little to straddle a multiple of 256 above the whole number t + (t >> 8).
inline __m128i ScaleChannels(__m128i channels, __m128i factors) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(channels, factors), _mm_set1_epi16(0x80));
    return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}
#endif

// For callers that blend one colour over many short runs, such as a line's rows: the colour is
// made ready once (MakeSolidOver) and each run blended inline (BlendSolidRun), as BlendSolidSpan
// blends it. A run reads and writes its own pixels only.
#ifdef __SSE2__

// A premultiplied colour ready for SourceOver: its alpha's complement in every 16-bit lane and
// the colour itself in every pixel.
struct SolidOver {
    __m128i weight;
    __m128i solid;
};

inline SolidOver MakeSolidOver(std::uint32_t source) {
    return {_mm_set1_epi16(static_cast<short>(255u - (source >> 24))),
            _mm_set1_epi32(static_cast<int>(source))};
}

namespace solid_blend_detail {

// The four pixels of `d` with the colour drawn over them.
inline __m128i BlendFour(__m128i d, const SolidOver& over) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i blended =
        _mm_packus_epi16(ScaleChannels(_mm_unpacklo_epi8(d, zero), over.weight),
                         ScaleChannels(_mm_unpackhi_epi8(d, zero), over.weight));
    return _mm_adds_epu8(blended, over.solid);
}

// The pixels in the low half of `d` (two of them) with the colour drawn over them.
inline __m128i BlendTwo(__m128i d, const SolidOver& over) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i blended =
        _mm_packus_epi16(ScaleChannels(_mm_unpacklo_epi8(d, zero), over.weight), zero);
    return _mm_adds_epu8(blended, over.solid);
}

}  // namespace solid_blend_detail

// The run of `count` pixels from `row[first]` on, none when `count` is 0 or less; `row[first]`
// is formed only for a run that has pixels. Runs of any length go in blocks of four, the last
// block overlapping the one before it rather than leaving a rest: every block is read before
// the blocks it overlaps are written, so an overlapped pixel is blended from its old value both
// times and gets the same result. Two or three pixels are one block made of two overlapping
// pairs. Lines make runs of two to five pixels, four most often, so this takes one or two
// blocks where a rest would take a block, a pair and a pixel.
[[gnu::always_inline]] inline void BlendSolidRun(std::uint32_t* row, int first, int count,
                                                 const SolidOver& over) {
    using namespace solid_blend_detail;
    if (count == 4) {
        auto* const at = reinterpret_cast<__m128i*>(row + first);
        _mm_storeu_si128(at, BlendFour(_mm_loadu_si128(at), over));
    } else if (count > 4) {
        std::uint32_t* const pixels = row + first;
        auto* const last = reinterpret_cast<__m128i*>(pixels + count - 4);
        const __m128i lastBlock = _mm_loadu_si128(last);
        for (int i = 0; i < count - 4; i += 4) {
            auto* const at = reinterpret_cast<__m128i*>(pixels + i);
            _mm_storeu_si128(at, BlendFour(_mm_loadu_si128(at), over));
        }
        _mm_storeu_si128(last, BlendFour(lastBlock, over));
    } else if (count >= 2) {
        auto* const front = reinterpret_cast<__m128i*>(row + first);
        auto* const back = reinterpret_cast<__m128i*>(row + first + count - 2);
        const __m128i blended =
            BlendFour(_mm_unpacklo_epi64(_mm_loadl_epi64(front), _mm_loadl_epi64(back)), over);
        _mm_storel_epi64(back, _mm_unpackhi_epi64(blended, blended));
        _mm_storel_epi64(front, blended);
    } else if (count == 1) {
        std::uint32_t* const pixel = row + first;
        const __m128i d = _mm_cvtsi32_si128(static_cast<int>(*pixel));
        *pixel = static_cast<std::uint32_t>(_mm_cvtsi128_si32(BlendTwo(d, over)));
    }
}

#else

struct SolidOver {
    std::uint32_t source;
};

inline SolidOver MakeSolidOver(std::uint32_t source) {
    return {source};
}

inline void BlendSolidRun(std::uint32_t* row, int first, int count, const SolidOver& over) {
    if (count > 0) {
        BlendSolidSpan(row + first, count, over.source);
    }
}

#endif

}  // namespace gdiplus_engine
