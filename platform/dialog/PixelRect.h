// A rectangle of a window's client area in its logical pixels, as the dialog's layout, its
// controls and the window systems exchange them.
#pragma once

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
