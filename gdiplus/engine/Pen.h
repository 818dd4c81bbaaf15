// Pens and the pixels a pen's line covers.
#pragma once

#include <cstdint>
#include <vector>

#include "gdiplus/GdiPlusFlat.h"
#include "gdiplus/engine/Ink.h"

namespace gdiplus_engine {

class Pen final : public GpPen {
  public:
    Pen(ARGB color, REAL width) : color_(color), width_(width) {}
    ARGB Color() const { return color_; }
    REAL Width() const { return width_; }

  private:
    ARGB color_;
    REAL width_;
};

Pen* PenFromHandle(GpPen* handle);

// A run of covered pixels on one row: x from `first` to `last`, inclusive.
struct Span {
    int y;
    int first;
    int last;
};

// The pixels of a non-antialiased line with flat caps, as GDI+ draws it by default: the line's
// outline (the segment widened by half the pen's width on each side) has its corners rounded to
// whole pixels, and a pixel is covered when its centre lies inside, its left and top edges
// counting as inside. A line of zero length covers nothing. Only rows and columns from 0 to
// `rows` - 1 and `columns` - 1 are given, in `spans`, which is emptied first: a caller that
// keeps it keeps its capacity from line to line.
void LineSpans(double x1, double y1, double x2, double y2, double width, int columns, int rows,
               std::vector<Span>& spans);

// Rows [top, bottom).
struct RowRange {
    int top;
    int bottom;
};

// The pixels LineSpans gives, with `source` (premultiplied) drawn over them as BlendSolidSpan
// draws it, straight into the ARGB32 rows at `data`, `stride` bytes apart, each row walked and
// blended at once; `ink`, unless null, has a row for each of `rows`, each widened by the pixels
// drawn on it. Returns rows that hold every pixel drawn (possibly some more).
RowRange BlendLine(double x1, double y1, double x2, double y2, double width, unsigned char* data,
                   int stride, int columns, int rows, std::uint32_t source, InkRow* ink = nullptr);

}  // namespace gdiplus_engine
