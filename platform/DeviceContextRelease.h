// What the Linux window services check when a device context comes back through ReleaseDC. A
// GDI+ surface that still draws on it would go on writing into pixels the window presents or
// frees, so giving the device context back first is the caller's fault; a debug build says so.
#pragma once

#include <cstdio>
#include <cstdlib>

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
