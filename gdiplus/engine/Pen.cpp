#include "gdiplus/engine/Pen.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "gdiplus/engine/Engine.h"

namespace gdiplus_engine {
namespace {

struct Point {
    double x;
    double y;
};

// Where the outline's edges cross row `y`, given as [left, right); false when the row misses it.
bool RowExtent(const std::array<Point, 4>& outline, double y, double& left, double& right) {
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

}  // namespace

void LineSpans(double x1, double y1, double x2, double y2, double width, int columns, int rows,
               std::vector<Span>& spans) {
    spans.clear();
    const double length = std::hypot(x2 - x1, y2 - y1);
    if (length == 0.0) {
        return;
    }
    // A pen thinner than a pixel still draws one pixel wide.
    const double half = std::max(std::abs(width), 1.0) / 2.0;
    const double nx = -(y2 - y1) / length * half;
    const double ny = (x2 - x1) / length * half;
    const auto corner = [](double x, double y) {
        return Point{std::floor(x + 0.5), std::floor(y + 0.5)};
    };
    const std::array<Point, 4> outline = {corner(x1 + nx, y1 + ny), corner(x2 + nx, y2 + ny),
                                          corner(x2 - nx, y2 - ny), corner(x1 - nx, y1 - ny)};
    double top = INFINITY;
    double bottom = -INFINITY;
    for (const Point& p : outline) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    const int firstRow = static_cast<int>(std::max(top, 0.0));
    const int endRow = static_cast<int>(std::min(bottom, static_cast<double>(rows)));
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
