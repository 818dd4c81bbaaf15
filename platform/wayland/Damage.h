// The part of a surface's pixels that changed, kept as one rectangle: the dialog's damage is a
// whole frame or a button, so the rectangle around all of it costs next to nothing more.
#pragma once

#include <algorithm>

#include "platform/dialog/PixelRect.h"

namespace platform {

inline constexpr PixelRect NO_DAMAGE{0, 0, 0, 0};

inline bool IsEmpty(const PixelRect& r) {
    return r.width <= 0 || r.height <= 0;
}

// The rectangle around both.
inline PixelRect Enclosing(const PixelRect& a, const PixelRect& b) {
    if (IsEmpty(a)) {
        return b;
    }
    if (IsEmpty(b)) {
        return a;
    }
    const int left = std::min(a.x, b.x);
    const int top = std::min(a.y, b.y);
    const int right = std::max(a.x + a.width, b.x + b.width);
    const int bottom = std::max(a.y + a.height, b.y + b.height);
    return PixelRect{left, top, right - left, bottom - top};
}

// The part of r inside (0, 0) to (width, height); empty if none.
inline PixelRect ClippedTo(const PixelRect& r, int width, int height) {
    const int left = std::max(r.x, 0);
    const int top = std::max(r.y, 0);
    const int right = std::min(r.x + r.width, width);
    const int bottom = std::min(r.y + r.height, height);
    return left < right && top < bottom ? PixelRect{left, top, right - left, bottom - top}
                                        : NO_DAMAGE;
}

}  // namespace platform
