// What the Linux window services do with a device context that comes back through ReleaseDC or
// outlives its window. A GDI+ surface that still draws on it would go on writing into pixels the
// window presents or frees, so giving the device context back first is the caller's fault; a
// debug build says so.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/DeviceContext.h"

// In a debug build: a message on stderr and abort when a GDI+ surface still draws on `dc`.
inline void CheckNoSurfaceOnReleasedDc([[maybe_unused]] HDC dc) {
#ifndef NDEBUG
    if (dc->gdiplusSurfaces > 0) {
        std::fputs("ReleaseDC: a GDI+ surface still draws on the device context given back\n",
                   stderr);
        std::abort();
    }
#endif
}

// Frees a device context its owner is done with, unless a GDI+ surface still counts itself on it:
// the surface's deletion writes that count, so such a device context is kept, however long its
// window lives, until a later disposal finds it free or the program ends.
inline void DisposeDeviceContext(std::unique_ptr<HDC__> dc) {
    static std::vector<std::unique_ptr<HDC__>> stillDrawnOn;
    std::erase_if(stillDrawnOn,
                  [](const std::unique_ptr<HDC__>& kept) { return kept->gdiplusSurfaces == 0; });
    if (dc != nullptr && dc->gdiplusSurfaces > 0) {
        stillDrawnOn.push_back(std::move(dc));
    }
}
