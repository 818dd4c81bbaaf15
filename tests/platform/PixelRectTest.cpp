// Intersections and enclosing rectangles, with the empty rectangles that damage and clipping make.
#include "platform/PixelRect.h"

#include <gtest/gtest.h>

#include <climits>
#include <tuple>

namespace {

// Checks Intersection and Enclosing for both kinds of rectangle: PixelRect, held as position and
// size, and RECT, held as four edges. Tuples of the fields let one comparison cover a whole
// rectangle. The PixelRect tables run each pair in both orders, since the result must not depend
// on which comes first.
auto Fields(const PixelRect& r) {
    return std::make_tuple(r.x, r.y, r.width, r.height);
}

TEST(PixelRect, Intersection) {
    // The second row keeps columns from max(-5, 0) = 0 up to min(5, 248) = 5. Empty results must
    // equal EMPTY_PIXEL_RECT in all four fields, not merely have no area.
    const struct {
        PixelRect a, b, expected;
        const char* why;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, "overlapping corners"},
        {{-5, -5, 10, 10}, {0, 0, 248, 272}, {0, 0, 5, 5}, "off the surface's top left"},
        {{2, 3, 4, 5}, {0, 0, 100, 100}, {2, 3, 4, 5}, "inside: unchanged"},
        {{0, 0, 10, 10}, {10, 0, 10, 10}, EMPTY_PIXEL_RECT, "edges that touch share no pixel"},
        {{0, 0, 10, 10}, {50, 50, 10, 10}, EMPTY_PIXEL_RECT, "apart"},
        {{3, 3, -4, 5}, {0, 0, 100, 100}, EMPTY_PIXEL_RECT, "negative width"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Fields(Intersection(c.a, c.b)), Fields(c.expected)) << c.why;
        EXPECT_EQ(Fields(Intersection(c.b, c.a)), Fields(c.expected)) << c.why << ", swapped";
    }
}

TEST(PixelRect, EnclosingIgnoresEmptyRectanglesWhereverTheyLie) {
    // In the second row the right edge is max(-2, 1) = 1, so the width is 1 - (-4) = 5. Taking the
    // empty rectangle at 100, 100 into account would stretch the result to {7, 8, 93, 97}.
    const struct {
        PixelRect a, b, expected;
        const char* why;
    } cases[] = {
        {{0, 0, 10, 10}, {20, 30, 5, 5}, {0, 0, 25, 35}, "apart"},
        {{-4, 2, 2, 2}, {0, 0, 1, 1}, {-4, 0, 5, 4}, "negative coordinates"},
        {{0, 0, 0, 0}, {7, 8, 9, 10}, {7, 8, 9, 10}, "empty at the origin"},
        {{100, 100, 0, 5}, {7, 8, 9, 10}, {7, 8, 9, 10}, "empty far away"},
        {EMPTY_PIXEL_RECT, EMPTY_PIXEL_RECT, EMPTY_PIXEL_RECT, "both empty"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Fields(Enclosing(c.a, c.b)), Fields(c.expected)) << c.why;
        EXPECT_EQ(Fields(Enclosing(c.b, c.a)), Fields(c.expected)) << c.why << ", swapped";
    }
}

// A program's RECT may span more than an int: clipped by its edges it still comes out whole.
TEST(PixelRect, RectsClipAndJoinByTheirEdges) {
    const auto edges = [](const RECT& r) {
        return std::make_tuple(r.left, r.top, r.right, r.bottom);
    };
    const RECT client{0, 0, 248, 272};
    // The width here, INT_MAX - INT_MIN, overflows an int, so clipping must compare edges and not
    // go through a size.
    EXPECT_EQ(edges(Intersection(RECT{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, client)), edges(client));
    EXPECT_EQ(edges(Intersection(RECT{-5, 10, 20, 300}, client)), std::make_tuple(0, 10, 20, 272));
    // Right edges are exclusive: column 248 is already outside the client.
    EXPECT_TRUE(IsEmpty(Intersection(RECT{248, 0, 300, 10}, client)));
    EXPECT_TRUE(IsEmpty(RECT{5, 5, 5, 20}));

    EXPECT_EQ(edges(Enclosing(RECT{10, 20, 30, 40}, RECT{5, 25, 15, 50})),
              std::make_tuple(5, 20, 30, 50));
    // No width, though 20 high, so it adds nothing; otherwise the result would reach 100, 120.
    EXPECT_EQ(edges(Enclosing(RECT{100, 100, 100, 120}, RECT{1, 2, 3, 4})),
              std::make_tuple(1, 2, 3, 4));
}

}  // namespace
