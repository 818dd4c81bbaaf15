#include "gdiplus/engine/Pen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "gdiplus/engine/Engine.h"

namespace gdiplus_engine {
namespace {

struct Point {
    double x;
    double y;
};

using Outline = std::array<Point, 4>;

// Where the outline's edges cross row `y`, given as [left, right); false when the row misses it.
// Each crossing is a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y) in doubles: the exact walk below
// must give the same ceilings.
bool RowExtent(const Outline& outline, double y, double& left, double& right) {
    left = INFINITY;
    right = -INFINITY;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const Point& a = outline[i];
        const Point& b = outline[(i + 1) % outline.size()];
        if ((a.y <= y && y < b.y) || (b.y <= y && y < a.y)) {
            const double x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    return left < right;
}

// Any outline, however far out or wide: the crossings as doubles, row by row.
void SpansByDivision(const Outline& outline, int firstRow, int endRow, int columns,
                     std::vector<Span>& spans) {
    spans.clear();
    for (int y = firstRow; y < endRow; ++y) {
        double left = 0.0;
        double right = 0.0;
        if (!RowExtent(outline, y, left, right)) {
            continue;
        }
        const double first = std::max(std::ceil(left), 0.0);
        const double last = std::min(std::ceil(right) - 1.0, static_cast<double>(columns) - 1.0);
        if (first <= last) {
            spans.push_back(Span{y, static_cast<int>(first), static_cast<int>(last)});
        }
    }
}

// Corners within this distance of the origin make the walk's whole-number results equal to the
// doubles': every product (y - a.y) * (b.x - a.x) stays within 2^50, so it is exact; a quotient
// that is not an integer lies at least 2^-25 from one, while rounding moves it by at most 2^-28
// and the sum a.x + quotient by at most 2^-27; neither crosses an integer, so the ceilings agree.
constexpr double EXACT_LIMIT = 1 << 24;

bool WithinExactLimit(const Outline& outline) {
    return std::all_of(outline.begin(), outline.end(), [](const Point& p) {
        return std::abs(p.x) <= EXACT_LIMIT && std::abs(p.y) <= EXACT_LIMIT;
    });
}

struct Corner {
    std::int64_t x;
    std::int64_t y;
};

using Corners = std::array<Corner, 4>;

// The smallest integer not below n / d, for d > 0.
std::int64_t CeilDiv(std::int64_t n, std::int64_t d) {
    const std::int64_t q = n / d;
    return q * d < n ? q + 1 : q;
}

// A side of the outline between two corners, crossing rows [top, bottom).
struct Edge {
    Corner a;
    Corner b;
    std::int64_t top;
    std::int64_t bottom;
};

// The ceiling of an edge's crossing of one row after another. The crossing
// a.x + (y - a.y) * dx / dy is walked as a.x + n / d with d = |dy|: its ceiling x and the
// remainder (x - a.x) * d - n step by whole numbers, an add or two per row and no division.
class EdgeWalk {
  public:
    EdgeWalk(const Edge& edge, std::int64_t row) {
        const std::int64_t dy = edge.b.y - edge.a.y;
        d_ = dy > 0 ? dy : -dy;
        const std::int64_t step = dy > 0 ? edge.b.x - edge.a.x : edge.a.x - edge.b.x;
        const std::int64_t n = (row - edge.a.y) * step;
        const std::int64_t q = CeilDiv(n, d_);
        x_ = edge.a.x + q;
        remainder_ = q * d_ - n;
        stepX_ = CeilDiv(step, d_);
        stepRemainder_ = stepX_ * d_ - step;
    }

    // This row's ceiling; the next call gives the next row's.
    int Next() {
        const int x = static_cast<int>(x_);
        x_ += stepX_;
        remainder_ += stepRemainder_;
        if (remainder_ >= d_) {
            remainder_ -= d_;
            --x_;
        }
        return x;
    }

  private:
    std::int64_t x_;
    std::int64_t remainder_;
    std::int64_t stepX_;
    std::int64_t stepRemainder_;
    std::int64_t d_;
};

// The outline's edges that go down the rows (or up them), in the order of their rows. Their
// rows follow on from one another without gap or overlap: rounding is monotonic, so the two
// long sides (from y1 + ny to y2 + ny and from y2 - ny to y1 - ny) cannot both go down, nor
// can the two ends (from y2 + ny to y2 - ny and from y1 - ny to y1 + ny); the rows thus run
// down one chain of edges from the top corner to the bottom one and up the other.
std::size_t Chain(const Corners& corners, bool down, std::array<Edge, 4>& edges) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Corner a = corners[i];
        const Corner b = corners[(i + 1) % corners.size()];
        if (down ? a.y < b.y : a.y > b.y) {
            edges[count++] = Edge{a, b, std::min(a.y, b.y), std::max(a.y, b.y)};
        }
    }
    std::sort(edges.begin(), edges.begin() + static_cast<std::ptrdiff_t>(count),
              [](const Edge& e, const Edge& f) { return e.top < f.top; });
    return count;
}

// The common case, an outline near the surface: each row crosses exactly one edge of each
// chain, and the two chains are walked together, a band of rows per pair of edges.
void SpansByWalk(const Corners& corners, int firstRow, int endRow, int columns,
                 std::vector<Span>& spans) {
    spans.clear();
    std::array<Edge, 4> downs;
    std::array<Edge, 4> ups;
    const std::size_t downCount = Chain(corners, true, downs);
    const std::size_t upCount = Chain(corners, false, ups);
    std::size_t down = 0;
    std::size_t up = 0;
    std::int64_t y = firstRow;
    while (y < endRow) {
        while (down < downCount && downs[down].bottom <= y) {
            ++down;
        }
        while (up < upCount && ups[up].bottom <= y) {
            ++up;
        }
        if (down == downCount || up == upCount) {  // never, as Chain says; but never past them
            return;
        }
        EdgeWalk one(downs[down], y);
        EdgeWalk other(ups[up], y);
        const std::int64_t bandEnd =
            std::min({downs[down].bottom, ups[up].bottom, std::int64_t{endRow}});
        for (; y < bandEnd; ++y) {
            const int a = one.Next();
            const int b = other.Next();
            const int first = std::max(std::min(a, b), 0);
            const int last = std::min(std::max(a, b) - 1, columns - 1);
            if (first <= last) {
                spans.push_back(Span{static_cast<int>(y), first, last});
            }
        }
    }
}

}  // namespace

void LineSpans(double x1, double y1, double x2, double y2, double width, int columns, int rows,
               std::vector<Span>& spans) {
    const double length = std::hypot(x2 - x1, y2 - y1);
    if (length == 0.0 || columns <= 0) {
        spans.clear();
        return;
    }
    // A pen thinner than a pixel still draws one pixel wide.
    const double half = std::max(std::abs(width), 1.0) / 2.0;
    const double nx = -(y2 - y1) / length * half;
    const double ny = (x2 - x1) / length * half;
    const auto corner = [](double x, double y) {
        return Point{std::floor(x + 0.5), std::floor(y + 0.5)};
    };
    const Outline outline = {corner(x1 + nx, y1 + ny), corner(x2 + nx, y2 + ny),
                             corner(x2 - nx, y2 - ny), corner(x1 - nx, y1 - ny)};
    double top = INFINITY;
    double bottom = -INFINITY;
    for (const Point& p : outline) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    // Clamped before the conversion, which a far-off outline would otherwise overflow.
    const double lastRow = std::max(static_cast<double>(rows), 0.0);
    const int firstRow = static_cast<int>(std::clamp(top, 0.0, lastRow));
    const int endRow = static_cast<int>(std::clamp(bottom, 0.0, lastRow));
    if (!WithinExactLimit(outline)) {
        SpansByDivision(outline, firstRow, endRow, columns, spans);
        return;
    }
    Corners corners;
    std::transform(outline.begin(), outline.end(), corners.begin(), [](const Point& p) {
        return Corner{static_cast<std::int64_t>(p.x), static_cast<std::int64_t>(p.y)};
    });
    SpansByWalk(corners, firstRow, endRow, columns, spans);
}

Pen* PenFromHandle(GpPen* handle) {
    return IsLiveObject(handle, ObjectKind::Pen) ? static_cast<Pen*>(handle) : nullptr;
}

}  // namespace gdiplus_engine

using namespace gdiplus_engine;

// Every unit is taken as world units: with no world transform and no page scale they are the
// surface's pixels. The width is kept as given; see LineSpans for how it is drawn.
extern "C" GpStatus WINGDIPAPI GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen) {
    if (!IsStarted()) {
        return GdiplusNotInitialized;
    }
    if (pen == nullptr || unit < UnitWorld || unit > UnitMillimeter || !std::isfinite(width)) {
        return InvalidParameter;
    }
    Pen* const object = new Pen(color, width);
    GpPen* const handle = object;
    RegisterObject(handle, ObjectKind::Pen);
    *pen = handle;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipDeletePen(GpPen* handle) {
    if (!IsStarted()) {
        return GdiplusNotInitialized;
    }
    Pen* const pen = PenFromHandle(handle);
    if (pen == nullptr) {
        return InvalidParameter;
    }
    UnregisterObject(handle);
    delete pen;
    return Ok;
}
