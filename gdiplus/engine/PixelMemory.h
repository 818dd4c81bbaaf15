// The memory under the engine's pixels: ARGB32 rows the engine allocates, the surfaces over them,
// and the decoded pictures' memory kept for the next picture of their size.
#pragma once

#include <cairo.h>

namespace gdiplus_engine {

// A new transparent-black ARGB32 surface, or null when it cannot be allocated.
cairo_surface_t* CreatePixels(int width, int height);

// A new ARGB32 surface whose memory is not written yet, or null: for a decoder that writes every
// pixel itself.
cairo_surface_t* CreateUnfilledPixels(int width, int height);

// The same for a decoded picture, in the memory of the last decoded picture let go of where that
// had the same size: a camera's photograph replaced by the next one is decoded into memory already
// mapped, where fresh memory costs the kernel a quarter of the decode to fault in (50 ms of 200
// for 24 megapixels) and a quarter as long again to unmap. At most one such memory waits, and
// no longer than the next load of an image file.
cairo_surface_t* CreateRecycledPixels(int width, int height);
// Lets go of the waiting memory (at the end of every image file's load, and at GDI+'s end).
void ReleaseRecycledPixels();

// Unfilled ARGB32 rows for `width` x `height` pixels, with cairo's stride for them in `stride`;
// null when there is no such size or no memory. Freed with std::free.
void* AllocateRows(int width, int height, int& stride);

// A surface over `memory`, which goes to `release` with `owner` when cairo lets go of it; null
// when cairo refuses either, and then the caller still owns both.
cairo_surface_t* SurfaceOverRows(void* memory, int width, int height, int stride,
                                 const cairo_user_data_key_t& key, void* owner,
                                 cairo_destroy_func_t release);

}  // namespace gdiplus_engine
