/*
 * Pins the animation arithmetic to worked numbers and checks it at the edges of its inputs. The
 * background pose, the title's gradient angle and the line segments are computed from a tick or
 * phase passed in, so those tests read no clock. The last test works on shared state instead, the
 * global linePhase, which AdvanceLinePhase steps by 50. The helpers compare field by field, so a
 * failure names the value that is off.
 */
#include "anim/Animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Floats are compared bit for bit: the formulas promise exact roundings.
void ExpectSameMotion(const BackgroundMotion& actual, const BackgroundMotion& expected) {
    EXPECT_EQ(actual.offsetX, expected.offsetX);
    EXPECT_EQ(actual.offsetY, expected.offsetY);
    EXPECT_EQ(actual.rotationDegrees, expected.rotationDegrees);
    EXPECT_EQ(actual.scale, expected.scale);
}

void ExpectSameSegment(const LineSegment& actual, const LineSegment& expected) {
    EXPECT_EQ(actual.color, expected.color);
    EXPECT_EQ(actual.x1, expected.x1);
    EXPECT_EQ(actual.y1, expected.y1);
    EXPECT_EQ(actual.x2, expected.x2);
    EXPECT_EQ(actual.y2, expected.y2);
}

TEST(BackgroundMotion, WorkedValues) {
    // Tick 0 is the starting pose: no turn, no X offset, and a scale of 1.5, midway between the
    // extremes 0.5 and 2.5.
    ExpectSameMotion(ComputeBackgroundMotion(0), {0.0f, 64.0f, 0.0f, 1.5f});
    ExpectSameMotion(ComputeBackgroundMotion(1000), {1.2799146f, 60.751068f, 10.0f, 1.5823067f});
}

TEST(BackgroundMotion, TickWrapReturnsToTheStartingPose) {
    const BackgroundMotion last =
        ComputeBackgroundMotion(std::numeric_limits<std::uint32_t>::max());
    // The last tick before the wrap is away from the starting pose, so the wrap is a jump.
    EXPECT_NE(last.offsetX, 0.0f);
    ExpectSameMotion(ComputeBackgroundMotion(std::numeric_limits<std::uint32_t>::max() + 1u),
                     ComputeBackgroundMotion(0));
}

TEST(BackgroundMotion, ScalePeriodSpansTheSmallestAndLargestScale) {
    const double period = BackgroundScalePeriodMs();
    EXPECT_NEAR(period, 76252.0, 1.0);
    // The cast to whole milliseconds shifts the sample by less than 1 ms. At the peak and the
    // trough the curve is flat, so 1e-6 is room enough; after a full period it is steepest, about
    // 2 * pi / 76252 = 0.000082 a millisecond, hence 1e-4 there.
    EXPECT_NEAR(ComputeBackgroundMotion(static_cast<std::uint32_t>(period / 4)).scale, 2.5f, 1e-6);
    EXPECT_NEAR(ComputeBackgroundMotion(static_cast<std::uint32_t>(3 * period / 4)).scale, 0.5f,
                1e-6);
    EXPECT_NEAR(ComputeBackgroundMotion(static_cast<std::uint32_t>(period)).scale, 1.5f, 1e-4);
}

TEST(BackgroundMotion, SinglePrecisionTickCoarsensAbove2To24) {
    // Above 2^24 ms the rounded tick moves in 2 ms steps: an odd tick rounds to an even one
    // (ties to even), so everything but offsetX matches a neighbour, while offsetX still moves.
    constexpr std::uint32_t base = 1u << 24;
    const BackgroundMotion even = ComputeBackgroundMotion(base + 2);
    const BackgroundMotion odd = ComputeBackgroundMotion(base + 1);
    const BackgroundMotion baseMotion = ComputeBackgroundMotion(base);
    EXPECT_EQ(odd.offsetY, baseMotion.offsetY);
    EXPECT_EQ(odd.rotationDegrees, baseMotion.rotationDegrees);
    EXPECT_EQ(odd.scale, baseMotion.scale);
    EXPECT_NE(odd.offsetX, baseMotion.offsetX);
    EXPECT_NE(even.rotationDegrees, baseMotion.rotationDegrees);

    // At 2^31 the step is 256 ms.
    constexpr std::uint32_t high = 1u << 31;
    // 127 ms is under half the 256 ms step, so the tick rounds back to 2^31; 256 ms is a whole
    // step and shows.
    EXPECT_EQ(ComputeBackgroundMotion(high + 127).rotationDegrees,
              ComputeBackgroundMotion(high).rotationDegrees);
    EXPECT_NE(ComputeBackgroundMotion(high + 256).rotationDegrees,
              ComputeBackgroundMotion(high).rotationDegrees);
    EXPECT_NE(ComputeBackgroundMotion(high + 1).offsetX, ComputeBackgroundMotion(high).offsetX);
}

TEST(TitleGradientAngle, WorkedValuesAndWrap) {
    const float atZero = ComputeTitleGradientAngle(0);
    EXPECT_EQ(atZero, 0.0f);
    // -0.0f == 0.0f holds, so the equality above cannot tell the sign.
    EXPECT_TRUE(std::signbit(atZero)) << "tick 0 gives a negative zero";
    EXPECT_EQ(ComputeTitleGradientAngle(1000), -10.0f);
    EXPECT_EQ(ComputeTitleGradientAngle(std::numeric_limits<std::uint32_t>::max() + 1u), atZero);
}

TEST(TitleGradientAngle, TakesTheTickExactly) {
    // Rounding the tick to single precision first would merge these two readings.
    constexpr std::uint32_t tick = (1u << 24) + 1;
    EXPECT_NE(ComputeTitleGradientAngle(tick), ComputeTitleGradientAngle(tick - 1));
    // At 2^31 ms only the single-precision result limits it, to steps of 2 degrees.
    constexpr std::uint32_t high = 1u << 31;
    // At 0.01 degree a millisecond, 50 ms on is 21474836.98 in size, still nearest to 21474836,
    // while 150 ms on is 21474837.98 and rounds to 21474838.
    EXPECT_EQ(ComputeTitleGradientAngle(high + 50), ComputeTitleGradientAngle(high));
    EXPECT_NE(ComputeTitleGradientAngle(high + 150), ComputeTitleGradientAngle(high));
}

TEST(LineSegment, FirstFrameWorkedValues) {
    struct Case {
        int index;
        LineSegment expected;
    };
    const Case cases[] = {
        {0, {0x0000FF00, 253, 128, 253, 130}},
        {1, {0x0800FF00, 252, 132, 253, 139}},
        {2, {0x1000FF00, 250, 135, 253, 148}},
        {31, {0xF800FF00, 3, 228, 146, 224}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ExpectSameSegment(ComputeLineSegment(c.index, 50), c.expected);
    }
}

TEST(LineSegment, AlphaRisesByEightAndGreenIsOpaque) {
    for (int i = 0; i < LINE_COUNT; ++i) {
        EXPECT_EQ(ComputeLineSegment(i, 12345).color,
                  static_cast<std::uint32_t>(8 * i) << 24 | 0xFF00u);
    }
}

TEST(LineSegment, EachLineIsItsPredecessor128PhaseUnitsLater) {
    for (const std::int32_t phase :
         {50, -7000, 1 << 20, std::numeric_limits<std::int32_t>::max() - 200}) {
        for (int i = 0; i + 1 < LINE_COUNT; ++i) {
            const LineSegment next = ComputeLineSegment(i + 1, phase);
            LineSegment later = ComputeLineSegment(
                i, static_cast<std::int32_t>(static_cast<std::uint32_t>(phase) + 128u));
            // The colour follows the index and not the phase, so only the coordinates can match.
            later.color = next.color;
            SCOPED_TRACE(testing::Message() << "phase " << phase << " line " << i);
            ExpectSameSegment(next, later);
        }
    }
}

TEST(LineSegment, CoordinatesStayInsideTheFanSquareAcrossThePhaseWrap) {
    // Sweep frame by frame across the signed wrap, where v turns negative line by line.
    const std::int32_t start = std::numeric_limits<std::int32_t>::max() - 50 * 200;
    std::uint32_t phase = static_cast<std::uint32_t>(start);
    for (int frame = 0; frame < 400; ++frame, phase += 50) {
        for (int i = 0; i < LINE_COUNT; ++i) {
            const LineSegment s = ComputeLineSegment(i, static_cast<std::int32_t>(phase));
            for (const std::int32_t c : {s.x1, s.y1, s.x2, s.y2}) {
                ASSERT_GE(c, 0);
                ASSERT_LE(c, 254);
            }
        }
    }
}

TEST(LineSegment, YMirrorsAndXContinuesAtTheWrap) {
    // Line 31 wraps first: compare it one frame before and one frame after v crosses 2^31;
    // one frame of ordinary motion moves a coordinate by at most 50 * 0.000721 * 127 < 5.
    constexpr std::uint32_t wrapPhase = 0x80000000u - 128u * 31u;
    const LineSegment before = ComputeLineSegment(31, static_cast<std::int32_t>(wrapPhase - 50));
    const LineSegment after = ComputeLineSegment(31, static_cast<std::int32_t>(wrapPhase));
    EXPECT_LE(std::abs(after.x1 - before.x1), 5);
    EXPECT_LE(std::abs(after.x2 - before.x2), 5);
    EXPECT_LE(std::abs(after.y1 - (254 - before.y1)), 5);
    EXPECT_LE(std::abs(after.y2 - (254 - before.y2)), 5);
}

TEST(LinePhase, StartsAtZeroAndWrapsInSignedArithmetic) {
    EXPECT_EQ(linePhase, 0);
    EXPECT_EQ(AdvanceLinePhase(), 50);
    EXPECT_EQ(AdvanceLinePhase(), 100);
    EXPECT_EQ(linePhase, 100);

    linePhase = std::numeric_limits<std::int32_t>::max() - 20;
    // max + 1 is min, so 30 past the maximum is min + 29.
    EXPECT_EQ(AdvanceLinePhase(), std::numeric_limits<std::int32_t>::min() + 29);
    // Put back to 0, so that a repeated run in the same process starts as this test expects.
    linePhase = 0;
}

}  // namespace
