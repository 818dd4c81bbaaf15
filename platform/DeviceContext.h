// What a device context is on Linux: the pixels of a window's client area, which the window
// services hand out through GetDC and the GDI+ engine draws on.
#pragma once

#include <cstdint>

#include "platform/DeviceScale.h"
#include "platform/Win32.h"

// Pixels are 32-bit premultiplied ARGB in native byte order (0xAARRGGBB in a uint32_t), the
// layout of cairo's CAIRO_FORMAT_ARGB32 and of a 24-bit TrueColor X11 image on little-endian
// machines. A window's pixels are opaque: alpha is 0xFF. width and height count device pixels;
// a window shown at a desktop's scale has `scale` device pixels to each of its logical ones.
struct HDC__ {
    std::uint32_t* pixels;
    int width;
    int height;
    int strideBytes;
    DeviceScale scale{};
    // The GDI+ surfaces drawing on these pixels now, counted by the engine as it makes and
    // deletes them, so that giving the device context back under one can be caught.
    int gdiplusSurfaces = 0;
};
