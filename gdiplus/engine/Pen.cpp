#include "gdiplus/engine/Pen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "gdiplus/engine/Engine.h"
#include "gdiplus/engine/SolidBlend.h"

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

// The walks below hand a line's rows to a visitor `visit`, from the row given to
// `visit.Begin(y)` down, one `visit.Row(first, end)` a row in turn: the row's pixels are
// [first, end), none when first >= end.

// Any outline, however far out or wide: the crossings as doubles, row by row.
template <typename Visit>
void SpansByDivision(const Outline& outline, int firstRow, int endRow, int columns, Visit& visit) {
    visit.Begin(firstRow);
    for (int y = firstRow; y < endRow; ++y) {
        double left = 0.0;
        double right = 0.0;
        if (!RowExtent(outline, y, left, right)) {
            visit.Row(0, 0);
            continue;
        }
        const double first = std::max(std::ceil(left), 0.0);
        const double last = std::min(std::ceil(right) - 1.0, static_cast<double>(columns) - 1.0);
        if (first <= last) {
            visit.Row(static_cast<int>(first), static_cast<int>(last) + 1);
        } else {
            visit.Row(0, 0);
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

// A side of the outline between two corners, crossing rows [top, bottom).
struct Edge {
    Corner a;
    Corner b;
    std::int64_t top;
    std::int64_t bottom;
};

// The smallest integer not above n / d, for d > 0.
std::int64_t FloorDiv(std::int64_t n, std::int64_t d) {
    const std::int64_t q = n / d;
    return q * d > n ? q - 1 : q;
}

// Outlines no wider and no taller than this take the fixed-point walk below.
constexpr std::int64_t FIXED_LIMIT = 1 << 15;

// The exact ceiling of an edge's crossing of one row after another, for an outline within
// FIXED_LIMIT and EXACT_LIMIT, with one add a row: the crossing a.x + (y - a.y) * dx / dy,
// written X = a.x + n / d with d = |dy|, is kept in 32.32 fixed point, rounded down, and so is
// its step. After
// k steps the kept value lies below X by less than (k + 1) / 2^32, which is at most d / 2^32
// (an edge is walked for at most d rows) and so at most 1 / d (d <= 2^16). That never reaches
// an integer below X: X is either an integer itself, whose ceiling a value just below it
// keeps, or lies at least 1 / d above the integer below it. Every product stays within 2^62.
class FixedEdgeWalk {
  public:
    FixedEdgeWalk(const Edge& edge, std::int64_t row) {
        const std::int64_t dy = edge.b.y - edge.a.y;
        const std::int64_t d = dy > 0 ? dy : -dy;
        const std::int64_t step = dy > 0 ? edge.b.x - edge.a.x : edge.a.x - edge.b.x;
        const std::int64_t n = (row - edge.a.y) * step;
        // Biased by one less than a whole, so that the shift gives the ceiling.
        value_ = edge.a.x * ONE + FloorDiv(n * ONE, d) + (ONE - 1);
        step_ = FloorDiv(step * ONE, d);
    }

    // This row's ceiling; the next call gives the next row's.
    int Next() {
        const int x = static_cast<int>(value_ >> 32);
        value_ += step_;
        return x;
    }

  private:
    static constexpr std::int64_t ONE = std::int64_t{1} << 32;
    std::int64_t value_;
    std::int64_t step_;
};

// The outline's edges that go down the rows (or up them), in the order of their rows. Their
// rows follow on from one another without gap or overlap: rounding is monotonic, so the two
// long sides (from y1 + ny to y2 + ny and from y2 - ny to y1 - ny) cannot both go down, nor
// can the two ends (from y2 + ny to y2 - ny and from y1 - ny to y1 + ny); the rows thus run
// down one chain of edges from the top corner to the bottom one and up the other. Met from
// the top corner, forward round the outline for the edges going down and backward for those
// going up, the edges of a chain come in the order of their rows, with no sorting.
std::size_t Chain(const Corners& corners, std::size_t topCorner, bool down,
                  std::array<Edge, 4>& edges) {
    std::size_t count = 0;
    for (std::size_t k = 0; k < corners.size(); ++k) {
        const std::size_t i = (down ? topCorner + k : topCorner + 3 - k) % corners.size();
        const Corner a = corners[i];
        const Corner b = corners[(i + 1) % corners.size()];
        if (down ? a.y < b.y : a.y > b.y) {
            edges[count++] = Edge{a, b, std::min(a.y, b.y), std::max(a.y, b.y)};
        }
    }
    return count;
}

// Moves `index` past the edges that end above row `y`; false when the chain runs out there.
bool SkipEdgesAbove(const std::array<Edge, 4>& edges, std::size_t count, std::int64_t y,
                    std::size_t& index) {
    while (index < count && edges[index].bottom <= y) {
        ++index;
    }
    return index < count;
}

// `rows` rows between two edges' walks, whichever of them lies left on a row.
template <bool clamp, typename Visit>
[[gnu::always_inline]] inline void WalkBand(FixedEdgeWalk& one, FixedEdgeWalk& other,
                                            std::int64_t rows, int columns, Visit& visit) {
    for (; rows > 0; --rows) {
        const int a = one.Next();
        const int b = other.Next();
        int first = std::min(a, b);
        int end = std::max(a, b);
        if constexpr (clamp) {
            first = std::max(first, 0);
            end = std::min(end, columns);
        }
        visit.Row(first, end);
    }
}

// The common case, an outline near the surface: each row crosses exactly one edge of each
// chain, and the two chains are walked together, each edge's walk made once, at the first row
// it crosses. `clamp` false: the outline lies within the columns, so no row needs cutting.
// `visit` is taken by value: a copy of its own, which the pixels it writes cannot alias, stays
// in registers.
template <bool clamp, typename Visit>
void SpansByWalk(const Corners& corners, int firstRow, int endRow, int columns, Visit visit) {
    std::size_t topCorner = 0;
    for (std::size_t i = 1; i < corners.size(); ++i) {
        if (corners[i].y < corners[topCorner].y) {
            topCorner = i;
        }
    }
    std::array<Edge, 4> downs;
    std::array<Edge, 4> ups;
    const std::size_t downCount = Chain(corners, topCorner, true, downs);
    const std::size_t upCount = Chain(corners, topCorner, false, ups);
    std::size_t down = 0;
    std::size_t up = 0;
    std::int64_t y = firstRow;
    // Never out of edges before endRow, as Chain says; but never past them either.
    if (y >= endRow || !SkipEdgesAbove(downs, downCount, y, down) ||
        !SkipEdgesAbove(ups, upCount, y, up)) {
        return;
    }
    visit.Begin(firstRow);
    FixedEdgeWalk one(downs[down], y);
    FixedEdgeWalk other(ups[up], y);
    for (;;) {
        const std::int64_t bandEnd =
            std::min({downs[down].bottom, ups[up].bottom, std::int64_t{endRow}});
        WalkBand<clamp>(one, other, bandEnd - y, columns, visit);
        y = bandEnd;
        if (y >= endRow) {
            return;
        }
        if (downs[down].bottom <= y) {
            if (!SkipEdgesAbove(downs, downCount, y, down)) {
                return;
            }
            one = FixedEdgeWalk(downs[down], y);
        }
        if (ups[up].bottom <= y) {
            if (!SkipEdgesAbove(ups, upCount, y, up)) {
                return;
            }
            other = FixedEdgeWalk(ups[up], y);
        }
    }
}

// The rows of the line's pixels, handed to `visit` as above; returns the rows looked at.
template <typename Visit>
RowRange ForEachLineSpan(double x1, double y1, double x2, double y2, double width, int columns,
                         int rows, Visit&& visit) {
    const double length = std::hypot(x2 - x1, y2 - y1);
    if (length == 0.0 || columns <= 0) {
        return {0, 0};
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
    double left = INFINITY;
    double right = -INFINITY;
    for (const Point& p : outline) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
        left = std::min(left, p.x);
        right = std::max(right, p.x);
    }
    // Clamped before the conversion, which a far-off outline would otherwise overflow.
    const double lastRow = std::max(static_cast<double>(rows), 0.0);
    const int firstRow = static_cast<int>(std::clamp(top, 0.0, lastRow));
    const int endRow = static_cast<int>(std::clamp(bottom, 0.0, lastRow));
    // Every crossing lies between the outline's leftmost and rightmost corners, whole numbers,
    // and so does its ceiling.
    if (!WithinExactLimit(outline) || right - left > FIXED_LIMIT || bottom - top > FIXED_LIMIT) {
        SpansByDivision(outline, firstRow, endRow, columns, visit);
        return {firstRow, endRow};
    }
    Corners corners;
    std::transform(outline.begin(), outline.end(), corners.begin(), [](const Point& p) {
        return Corner{static_cast<std::int64_t>(p.x), static_cast<std::int64_t>(p.y)};
    });
    if (left >= 0.0 && right <= static_cast<double>(columns)) {
        SpansByWalk<false>(corners, firstRow, endRow, columns, visit);
    } else {
        SpansByWalk<true>(corners, firstRow, endRow, columns, visit);
    }
    return {firstRow, endRow};
}

}  // namespace

namespace {

struct SpanCollector {
    std::vector<Span>& spans;
    int y = 0;

    void Begin(int row) { y = row; }
    void Row(int first, int end) {
        if (first < end) {
            spans.push_back(Span{y, first, end - 1});
        }
        ++y;
    }
};

// Each row's pixels blended as the walk makes them: inlined into the walk, since a row's run is
// too short to pay for a call. With `inked`, each row's ink is widened by its run.
template <bool inked>
struct RunBlender {
    unsigned char* data;
    std::ptrdiff_t stride;
    SolidOver over;
    InkRow* ink;
    unsigned char* row = nullptr;
    InkRow* inkRow = nullptr;

    void Begin(int y) {
        row = data + y * stride;
        if constexpr (inked) {
            inkRow = ink + y;
        }
    }
    [[gnu::always_inline]] void Row(int first, int end) {
        BlendSolidRun(reinterpret_cast<std::uint32_t*>(row), first, end - first, over);
        row += stride;
        if constexpr (inked) {
            Widen(*inkRow++, first, end);
        }
    }
};

}  // namespace

void LineSpans(double x1, double y1, double x2, double y2, double width, int columns, int rows,
               std::vector<Span>& spans) {
    spans.clear();
    ForEachLineSpan(x1, y1, x2, y2, width, columns, rows, SpanCollector{spans});
}

// On a cache line's start: the walk's row loop, inlined here, runs a tenth slower on this machine
// when the code before it in the program shifts it by half a line.
[[gnu::aligned(64)]] RowRange BlendLine(double x1, double y1, double x2, double y2, double width,
                                        unsigned char* data, int stride, int columns, int rows,
                                        std::uint32_t source, InkRow* ink) {
    if (ink != nullptr) {
        return ForEachLineSpan(x1, y1, x2, y2, width, columns, rows,
                               RunBlender<true>{data, stride, MakeSolidOver(source), ink});
    }
    return ForEachLineSpan(x1, y1, x2, y2, width, columns, rows,
                           RunBlender<false>{data, stride, MakeSolidOver(source), nullptr});
}

Pen* PenFromHandle(GpPen* handle) {
    return IsLiveObject(handle, ObjectKind::Pen) ? static_cast<Pen*>(handle) : nullptr;
}

}  // namespace gdiplus_engine

using namespace gdiplus_engine;

// Every unit is taken as world units: with no world transform and no page scale they are the
// surface's pixels. The width is kept as given; see LineSpans for how it is drawn.
extern "C" GpStatus WINGDIPAPI GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen) {
    return WhenStarted([&] {
        if (pen == nullptr || unit < UnitWorld || unit > UnitMillimeter || !std::isfinite(width)) {
            return InvalidParameter;
        }
        Pen* const object = new Pen(color, width);
        GpPen* const handle = object;
        RegisterObject(handle, ObjectKind::Pen);
        *pen = handle;
        return Ok;
    });
}

extern "C" GpStatus WINGDIPAPI GdipDeletePen(GpPen* handle) {
    return DeleteLiveObject(handle, PenFromHandle);
}
