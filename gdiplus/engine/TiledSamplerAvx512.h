// The tiled sampler's kernel for processors with AVX-512 (F and BW): sixteen samples per step,
// four to a register, with the AVX2 kernel's integer arithmetic, so that every path draws the same
// pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gdiplus_engine {

// As FillSafeRunAvx2, for any `count` from 1 on.
void FillSafeRunAvx512(const std::uint32_t* pixels, std::ptrdiff_t stride, std::int64_t x,
                       std::int64_t dx, std::int64_t y, std::int64_t dy, std::uint32_t* out,
                       int count, bool replace);

}  // namespace gdiplus_engine
