// Intersections and enclosing rectangles, with the empty rectangles that damage and clipping make.
#include "platform/PixelRect.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

auto Fields(const PixelRect& r) {
    return std::make_tuple(r.x, r.y, r.width, r.height);
}

TEST(PixelRect, Intersection) {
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

}  // namespace
