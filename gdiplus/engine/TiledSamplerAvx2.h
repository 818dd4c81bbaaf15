// The tiled sampler's widest kernel, for processors with AVX2: eight samples per step, their
// coordinates walked in vector registers and their texels loaded pair by pair. It reaches the same
// integer result as the SSE2 and plain paths, so that every path draws the same pixels.
#pragma once

#include <cstdint>

namespace gdiplus_engine {

// One safe run: `count` samples (at least 1) whose four texels are neighbours in the tile,
// so that nothing wraps. Sample k lies at (x + k * dx, y + k * dy), 32.32 fixed point, each
// coordinate in [0, the tile's last texel) for every k. The texels are drawn with SourceOver into
// out[0, count), or with `replace` stored as they are, out's content unread.
void FillSafeRunAvx2(const std::uint32_t* pixels, std::ptrdiff_t stride, std::int64_t x,
                     std::int64_t dx, std::int64_t y, std::int64_t dy, std::uint32_t* out,
                     int count, bool replace);

}  // namespace gdiplus_engine
