// A frame composed in memory its window can show, presented without being copied: the bitmap's
// memory and the window's pixels swap roles.
//
// A bitmap of a device context's size, made while a surface on that device context lives, is
// made in memory that the device context's window offers (PresentableWindow). Drawn 1:1 over the
// whole of that surface, opaque, it is not copied: the copy waits, deferred as a swap. When the
// last surface on the device context goes and only the engine still holds the bitmap's memory,
// the window takes that memory as its pixels, and its former pixels serve the next such bitmap.
// Whatever would tell the two apart first settles the swap as the copy it stands for: a drawing
// call on the window's pixels or on the bitmap's, the bitmap still held when the window's
// surfaces go. (A device context given back while a surface still draws on it, which a debug
// build reports, shows the frame at the next present rather than at that one.)
#pragma once

#include <cairo.h>

#include "gdiplus/GdiPlusFlat.h"

namespace gdiplus_engine {

class Graphics;

// Pixels for a new `width` x `height` bitmap in memory that the window of the newest live surface
// on a device context offers, where the device context has that size; null otherwise, and the
// caller makes pixels of its own.
cairo_surface_t* CreateShowablePixels(int width, int height);
// For a draw of `source` 1:1 over the whole of `window`'s pixels: true, drawing nothing now,
// where the copy can wait as a swap (`source` opaque, in memory the window can show). Drawing
// the waiting bitmap there again is nothing more.
bool DeferAsSwap(const Graphics& window, cairo_surface_t* source);
// Before `pixels` are read or written: a deferred swap they take part in becomes the copy.
void SettleDeferredSwap(cairo_surface_t* pixels);
// The last surface on device context `dc` went: its deferred swap is made, or copied where the
// bitmap's memory is still held.
void FinishDeferredSwap(const HDC__* dc);
// Lets go of the memory kept for the next bitmap and of any deferred swap; at the end of GDI+.
void ReleaseKeptShowableMemory();

}  // namespace gdiplus_engine
