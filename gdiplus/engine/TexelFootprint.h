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
        // The sample centres fill a parallelogram, walked round its corners. Each edge is kept
        // as the v it spans and the u it reaches at either end, so that a row costs no division.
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
        for (int k = 0; k < 4; ++k) {
            const int next = (k + 1) % 4;
            const bool rising = vs[k] <= vs[next];
            const int low = rising ? k : next;
            const int high = rising ? next : k;
            const double dv = vs[high] - vs[low];
            edges_[k] = {vs[low], vs[high], us[low], dv > 0.0 ? (us[high] - us[low]) / dv : 0.0};
        }
        const double leftmost = *std::min_element(us, us + 4);
        origin_ =
            (static_cast<std::int64_t>(std::floor(leftmost / width)) - 1) * std::int64_t{width};
        lowest_ = static_cast<std::int64_t>(std::floor(*std::min_element(vs, vs + 4))) - 1;
        const auto highest =
            static_cast<std::int64_t>(std::floor(*std::max_element(vs, vs + 4))) + 2;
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

    // Row `row`, before it wraps, is `wrappedRow` of the tile.
    template <typename Visit>
    void VisitRow(std::int64_t row, int wrappedRow, Visit& visit) const {
        // Row `row` is read by the samples whose v lies in [row - 1, row + 1), widened a little.
        const double bottom = static_cast<double>(row) - 1.5;
        const double top = static_cast<double>(row) + 1.5;
        double left = HUGE_VAL;
        double right = -HUGE_VAL;
        for (const Edge& edge : edges_) {
            const double from = std::max(bottom, edge.lowV);
            const double to = std::min(top, edge.highV);
            if (from > to) {
                continue;
            }
            const double a = edge.uAtLow + (from - edge.lowV) * edge.uPerV;
            const double b = edge.uAtLow + (to - edge.lowV) * edge.uPerV;
            left = std::min(left, std::min(a, b));
            right = std::max(right, std::max(a, b));
        }
        if (left > right) {
            return;
        }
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

    struct Edge {
        double lowV, highV;  // lowV <= highV
        double uAtLow, uPerV;
    };

    int width_;
    int height_;
    Edge edges_[4];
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
