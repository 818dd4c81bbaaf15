// Premultiplied alpha, in which the GDI+ engine, cairo and the headless window keep pixels: each
// colour channel weighed by alpha / 255 and rounded to the nearest whole value. The decoded
// pictures, the headless window's fill and the frame dump's PNG round alike.
#pragma once

#include <cstdint>

// A colour channel (0 to 255) weighed by `alpha` (0 to 255). c·a / 255 is never a half, so adding
// 127 before the division rounds it to the nearest.
constexpr std::uint32_t PremultiplyChannel(std::uint32_t channel, std::uint32_t alpha) {
    return (channel * alpha + 127u) / 255u;
}

// A straight 0xAARRGGBB colour as premultiplied 0xAARRGGBB.
constexpr std::uint32_t Premultiply(std::uint32_t argb) {
    const std::uint32_t alpha = argb >> 24;
    return alpha << 24 | PremultiplyChannel(argb >> 16 & 0xFFu, alpha) << 16 |
           PremultiplyChannel(argb >> 8 & 0xFFu, alpha) << 8 |
           PremultiplyChannel(argb & 0xFFu, alpha);
}
