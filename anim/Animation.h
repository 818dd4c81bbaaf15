// Every value of a frame that changes with time: pure functions of the tick count or of the
// line phase, plus the line phase itself. Nothing here touches a platform service.
#pragma once

#include <cstdint>

struct BackgroundMotion {
    float offsetX;          // -64 .. 64, surface pixels
    float offsetY;          // -64 .. 64
    float rotationDegrees;  // unbounded, 10 degrees per second of tick time
    float scale;            // 0.5 .. 2.5, both axes
};

struct LineSegment {
    std::uint32_t color;  // ARGB
    std::int32_t x1;
    std::int32_t y1;
    std::int32_t x2;
    std::int32_t y2;
};

inline constexpr int LINE_COUNT = 32;

// Advanced once for every rendered frame; the only animation state kept between frames.
extern std::int32_t linePhase;

BackgroundMotion ComputeBackgroundMotion(std::uint32_t tick);
std::int32_t AdvanceLinePhase();
LineSegment ComputeLineSegment(int index, std::int32_t phase);
float ComputeTitleGradientAngle(std::uint32_t tick);
// How many milliseconds of tick time the background takes to pass through all its scales and
// back: a frame's cost follows the scale, so a measurement over less sees only part of it.
double BackgroundScalePeriodMs();
