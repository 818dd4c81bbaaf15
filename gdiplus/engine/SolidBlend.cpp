#include "gdiplus/engine/SolidBlend.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "gdiplus/engine/Pen.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace gdiplus_engine {
namespace {

std::uint32_t ToShort(double value) {
    return static_cast<std::uint32_t>(value * 65535.0 + 0.5);
}

}  // namespace

std::uint32_t PremultipliedSolid(ARGB color) {
    const double alpha = static_cast<double>(color >> 24) / 255.0;
    const auto channel = [&](int shift) {
        const double value = static_cast<double>(color >> shift & 0xFF) / 255.0;
        return ToShort(value * alpha) >> 8;
    };
    return (ToShort(alpha) >> 8) << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
}

#ifdef __SSE2__
namespace {

// A premultiplied colour ready for SourceOver: its alpha's complement in every 16-bit lane and
// the colour itself in every pixel.
struct SolidOver {
    __m128i weight;
    __m128i solid;
};

SolidOver MakeSolidOver(std::uint32_t source) {
    return {_mm_set1_epi16(static_cast<short>(255u - (source >> 24))),
            _mm_set1_epi32(static_cast<int>(source))};
}

// d * inverse / 255 per 16-bit channel, rounded as pixman rounds, (t + (t >> 8)) >> 8 with
// t = d * inverse + 128: the plain path's arithmetic on eight channels at a time. That equals
// (t * 257) >> 16, the high half of one multiply: t + t / 256 and t + (t >> 8) differ by less
// than 1, too little to straddle a multiple of 256 above the whole number t + (t >> 8).
__m128i BlendChannels(__m128i destination, __m128i inverse) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(destination, inverse), _mm_set1_epi16(0x80));
    return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}

// The pixels in the low half of `d` (two of them) with the colour drawn over them.
__m128i BlendLow(__m128i d, const SolidOver& over) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i blended =
        _mm_packus_epi16(BlendChannels(_mm_unpacklo_epi8(d, zero), over.weight), zero);
    return _mm_adds_epu8(blended, over.solid);
}

// Four pixels a step, then a pair and a single one: the fan's steep lines make spans of two or
// three pixels, so the rest matters as much as the steps. Inlined into the span loop, whose
// spans are too short to pay for a call each.
[[gnu::always_inline]] inline void BlendRun(std::uint32_t* pixels, int count,
                                            const SolidOver& over) {
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 3 < count; i += 4) {
        auto* const at = reinterpret_cast<__m128i*>(pixels + i);
        const __m128i d = _mm_loadu_si128(at);
        const __m128i blended =
            _mm_packus_epi16(BlendChannels(_mm_unpacklo_epi8(d, zero), over.weight),
                             BlendChannels(_mm_unpackhi_epi8(d, zero), over.weight));
        _mm_storeu_si128(at, _mm_adds_epu8(blended, over.solid));
    }
    if (i + 1 < count) {
        auto* const at = reinterpret_cast<__m128i*>(pixels + i);
        _mm_storel_epi64(at, BlendLow(_mm_loadl_epi64(at), over));
        i += 2;
    }
    if (i < count) {
        const __m128i d = _mm_cvtsi32_si128(static_cast<int>(pixels[i]));
        pixels[i] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(BlendLow(d, over)));
    }
}

}  // namespace

void BlendSolidSpan(std::uint32_t* pixels, int count, std::uint32_t source) {
    if (source >= 0xFF000000u) {
        std::fill_n(pixels, count, source);
    } else {
        BlendRun(pixels, count, MakeSolidOver(source));
    }
}

void BlendSolidSpans(unsigned char* data, int stride, const Span* spans, std::size_t count,
                     std::uint32_t source) {
    const bool opaque = source >= 0xFF000000u;
    const SolidOver over = MakeSolidOver(source);
    for (const Span& span : std::span(spans, count)) {
        auto* const row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t{span.y} * stride);
        if (opaque) {
            std::fill(row + span.first, row + span.last + 1, source);
        } else {
            BlendRun(row + span.first, span.last - span.first + 1, over);
        }
    }
}
#else
namespace {

// x * a / 255 on the two channels in bits 0-7 and 16-23 of `x`, rounded as pixman does.
std::uint32_t MultiplyPair(std::uint32_t x, std::uint32_t a) {
    std::uint32_t t = (x & 0xFF00FFu) * a + 0x800080u;
    t = (t + ((t >> 8) & 0xFF00FFu)) >> 8;
    return t & 0xFF00FFu;
}

// x + y on those two channels, each saturated at 255.
std::uint32_t AddPair(std::uint32_t x, std::uint32_t y) {
    std::uint32_t t = (x & 0xFF00FFu) + (y & 0xFF00FFu);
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
        const std::uint32_t rb = AddPair(MultiplyPair(d, inverse), source);
        const std::uint32_t ag = AddPair(MultiplyPair(d >> 8, inverse), source >> 8);
        pixels[i] = rb | ag << 8;
    }
}

void BlendSolidSpans(unsigned char* data, int stride, const Span* spans, std::size_t count,
                     std::uint32_t source) {
    for (const Span& span : std::span(spans, count)) {
        auto* const row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t{span.y} * stride);
        BlendSolidSpan(row + span.first, span.last - span.first + 1, source);
    }
}

#endif

}  // namespace gdiplus_engine
