// What the Linux window services check when a device context comes back through ReleaseDC. A
// GDI+ surface that still draws on it would go on writing into pixels the window presents or
// frees, so giving the device context back first is the caller's fault; a debug build says so.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "platform/Win32.h"

// Defined by our GDI+ engine. Weak, so that the window services need not link the engine: a
// program without it has no surface on any device context, and the check has nothing to ask.
extern "C" [[gnu::weak]] bool GdipEngineHasSurfaceOnDC(HDC dc);
// Also the engine's: it finishes what it left for later on `dc`'s pixels (a frame to be shown in
// their place, see PresentableWindow) before the window presents them, and forgets the window.
extern "C" [[gnu::weak]] void GdipEngineReleasingDC(HDC dc);

// Before the window presents the pixels of `dc` or lets go of it.
inline void FinishEngineDrawingOnDc(HDC dc) {
    if (GdipEngineReleasingDC != nullptr) {
        GdipEngineReleasingDC(dc);
    }
}

// In a debug build: a message on stderr and abort when a GDI+ surface still draws on `dc`.
inline void CheckNoSurfaceOnReleasedDc([[maybe_unused]] HDC dc) {
#ifndef NDEBUG
    if (GdipEngineHasSurfaceOnDC != nullptr && GdipEngineHasSurfaceOnDC(dc)) {
        std::fputs("ReleaseDC: a GDI+ surface still draws on the device context given back\n",
                   stderr);
        std::abort();
    }
#endif
}
