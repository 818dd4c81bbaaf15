// SourceOver of an image's pixels, sixteen at a time, for processors with AVX-512 F and BW: the
// same arithmetic as BlendPixelsOver's SSE2 loop, bit for bit.
#pragma once

#include <cstdint>

namespace gdiplus_engine {

// BlendPixelsOver for any `count`: blocks of up to sixteen pixels that end on the cache lines of
// `pixels`, so that each block reads and writes one line, the ragged ends masked. A block whose
// sixteen source pixels are all transparent black leaves its line untouched.
void BlendPixelsOverAvx512(std::uint32_t* pixels, const std::uint32_t* under,
                           const std::uint32_t* source, int count);

}  // namespace gdiplus_engine
