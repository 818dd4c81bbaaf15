// Solid colours blended straight into ARGB32 pixels, bit for bit as cairo and pixman blend them:
// the line fan's spans are too short for cairo's per-rectangle path to pay.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gdiplus/GdiPlusFlat.h"

namespace gdiplus_engine {

// The premultiplied pixel cairo makes of `color` when it is set as a solid source: each
// channel times alpha to 16 bits, rounded, then its high byte.
std::uint32_t PremultipliedSolid(ARGB color);

// `count` pixels from `pixels` get `source` (premultiplied) drawn over them with SourceOver,
// rounded as pixman rounds: d = s + d * (255 - alpha(s)) / 255, per channel, saturated.
void BlendSolidSpan(std::uint32_t* pixels, int count, std::uint32_t source);

struct Span;  // Pen.h

// `source` (premultiplied) drawn as BlendSolidSpan draws it over each of `count` spans of the
// ARGB32 rows at `data`, `stride` bytes apart: the colour is made ready once for all of them.
void BlendSolidSpans(unsigned char* data, int stride, const Span* spans, std::size_t count,
                     std::uint32_t source);

// SourceOver of one premultiplied texel; the common opaque and empty cases cost a compare.
inline void BlendSampledTexel(std::uint32_t* pixel, std::uint32_t texel) {
    if (texel >= 0xFF000000u) {
        *pixel = texel;
    } else if (texel != 0) {
        BlendSolidSpan(pixel, 1, texel);
    }
}

}  // namespace gdiplus_engine
