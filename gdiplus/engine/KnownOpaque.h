// Whether every pixel of a surface is known to have alpha 255, so that drawing it may skip the
// blend.
#pragma once

#include <cairo.h>

namespace gdiplus_engine {

// Whether every pixel of `pixels` is known to have alpha 255. The mark is set only where that is
// certain (a decoded picture without transparency, a bitmap covered by a fill with an opaque
// brush) and kept through SourceOver drawing, which never lowers an opaque pixel's alpha. Every
// other way of changing the pixels (a clear, writable pixels handed out) forgets it, so a drawing
// call may rely on it: an opaque image drawn 1:1 with SourceOver is a plain copy.
bool IsKnownOpaque(cairo_surface_t* pixels);
void MarkOpaque(cairo_surface_t* pixels);
void ForgetOpaque(cairo_surface_t* pixels);

}  // namespace gdiplus_engine
