/*
 * Turns a tick count or a line phase into the numbers a frame is drawn with. The one piece of
 * state is the line phase: AdvanceLinePhase moves it on and returns it, and the caller hands that
 * value to ComputeLineSegment with each line's index. Everything else follows from arguments and
 * constants alone, so equal ticks give equal results.
 */
#include "anim/Animation.h"

#include <cmath>
#include <numbers>

// The constants are single-precision values (0.000721f, not 0.000721); the arithmetic on them is
// carried out in double precision and rounded to single precision only where a result is stored.
namespace {

constexpr float TRANSLATION_AMPLITUDE = 64.0f;
constexpr float HORIZONTAL_DRIFT_RATE = 0.00002f;
constexpr float VERTICAL_DRIFT_RATE = 0.00032f;
constexpr float ROTATION_RATE = 0.01f;
constexpr float SCALE_RATE = 0.0000824f;
constexpr float SCALE_BASE = 1.5f;

constexpr std::uint32_t PHASE_STEP = 50;
constexpr std::uint32_t PHASE_SPACING = 128;
constexpr std::uint32_t ALPHA_STEP = 8;
constexpr std::uint32_t LINE_GREEN = 0x0000FF00;

constexpr float COORDINATE_LIFT = 1.0f;
constexpr float COORDINATE_SCALE = 127.0f;
constexpr float X1_RATE = 0.000721f;
constexpr float Y1_RATE = 0.000231f;
constexpr float X2_RATE = 0.000352f;
constexpr float Y2_RATE = 0.000563f;

constexpr float GRADIENT_RATE = -0.01f;

double Wide(float value) {
    return static_cast<double>(value);
}

// Signed 32-bit addition that wraps instead of overflowing: done on the unsigned
// representation, whose conversion back to int32_t is modular.
std::int32_t WrappingAdd(std::int32_t a, std::uint32_t b) {
    // 2147483647 plus 50 gives -2147483599, so the phase may run past the end of its range.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + b);
}

// Maps a sine or cosine from -1 .. 1 onto 0 .. 254. The cast drops the fraction: 0 gives 127, and
// 0.5 gives 190, from 190.5.
std::int32_t FanCoordinate(double wave) {
    return static_cast<std::int32_t>((wave + Wide(COORDINATE_LIFT)) * Wide(COORDINATE_SCALE));
}

}  // namespace

std::int32_t linePhase = 0;

BackgroundMotion ComputeBackgroundMotion(std::uint32_t tick) {
    const double exactTick = static_cast<double>(tick);
    // Only offsetX uses the exact tick. The other three use this rounded one, where 16777217
    // becomes 16777216, so swapping the two changes results at high ticks.
    const double t = Wide(static_cast<float>(tick));  // loses milliseconds above 2^24
    return BackgroundMotion{
        .offsetX = static_cast<float>(Wide(TRANSLATION_AMPLITUDE) *
                                      std::sin(exactTick * Wide(HORIZONTAL_DRIFT_RATE))),
        .offsetY = static_cast<float>(Wide(TRANSLATION_AMPLITUDE) *
                                      std::cos(t * Wide(VERTICAL_DRIFT_RATE))),
        .rotationDegrees = static_cast<float>(t * Wide(ROTATION_RATE)),
        .scale = static_cast<float>(std::sin(t * Wide(SCALE_RATE)) + Wide(SCALE_BASE)),
    };
}

std::int32_t AdvanceLinePhase() {
    linePhase = WrappingAdd(linePhase, PHASE_STEP);
    return linePhase;
}

LineSegment ComputeLineSegment(int index, std::int32_t phase) {
    const auto i = static_cast<std::uint32_t>(index);
    // Neighbouring lines are 128 phase units apart: index 2 at phase 50 gives 306.
    const double v = static_cast<double>(WrappingAdd(phase, PHASE_SPACING * i));
    return LineSegment{
        .color = ((ALPHA_STEP * i) & 0xFFu) << 24 | LINE_GREEN,
        .x1 = FanCoordinate(std::cos(v * Wide(X1_RATE))),
        .y1 = FanCoordinate(std::sin(v * Wide(Y1_RATE))),
        .x2 = FanCoordinate(std::cos(v * Wide(X2_RATE))),
        .y2 = FanCoordinate(std::sin(v * Wide(Y2_RATE))),
    };
}

float ComputeTitleGradientAngle(std::uint32_t tick) {
    return static_cast<float>(static_cast<double>(tick) * Wide(GRADIENT_RATE));
}

// A sine repeats after 2 pi divided by its rate, here about 76,250 ms. The other motions have
// rates of their own and do not repeat with it.
double BackgroundScalePeriodMs() {
    return 2.0 * std::numbers::pi / Wide(SCALE_RATE);
}
