// SourceOver of an image's pixels, eight at a time, for processors with AVX2: the same arithmetic
// as BlendPixelsOver's SSE2 loop, bit for bit.
#pragma once

#include <cstdint>

namespace gdiplus_engine {

// BlendPixelsOver for the first pixels of `count`, in blocks of eight; returns how many it blended
// (the rest, fewer than eight, are the caller's). A block whose eight source pixels are all
// transparent black leaves its pixels untouched.
int BlendPixelsOverAvx2(std::uint32_t* pixels, const std::uint32_t* under,
                        const std::uint32_t* source, int count);

}  // namespace gdiplus_engine
