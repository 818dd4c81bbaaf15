#include "gdiplus/engine/SolidBlend.h"

#include <algorithm>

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
void BlendSolidSpan(std::uint32_t* pixels, int count, std::uint32_t source) {
    if (source >= 0xFF000000u) {
        std::fill_n(pixels, count, source);
    } else {
        BlendSolidRun(pixels, 0, count, MakeSolidOver(source));
    }
}
#else
namespace {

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
        const std::uint32_t scaled = ScalePixel(d, inverse);
        const std::uint32_t rb = AddPair(scaled, source);
        const std::uint32_t ag = AddPair(scaled >> 8, source >> 8);
        pixels[i] = rb | ag << 8;
    }
}

#endif

}  // namespace gdiplus_engine
