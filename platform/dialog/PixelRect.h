// A rectangle of a window's client area in its logical pixels, as the dialog's layout, its
// controls and the window systems exchange them.
#pragma once

#include "platform/DeviceScale.h"

namespace platform {

// A point of the screen, in its device pixels.
struct ScreenPoint {
    int x, y;
};

struct PixelRect {
    int x, y, width, height;
    bool contains(int px, int py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
    bool intersects(const PixelRect& other) const {
        return x < other.x + other.width && other.x < x + width && y < other.y + other.height &&
               other.y < y + height;
    }
};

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

}  // namespace platform
