// The line's spans against the plain row-by-row computation they replace: every row's crossings
// divided out in doubles. The two must agree span for span on every input, near and far.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <random>
#include <vector>

#include "anim/Animation.h"
#include "gdiplus/engine/Pen.h"

namespace {

using gdiplus_engine::Span;

struct Point {
    double x;
    double y;
};

std::vector<Span> ReferenceSpans(double x1, double y1, double x2, double y2, double width,
                                 int columns, int rows) {
    std::vector<Span> spans;
    const double length = std::hypot(x2 - x1, y2 - y1);
    if (length == 0.0) {
        return spans;
    }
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
        double left = INFINITY;
        double right = -INFINITY;
        for (std::size_t i = 0; i < outline.size(); ++i) {
            const Point& a = outline[i];
            const Point& b = outline[(i + 1) % outline.size()];
            if ((a.y <= y && y < b.y) || (b.y <= y && y < a.y)) {
                const double x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (!(left < right)) {
            continue;
        }
        const double first = std::max(std::ceil(left), 0.0);
        const double last = std::min(std::ceil(right) - 1.0, static_cast<double>(columns) - 1.0);
        if (first <= last) {
            spans.push_back(Span{y, static_cast<int>(first), static_cast<int>(last)});
        }
    }
    return spans;
}

struct Line {
    double x1;
    double y1;
    double x2;
    double y2;
    double width;
};

::testing::AssertionResult SameSpans(const Line& line, int columns, int rows,
                                     std::vector<Span>& spans) {
    gdiplus_engine::LineSpans(line.x1, line.y1, line.x2, line.y2, line.width, columns, rows, spans);
    const std::vector<Span> expected =
        ReferenceSpans(line.x1, line.y1, line.x2, line.y2, line.width, columns, rows);
    const auto same = [](const Span& a, const Span& b) {
        return a.y == b.y && a.first == b.first && a.last == b.last;
    };
    if (std::equal(spans.begin(), spans.end(), expected.begin(), expected.end(), same)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << std::setprecision(17) << "line (" << line.x1 << ", " << line.y1 << ") to (" << line.x2
           << ", " << line.y2 << "), width " << line.width << ", on " << columns << "x" << rows
           << ": " << spans.size() << " spans, " << expected.size() << " expected";
}

// Lines reach the spans through GdipDrawLineI: integer end points, a finite float width.
Line IntegerLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, float width) {
    return Line{static_cast<double>(x1), static_cast<double>(y1), static_cast<double>(x2),
                static_cast<double>(y2), width};
}

constexpr std::int32_t INT_LOW = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t INT_HIGH = std::numeric_limits<std::int32_t>::max();
// Where the engine's outline changes from its exact integer walk to plain doubles.
constexpr std::int32_t WALK_LIMIT = 1 << 24;
// About where outlines get too wide or tall for the engine's fixed-point walk.
constexpr std::int32_t FIXED_HALF = 1 << 14;

TEST(LineSpans, EdgeCasesMatchTheRowByRowDivision) {
    const Line lines[] = {
        {2, 5, 10, 5, 2.0f},                             // horizontal
        {10, 5, 2, 5, 2.0f},                             // horizontal, drawn backwards
        {5, 2, 5, 9, 2.0f},                              // vertical
        {5, 9, 5, 2, 3.0f},                              // vertical, drawn upwards
        {3, 3, 3, 3, 2.0f},                              // zero length
        {2, 2, 3, 2, 2.0f},                              // one pixel long
        {2, 2, 6, 6, 2.0f},                              // diagonal
        {2, 2, 12, 5, 0.5f},                             // shallow, thinner than a pixel
        {12, 5, 2, 2, 1.0f},                             // shallow, backwards
        {253, 128, 253, 130, 2.0f},                      // the fan's first line
        {3, 228, 146, 224, 2.0f},                        // the fan's last line
        {0, 0, 0, 1, 2.0f},                              // at the corner
        {-5, -7, 12, 9, 2.0f},                           // from negative coordinates
        {-40, -30, -2, -1, 3.0f},                        // wholly above and left
        {200, 300, 400, 500, 2.0f},                      // wholly below and right
        {-10, 8, 70, 8, 2.0f},                           // across the whole width
        {8, -10, 8, 70, 2.0f},                           // across the whole height
        {0, 0, 0, 0, 0.0f},                              // nothing at all
        {1, 1, 9, 4, 0.0f},                              // no width: one pixel
        {1, 1, 9, 4, -3.0f},                             // negative width: taken as its size
        {5, 5, 20, 9, 1e30f},                            // the widest pens
        {5, 5, 5, 9, 3.4e38f},                           //
        {-2000000000, 5, 2000000000, 9, 2.0f},           // far beyond both sides
        {INT_LOW, INT_LOW, INT_HIGH, INT_HIGH, 2.0f},    // the whole integer range
        {INT_HIGH, INT_LOW, INT_LOW, INT_HIGH, 3.0f},    //
        {INT_LOW, 10, INT_LOW, 20, 2.0f},                //
        {10, INT_HIGH, 20, INT_LOW, 2.0f},               //
        {-WALK_LIMIT, 3, WALK_LIMIT, 40, 2.0f},          // corners just past the walk's limit
        {-WALK_LIMIT + 2, 3, WALK_LIMIT - 2, 40, 2.0f},  // and just within it
        {-WALK_LIMIT + 2, -WALK_LIMIT + 2, WALK_LIMIT - 2, WALK_LIMIT - 2, 2.0f},
        {7, -WALK_LIMIT + 1, 9, WALK_LIMIT - 1, 3.0f},
        {7, -WALK_LIMIT - 1, 9, WALK_LIMIT + 1, 3.0f},
        {3, -FIXED_HALF + 2, 40, FIXED_HALF - 2, 2.0f},  // steep, just within fixed point
        {3, -FIXED_HALF, 40, FIXED_HALF, 2.0f},          // and just past it
        {-FIXED_HALF + 2, 5, FIXED_HALF - 2, 30, 3.0f},  // shallow, the same
        {-FIXED_HALF, 5, FIXED_HALF, 30, 3.0f},          //
        {-FIXED_HALF + 9, -FIXED_HALF + 9, FIXED_HALF - 9, FIXED_HALF - 7, 7.0f},
    };
    struct Surface {
        int columns;
        int rows;
    };
    const Surface surfaces[] = {{64, 48}, {1, 1}, {0, 16}, {16, 0}, {248, 272}, {1920, 1080}};
    std::vector<Span> spans;
    for (const Surface& surface : surfaces) {
        for (const Line& line : lines) {
            ASSERT_TRUE(SameSpans(line, surface.columns, surface.rows, spans));
        }
    }
}

TEST(LineSpans, RandomLinesMatchTheRowByRowDivision) {
    struct Range {
        std::int32_t low;
        std::int32_t high;
    };
    // Around the surface, across thousands of pixels, about the limits of the fixed-point and
    // the exact walks on either side and anywhere; each coordinate takes its own, so that
    // far-off lines still cross the surface.
    const Range ranges[] = {{-20, 300},
                            {-6000, 6000},
                            {FIXED_HALF - 300, FIXED_HALF + 300},
                            {-FIXED_HALF - 300, -FIXED_HALF + 300},
                            {WALK_LIMIT - 300, WALK_LIMIT + 300},
                            {-WALK_LIMIT - 300, -WALK_LIMIT + 300},
                            {INT_LOW, INT_HIGH}};
    const float widths[] = {0.5f, 1.0f, 2.0f, 3.0f, 2.5f, 7.0f, 40.0f};
    std::mt19937 random(20240521);
    const auto pick = [&random](const auto& choices) {
        return choices[random() % std::size(choices)];
    };
    const auto coordinate = [&] {
        const Range range = pick(ranges);
        return std::uniform_int_distribution<std::int32_t>(range.low, range.high)(random);
    };
    // The second end point near the first as often as anywhere: short and steep lines too.
    const auto near = [&random](std::int32_t from) {
        const std::int64_t to = from + std::uniform_int_distribution<std::int64_t>(-12, 12)(random);
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(to, INT_LOW, INT_HIGH));
    };
    std::vector<Span> spans;
    for (int i = 0; i < 200000; ++i) {
        const std::int32_t x1 = coordinate();
        const std::int32_t y1 = coordinate();
        const bool nearby = i % 2 == 0;
        const std::int32_t x2 = nearby ? near(x1) : coordinate();
        const std::int32_t y2 = nearby ? near(y1) : coordinate();
        ASSERT_TRUE(SameSpans(IntegerLine(x1, y1, x2, y2, pick(widths)), 280, 300, spans));
    }
}

// End points between pixels, which the engine's own callers may pass: the corners no longer
// sit at whole offsets from the end points.
TEST(LineSpans, FractionalEndPointsMatchTheRowByRowDivision) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sixteenths(-16 * 8, 16 * 40);
    std::uniform_int_distribution<int> nearby(-16 * 3, 16 * 3);
    const auto at = [](int n) { return n / 16.0; };
    std::vector<Span> spans;
    for (int i = 0; i < 100000; ++i) {
        const int x1 = sixteenths(random);
        const int y1 = sixteenths(random);
        const bool shortLine = i % 2 == 0;
        const int x2 = shortLine ? x1 + nearby(random) : sixteenths(random);
        const int y2 = shortLine ? y1 + nearby(random) : sixteenths(random);
        const double width = at(nearby(random));
        ASSERT_TRUE(SameSpans({at(x1), at(y1), at(x2), at(y2), width}, 24, 30, spans));
    }
}

// The fan as the frames draw it, over many frames and through the phase's wrap.
TEST(LineSpans, FanLinesMatchTheRowByRowDivision) {
    std::vector<Span> spans;
    for (const std::int32_t start : {0, INT_HIGH - 50 * 400}) {
        std::int32_t phase = start;
        for (int frame = 0; frame < 800; ++frame) {
            phase = static_cast<std::int32_t>(static_cast<std::uint32_t>(phase) + 50u);
            for (int i = 0; i < LINE_COUNT; ++i) {
                const LineSegment s = ComputeLineSegment(i, phase);
                ASSERT_TRUE(SameSpans(IntegerLine(s.x1, s.y1, s.x2, s.y2, 2.0f), 248, 272, spans));
            }
        }
    }
}

}  // namespace
