// A window shown at a desktop's scale. The program sees logical pixels, laid out at the 96 dpi a
// Windows program that declares no DPI awareness sees; the screen shows device pixels, s =
// dotsPerInch / 96 of them to a logical pixel each way. Logical pixel i covers device pixels
// [i·s, (i+1)·s): the one mapping that the drawing engine, the dialog manager and its update
// region all use, computed in integers so that every user rounds alike.
#pragma once

inline constexpr int LOGICAL_DOTS_PER_INCH = 96;

// A desktop shows a window scaled from 100 % to 400 %: a smaller scale would shrink the dialog
// below the size Windows gives it, and a larger one would make it larger than a screen.
inline constexpr int HIGHEST_DESKTOP_SCALE = 4;
inline constexpr int HIGHEST_DESKTOP_DOTS_PER_INCH = HIGHEST_DESKTOP_SCALE * LOGICAL_DOTS_PER_INCH;

// The largest scale taken from a compositor's output and drawn by the engine: screens go to 3 or
// 4, a larger number would only make the dialog's pixels huge, and device sizes stay well within
// an int.
inline constexpr int HIGHEST_OUTPUT_SCALE = 8;
inline constexpr int HIGHEST_OUTPUT_DOTS_PER_INCH = HIGHEST_OUTPUT_SCALE * LOGICAL_DOTS_PER_INCH;

struct DeviceScale {
    int dotsPerInch = LOGICAL_DOTS_PER_INCH;

    double Factor() const { return static_cast<double>(dotsPerInch) / LOGICAL_DOTS_PER_INCH; }
    bool IsIdentity() const { return dotsPerInch == LOGICAL_DOTS_PER_INCH; }

    // Where a logical edge (a coordinate between pixels) falls in device pixels: floor(e·s + 1/2).
    int DeviceEdge(int logical) const {
        return FloorDivide(
            static_cast<long long>(logical) * dotsPerInch + LOGICAL_DOTS_PER_INCH / 2,
            LOGICAL_DOTS_PER_INCH);
    }
    // The logical edges that enclose a device edge: the largest whose device edge is at or before
    // it, and the smallest whose device edge is at or after it. A device rectangle rounded
    // outward into logical pixels takes the first for its left and top, the second for its right
    // and bottom.
    int LogicalEdgeAtOrBefore(int device) const {
        // The largest e with e·dpi + 48 < (device + 1)·96.
        return FloorDivide(static_cast<long long>(device + 1) * LOGICAL_DOTS_PER_INCH -
                               LOGICAL_DOTS_PER_INCH / 2 - 1,
                           dotsPerInch);
    }
    int LogicalEdgeAtOrAfter(int device) const {
        // The smallest e with e·dpi + 48 >= device·96.
        return -FloorDivide(
            -(static_cast<long long>(device) * LOGICAL_DOTS_PER_INCH - LOGICAL_DOTS_PER_INCH / 2),
            dotsPerInch);
    }

    friend bool operator==(const DeviceScale&, const DeviceScale&) = default;

  private:
    static int FloorDivide(long long numerator, long long denominator) {
        const long long quotient = numerator / denominator;
        return static_cast<int>(quotient * denominator > numerator ? quotient - 1 : quotient);
    }
};
