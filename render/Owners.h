// Scope-bound owners for the objects of one frame: each releases its object when the scope that
// created it ends, so that objects go in the reverse order of their creation.
#pragma once

#include "gdiplus/GdiPlusFlat.h"
#include "platform/Win32.h"

// Owns a GDI+ object through its handle; `Release` is the flat call that deletes it. The handle
// starts null, and a creation call that fails leaves it null, which is then not released.
template <typename Object, auto Release>
struct GdipOwner {
    Object* handle = nullptr;

    GdipOwner() = default;
    GdipOwner(const GdipOwner&) = delete;
    GdipOwner& operator=(const GdipOwner&) = delete;
    ~GdipOwner() {
        if (handle != nullptr) {
            Release(handle);
        }
    }
};

using GraphicsOwner = GdipOwner<GpGraphics, GdipDeleteGraphics>;
using BitmapOwner = GdipOwner<GpBitmap, GdipDisposeImage>;
using ImageOwner = GdipOwner<GpImage, GdipDisposeImage>;
using TextureOwner = GdipOwner<GpTexture, GdipDeleteBrush>;
using LineGradientOwner = GdipOwner<GpLineGradient, GdipDeleteBrush>;
using PenOwner = GdipOwner<GpPen, GdipDeletePen>;
using FontFamilyOwner = GdipOwner<GpFontFamily, GdipDeleteFontFamily>;
using FontOwner = GdipOwner<GpFont, GdipDeleteFont>;

// Owns a window's device context from GetDC until ReleaseDC.
struct WindowDcOwner {
    HWND window;
    HDC dc;

    explicit WindowDcOwner(HWND owningWindow) : window(owningWindow), dc(GetDC(owningWindow)) {}
    WindowDcOwner(const WindowDcOwner&) = delete;
    WindowDcOwner& operator=(const WindowDcOwner&) = delete;
    ~WindowDcOwner() {
        if (dc != nullptr) {
            ReleaseDC(window, dc);
        }
    }
};
