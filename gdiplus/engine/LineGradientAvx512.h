// The covered pixels of a row blended with a linear gradient sixteen pixels a step, for
// processors with AVX-512 F and BW: the same levels and rounding as the SSE2 and plain loops of
// LineGradient.cpp, bit for bit.
#pragma once

#include <cstdint>

namespace gdiplus_engine {

// A GradientWalk's colour lines and step (LineGradient.h), as plain numbers: the walk's inline
// code is not compiled with AVX-512, where the linker could take it for every caller.
struct GradientLevels {
    std::int64_t base[4];
    std::int64_t slope[4];
    std::uint64_t step;
    bool mirrored;
};

// Pixels [0, width) of one row of `out`, weighed by `coverage`, `start` being the parameter at
// pixel 0. Each step starts at the next covered pixel, found 64 coverage bytes at a time, and
// blends up to sixteen pixels, the row's end masked; an uncovered pixel keeps its value.
void BlendCoveredRowAvx512(const GradientLevels& levels, const unsigned char* coverage,
                           std::uint32_t* out, int width, std::uint64_t start);

}  // namespace gdiplus_engine
