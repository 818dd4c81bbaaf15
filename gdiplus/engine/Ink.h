// Where a new bitmap's pixels may be other than transparent black: its ink. A bitmap made in memory
// (CreateLazilyClearedPixels) notes, row by row, the columns that drawing calls have written since
// its clear; everything else is transparent black. When the bitmap goes, its memory is kept with
// that note for the next bitmap of the same size, so that the next clear zeroes only what was
// inked, and drawing such a bitmap over another surface skips what is transparent anyway. A frame
// drawn without a picture inks an eighth of its bitmap.
//
// A call that writes pixels itself takes them from its surface's Graphics::Target (which makes a
// pending clear first) and notes what it writes; cairo drawing goes through Graphics::Context,
// which counts the whole target as inked, and so do the pixels that Image::PixelsForDrawing hands
// out. Pixels of any other origin (a decoded picture, a device context's) have no note: every
// pixel of theirs counts as inked.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <climits>
#include <memory>

struct PresentableMemory;

namespace gdiplus_engine {

// Columns [left, right) of one row; none when left >= right.
struct InkRow {
    int left;
    int right;
};

// The note of a row nothing has been drawn on: any columns widen it to themselves.
inline constexpr InkRow NO_INK = {INT_MAX, 0};

// Widens `row` to hold columns [first, end), with first at least 0 and end at most the surface's
// width. An empty run (first at or past end) may widen it too, without a test for it: the ink may
// hold more than what was drawn, never less.
inline void Widen(InkRow& row, int first, int end) {
    row.left = std::min(row.left, first);
    row.right = std::max(row.right, end);
}

// A new bitmap's pixels: transparent black, but cleared only when first read or drawn on. Every
// reader of pixels that may be such a bitmap's calls ClearIfPending first (Image::Pixels and
// Graphics::Context do); a fill that writes every pixel without reading any may instead skip the
// clear and DropPendingClear afterwards.
cairo_surface_t* CreateLazilyClearedPixels(int width, int height);
// The same in memory a window can show (PresentSwap.h), `stride` bytes to a row, whose content is
// anything: all of it counts as inked. Null when cairo refuses the memory.
cairo_surface_t* CreateLazilyClearedPixelsIn(std::shared_ptr<PresentableMemory> showable, int width,
                                             int height, int stride);
// Pixels made by either serve a new bitmap again: their ink is cleared when they are first used.
void RenewLazilyCleared(cairo_surface_t* pixels);
// The window's memory under pixels made by CreateLazilyClearedPixelsIn; null for any others.
const std::shared_ptr<PresentableMemory>* ShowableMemoryOf(cairo_surface_t* pixels);
bool IsClearPending(cairo_surface_t* pixels);
void ClearIfPending(cairo_surface_t* pixels);
void DropPendingClear(cairo_surface_t* pixels);

// The ink of `pixels`, one row per pixel row, for a call that writes pixels itself to widen as it
// writes them; null when every pixel already counts as inked. Only after the pixels' pending
// clear (Graphics::Target makes it).
InkRow* InkRows(cairo_surface_t* pixels);
// Notes the box (x, y, width, height), which must lie on the surface, as inked.
void AddInk(cairo_surface_t* pixels, const int box[4]);
// Every pixel counts as inked from now on: for writers that do not say where they write.
void InkEverywhere(cairo_surface_t* pixels);

// Frees the memory kept for the next bitmap; at the end of GDI+.
void ReleaseKeptBitmapMemory();

}  // namespace gdiplus_engine
