// A rectangle of pixels, logical or device: a window's client area, as the dialog's layout, its
// controls and the window systems exchange them, and the part of a surface a draw touches. Any
// rectangle of no width or no height is empty, wherever it lies.
#pragma once

#include <algorithm>

#include "platform/DeviceScale.h"
#include "platform/Win32.h"

// A point of the screen, in its device pixels.
struct ScreenPoint {
    int x, y;
};

struct PixelRect {
    int x, y, width, height;
    bool empty() const { return width <= 0 || height <= 0; }
    bool contains(int px, int py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
    bool intersects(const PixelRect& other) const {
        return x < other.x + other.width && other.x < x + width && y < other.y + other.height &&
               other.y < y + height;
    }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

inline constexpr PixelRect EMPTY_PIXEL_RECT{0, 0, 0, 0};

// The pixels in both; EMPTY_PIXEL_RECT if none.
inline PixelRect Intersection(const PixelRect& a, const PixelRect& b) {
    const int left = std::max(a.x, b.x);
    const int top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width);
    const int bottom = std::min(a.y + a.height, b.y + b.height);
    return left < right && top < bottom ? PixelRect{left, top, right - left, bottom - top}
                                        : EMPTY_PIXEL_RECT;
}

// The smallest rectangle around both; an empty one adds nothing.
inline PixelRect Enclosing(const PixelRect& a, const PixelRect& b) {
    if (a.empty()) {
        return b;
    }
    if (b.empty()) {
        return a;
    }
    const int left = std::min(a.x, b.x);
    const int top = std::min(a.y, b.y);
    const int right = std::max(a.x + a.width, b.x + b.width);
    const int bottom = std::max(a.y + a.height, b.y + b.height);
    return PixelRect{left, top, right - left, bottom - top};
}

// The same over a RECT's edges, as a program passes them: its width may not fit in an int, so it
// is clipped by its edges and never made a PixelRect first.
inline bool IsEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// The part of both; empty, though not all zero, when they do not overlap.
inline RECT Intersection(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// The smallest rectangle around both; an empty one adds nothing.
inline RECT Enclosing(const RECT& a, const RECT& b) {
    if (IsEmpty(a)) {
        return b;
    }
    if (IsEmpty(b)) {
        return a;
    }
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// The device pixels a logical rectangle covers at this scale: each edge mapped on its own, so that
// rectangles that touch in logical pixels touch on the screen too.
inline PixelRect DeviceRect(const PixelRect& logical, DeviceScale scale) {
    const int left = scale.DeviceEdge(logical.x);
    const int top = scale.DeviceEdge(logical.y);
    return PixelRect{left, top, scale.DeviceEdge(logical.x + logical.width) - left,
                     scale.DeviceEdge(logical.y + logical.height) - top};
}

// The logical pixels that a rectangle of device pixels touches: its edges rounded outward.
inline PixelRect LogicalRectEnclosing(const PixelRect& device, DeviceScale scale) {
    const int left = scale.LogicalEdgeAtOrBefore(device.x);
    const int top = scale.LogicalEdgeAtOrBefore(device.y);
    return PixelRect{left, top, scale.LogicalEdgeAtOrAfter(device.x + device.width) - left,
                     scale.LogicalEdgeAtOrAfter(device.y + device.height) - top};
}

// A window's frame as a desktop of this scale shows it, in device pixels: its position mapped, and
// a client area of the frame's size times s, as Windows scales a program that declares no
// awareness of the screen's resolution.
inline PixelRect DeviceFrame(const PixelRect& frame, DeviceScale scale) {
    return PixelRect{scale.DeviceEdge(frame.x), scale.DeviceEdge(frame.y),
                     scale.DeviceEdge(frame.width), scale.DeviceEdge(frame.height)};
}
