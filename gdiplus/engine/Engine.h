// The engine's shared internals: start-up state, the registry of live objects through which every
// handle is checked, and the two object kinds other files draw with (surfaces and brushes).
#pragma once

#include <cairo.h>

#include <cstddef>

#include "gdiplus/GdiPlusFlat.h"

namespace gdiplus_engine {

bool IsStarted();

enum class ObjectKind { Graphics, Image, TextureBrush, LineGradientBrush, Pen, FontFamily, Font };

// Every object handed out through the flat API is registered until it is deleted, so that a null,
// stale or foreign handle is refused with InvalidParameter instead of being dereferenced.
void RegisterObject(const void* object, ObjectKind kind);
void UnregisterObject(const void* object);
bool IsLiveObject(const void* object, ObjectKind kind);

// A drawing surface: a cairo context on an image's pixels or on a device context's pixels.
class Graphics final : public GpGraphics {
public:
    virtual ~Graphics();
    cairo_t* Context() const { return context_; }
    // ...
private:
    cairo_t* context_ = nullptr;
};

// What every brush offers to the calls that fill with it.
class Brush {
public:
    virtual ~Brush() = default;
    // Sets the brush as the source of `context`, in the context's device space.
    virtual void ApplyAsSource(cairo_t* context) const = 0;
};

// The brush behind a handle, or null when the handle is not a live brush.
const Brush* BrushFromHandle(const GpBrush* handle);
// The surface behind a handle, or null when the handle is not a live surface.
Graphics* GraphicsFromHandle(GpGraphics* handle);

}  // namespace gdiplus_engine

// For tests: how many engine objects are alive now.
extern "C" std::size_t GdipEngineLiveObjectCount();
