// The background's hot loop: a tiled texture sampled bilinearly through an affine transform and
// drawn with SourceOver, straight into ARGB32 pixels. It gives what cairo's general path gives
// (pixman's bilinear filter with 7-bit weights, a tile repeating without seams) within one level
// per channel, at a fraction of its cost: coordinates in 32.32 fixed point that wrap around the
// tile by one compare per step, and the four taps blended in SSE2 registers.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>

#include "gdiplus/engine/ProcessorFeatures.h"

namespace gdiplus_engine {

struct TexelTile {
    const std::uint32_t* pixels;  // premultiplied ARGB32
    int width;
    int height;
    std::ptrdiff_t stride;  // in pixels
};

struct PixelBox {
    int x;
    int y;
    int width;
    int height;
};

// How sampled texels meet the target: drawn over it, or stored as they are where the target
// stands for transparent black and must not be read.
enum class TexelWrite { SourceOver, Replace };

// Fills `box` of `target` (premultiplied ARGB32, `stride` in pixels) from `tile` repeated in
// both directions. `worldToTexture` maps the world point (i, j), the centre of pixel (i, j), to
// texture space, where texel (i, j) is centred on (i, j). False, touching nothing, when the
// transform is too large for the fixed-point walk; the caller then draws another way. Every
// kernel draws the same pixels.
bool FillTiledBilinear(const TexelTile& tile, const cairo_matrix_t& worldToTexture,
                       std::uint32_t* target, std::ptrdiff_t stride, const PixelBox& box,
                       TexelWrite write = TexelWrite::SourceOver,
                       VectorKernel kernel = VectorKernel::Widest);

}  // namespace gdiplus_engine
