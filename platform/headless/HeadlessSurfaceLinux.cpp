// On Linux a device context is the pixels themselves (platform/DeviceContext.h).
#include <memory>
#include <vector>

#include "platform/DeviceContext.h"
#include "platform/DeviceContextRelease.h"
#include "platform/headless/HeadlessSurface.h"

namespace platform::headless {

struct Surface::Native {
    std::vector<std::uint32_t> pixels;
    std::unique_ptr<HDC__> dc = std::make_unique<HDC__>();
    // The body runs before the members are destroyed, so the device context is disposed of while
    // the pixels it points to still exist.
    ~Native() { DisposeDeviceContext(std::move(dc)); }
};

// The engine draws at any scale a desktop sets, from 100 % to 400 %.
bool Surface::Supports(const DeviceScale& scale) {
    return scale.dotsPerInch >= LOGICAL_DOTS_PER_INCH &&
           scale.dotsPerInch <= HIGHEST_DESKTOP_DOTS_PER_INCH;
}

Surface::Surface(int width, int height, DeviceScale scale) : native_(std::make_unique<Native>()) {
    // One side of zero or less empties the whole surface: 0 x 50 still gets a device context, but
    // with null pixels and zero sizes.
    const bool empty = width <= 0 || height <= 0;
    if (!empty) {
        // Zero-filled, so transparent at first. The vector must not be resized after this, because
        // the device context keeps its data() pointer. The sides are widened before multiplying,
        // so that the product is not computed in int.
        native_->pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    }
    *native_->dc = HDC__{.pixels = empty ? nullptr : native_->pixels.data(),
                         .width = empty ? 0 : width,
                         .height = empty ? 0 : height,
                         .strideBytes = empty ? 0 : width * 4,
                         .scale = scale};
}

Surface::~Surface() = default;

HDC Surface::deviceContext() const {
    return native_->dc.get();
}

std::uint32_t* Surface::pixels() const {
    return native_->dc->pixels;
}

void Surface::flush() const {}

void Surface::checkReleasedDeviceContext() const {
    CheckNoSurfaceOnReleasedDc(deviceContext());
}

}  // namespace platform::headless
