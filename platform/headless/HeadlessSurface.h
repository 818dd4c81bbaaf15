// The pixels behind a headless window's client area and the device context that draws on
// them; one implementation per platform.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/DeviceScale.h"
#include "platform/Win32.h"

namespace platform::headless {

// Pixels are premultiplied ARGB in native byte order (0xAARRGGBB in a uint32_t), rows top-down
// and packed (stride = width * 4): the layout a 32-bit device context draws in on both systems.
class Surface {
  public:
    // `width` x `height` device pixels, shown at `scale` (which Supports must allow).
    Surface(int width, int height, DeviceScale scale = {});
    // Whether a device context of this platform can carry `scale`.
    static bool Supports(const DeviceScale& scale);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    HDC deviceContext() const;
    // Null when the surface has no pixels (zero width or height, or no memory for them).
    std::uint32_t* pixels() const;
    // Completes drawing that the system may still hold back, before the pixels are read.
    void flush() const;
    // Called as ReleaseDC takes the device context back: reports a GDI+ surface still drawing on
    // it, where the GDI+ in use can tell (our engine can; the system's cannot).
    void checkReleasedDeviceContext() const;

  private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace platform::headless
