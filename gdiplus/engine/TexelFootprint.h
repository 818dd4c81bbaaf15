// Which texels of a repeating tile a bilinear walk over a box of pixels reads, texture row by
// texture row: what the tiled sampler fetches ahead of its walk.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace gdiplus_engine {

// floor() without a call into the C library, for values far inside what 64 bits hold.
inline std::int64_t FloorToInt(double value) {
    const auto truncated = static_cast<std::int64_t>(value);
    return truncated - (value < static_cast<double>(truncated) ? 1 : 0);
}

// The texture rows, in ascending order of the rows the box reaches before they wrap, that the
// bilinear samples of `box` read from, each with the texels [first, last] it reads, wrapped into
// the tile (0 <= first <= last < width; a run that wraps is given as two). Sample (i, j) lies at
// m * (i, j) and reads texels floor and floor + 1 on each axis. The runs are generous by a texel
// on each side, so that a walk in fixed point, which may round a coordinate the other way, stays
// inside them. A band of rows that wraps more than once round the tile visits rows more than
// once. `m` must keep every coordinate of the box far inside what a 64-bit integer holds. The
// rows are numbered from 0 to Rows() - 1, so that a walk can take them a few at a time.
class TexelFootprint {
  public:
    TexelFootprint(const cairo_matrix_t& m, int boxX, int boxY, int boxWidth, int boxHeight,
                   int width, int height)
        : width_(width), height_(height) {
        // The sample centres fill a parallelogram, walked round its corners.
        const double xs[4] = {static_cast<double>(boxX), static_cast<double>(boxX + boxWidth - 1),
                              static_cast<double>(boxX + boxWidth - 1), static_cast<double>(boxX)};
        const double ys[4] = {static_cast<double>(boxY), static_cast<double>(boxY),
                              static_cast<double>(boxY + boxHeight - 1),
                              static_cast<double>(boxY + boxHeight - 1)};
        double us[4];
        double vs[4];
        for (int k = 0; k < 4; ++k) {
            us[k] = m.xx * xs[k] + m.xy * ys[k] + m.x0;
            vs[k] = m.yx * xs[k] + m.yy * ys[k] + m.y0;
        }
        lowV_ = *std::min_element(vs, vs + 4);
        highV_ = *std::max_element(vs, vs + 4);
        ChainEdges(us, vs);
        const double leftmost = *std::min_element(us, us + 4);
        origin_ =
            (static_cast<std::int64_t>(std::floor(leftmost / width)) - 1) * std::int64_t{width};
        lowest_ = static_cast<std::int64_t>(std::floor(lowV_)) - 1;
        const auto highest = static_cast<std::int64_t>(std::floor(highV_)) + 2;
        rows_ = highest - lowest_ + 1;
        firstWrappedRow_ = static_cast<int>(((lowest_ % height) + height) % height);
    }

    std::int64_t Rows() const { return rows_; }

    // Calls visit(row, first, last) for the texels of the rows [from, to), each once or, where
    // they wrap, twice; for none where the box reads nothing of it.
    template <typename Visit>
    void VisitRows(std::int64_t from, std::int64_t to, Visit&& visit) const {
        int wrappedRow = Wrap(firstWrappedRow_ + from, height_);
        for (std::int64_t index = from; index < to;
             ++index, wrappedRow = wrappedRow + 1 == height_ ? 0 : wrappedRow + 1) {
            VisitRow(lowest_ + index, wrappedRow, visit);
        }
    }

  private:
    // `value` (at least 0) modulo `size`, without a division where it lies within two sizes.
    static int Wrap(std::int64_t value, int size) {
        if (value < size) {
            return static_cast<int>(value);
        }
        return static_cast<int>(value < 2 * std::int64_t{size} ? value - size : value % size);
    }

    // The parallelogram is convex: its left side is the greatest of the lines through that
    // side's edges, least at the leftmost corner, so that over a span of v its least u lies at
    // that corner or on the line of the edge that reaches the span's end nearer to it; the right
    // side the same way round. A row reads each side's two lines once, at one end of its span,
    // instead of clipping all four edges to it.
    void ChainEdges(const double (&us)[4], const double (&vs)[4]) {
        const int leftmost = static_cast<int>(std::min_element(us, us + 4) - us);
        const int rightmost = static_cast<int>(std::max_element(us, us + 4) - us);
        left_ = Side::At(us[leftmost]);
        right_ = Side::At(us[rightmost]);
        // Walked in the corners' order, v rises along one side and falls along the other: which
        // is which follows from the way round they turn.
        double twiceArea = 0.0;
        for (int k = 0; k < 4; ++k) {
            const int next = (k + 1) % 4;
            twiceArea += us[k] * vs[next] - us[next] * vs[k];
        }
        int leftLines = 0;
        int rightLines = 0;
        for (int k = 0; k < 4; ++k) {
            const int next = (k + 1) % 4;
            const double dv = vs[next] - vs[k];
            if (dv == 0.0) {
                continue;  // level, or no edge at all: its ends are the sides' ends
            }
            const double uPerV = (us[next] - us[k]) / dv;
            const bool onLeft = (dv > 0.0) == (twiceArea <= 0.0);
            if (onLeft && leftLines < 2) {
                // Below the leftmost corner u falls as v rises: least at the span's top.
                left_.lines[leftLines++] = {us[k], vs[k], uPerV, uPerV < 0.0};
            } else if (!onLeft && rightLines < 2) {
                // Below the rightmost corner u rises with v: greatest at the span's top.
                right_.lines[rightLines++] = {us[k], vs[k], uPerV, uPerV > 0.0};
            }
        }
    }

    // Row `row`, before it wraps, is `wrappedRow` of the tile.
    template <typename Visit>
    [[gnu::always_inline]] void VisitRow(std::int64_t row, int wrappedRow, Visit& visit) const {
        // Row `row` is read by the samples whose v lies in [row - 1, row + 1), widened a little.
        const double bottom = std::max(static_cast<double>(row) - 1.5, lowV_);
        const double top = std::min(static_cast<double>(row) + 1.5, highV_);
        if (bottom > top) {
            return;
        }
        const double left = std::max(
            {left_.extreme, left_.lines[0].At(bottom, top), left_.lines[1].At(bottom, top)});
        const double right = std::min(
            {right_.extreme, right_.lines[0].At(bottom, top), right_.lines[1].At(bottom, top)});
        const std::int64_t first = FloorToInt(left) - 1 - origin_;
        const std::int64_t last = FloorToInt(right) + 2 - origin_;
        if (last - first + 1 >= width_) {
            visit(wrappedRow, 0, width_ - 1);
            return;
        }
        const int start = Wrap(first, width_);
        const int end = start + static_cast<int>(last - first);
        if (end < width_) {
            visit(wrappedRow, start, end);
        } else {
            visit(wrappedRow, start, width_ - 1);
            visit(wrappedRow, 0, end - width_);
        }
    }

    // The line through an edge, read at the end of a span of v that `atTop` names.
    struct SideLine {
        double u, v;  // a point of the edge
        double uPerV;
        bool atTop;
        double At(double bottom, double top) const {
            return u + ((atTop ? top : bottom) - v) * uPerV;
        }
    };
    // A side's extreme u, and the lines of its edges, the ones it lacks standing at that u.
    struct Side {
        double extreme;
        SideLine lines[2];
        static Side At(double u) { return {u, {{u, 0.0, 0.0, false}, {u, 0.0, 0.0, false}}}; }
    };

    int width_;
    int height_;
    double lowV_;
    double highV_;
    Side left_;
    Side right_;
    std::int64_t origin_;  // every u of the box lies at or above it, a whole number of tiles
    std::int64_t lowest_;  // the first row, before it wraps
    std::int64_t rows_;
    int firstWrappedRow_;
};

// Every row of the footprint in order.
template <typename Visit>
void ForEachFootprintRow(const cairo_matrix_t& m, int boxX, int boxY, int boxWidth, int boxHeight,
                         int width, int height, Visit&& visit) {
    const TexelFootprint footprint(m, boxX, boxY, boxWidth, boxHeight, width, height);
    footprint.VisitRows(0, footprint.Rows(), visit);
}

}  // namespace gdiplus_engine
