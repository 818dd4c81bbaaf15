// What a device context is on Linux: the pixels of a window's client area, which the window
// services hand out through GetDC and the GDI+ engine draws on.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/DeviceScale.h"
#include "platform/PixelRect.h"
#include "platform/Win32.h"

struct PresentableWindow;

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
    // Where the window can show other memory than `pixels`; null where it cannot.
    PresentableWindow* presentable = nullptr;
};

// Memory of a window's pixels' size and stride that the window can show in their place. It stays
// mapped while anyone holds it, the window it came from gone or not.
struct PresentableMemory {
    virtual ~PresentableMemory() = default;
    virtual std::uint32_t* pixels() const = 0;
};

// Columns [left, right) of one row of device pixels; none when left >= right.
struct RowSpan {
    int left;
    int right;
};

// Where a drawing call is about to write a device context's pixels: all of `box` (device
// pixels), or where `rows` is not empty, only rows[i]'s columns of row box.y + i, inside the box.
struct DrawnPixels {
    PixelRect box;
    std::span<const RowSpan> rows{};
};

// Where a window that moved its pixels left some of them behind for the drawer that asked to
// move them as it draws: row box.y + i of the drawn box still has its columns rows[i] only in
// `from` (`fromStrideBytes` to a row, the window's pixels as they were), and the drawer writes
// them into the device context's pixels. Nothing is left behind where `from` is null.
struct UnmovedPixels {
    const std::uint32_t* from = nullptr;
    int fromStrideBytes = 0;
    std::span<const RowSpan> rows{};
};

// What a window offers its device contexts' drawers so that a frame composed elsewhere in full
// need not be copied into its pixels: memory to compose it in, and its showing in their place.
// Named by a device context while it is out: the window withdraws it when it is given back.
struct PresentableWindow {
    // New memory, filled with nothing in particular; null when the window has none to spare.
    virtual std::shared_ptr<PresentableMemory> makeSpare() = 0;
    // Whether `memory` is one the window made and can still show at its present size.
    virtual bool canShow(const PresentableMemory& memory) const = 0;
    // `memory` (canShow) is the window's pixels from now on, as if copied into them, and the
    // device contexts out name it; the former pixels are returned, spare. Null, nothing changed,
    // where the window cannot show it.
    virtual std::shared_ptr<PresentableMemory> swapIn(
        const std::shared_ptr<PresentableMemory>& memory) = 0;
    // Called before the pixels of the device contexts out are written where `drawn` says. A
    // window whose compositor may still read the memory it shows hands the device contexts other
    // memory with the same content first, renaming their pixels; by default they stay.
    virtual void beforeDrawing(const DrawnPixels& drawn) { (void)drawn; }
    // beforeDrawing for a drawer that reads each pixel it writes and can, in the same pass, move
    // the pixels of the rows it draws on: those the window leaves to it.
    virtual UnmovedPixels beforeDrawingOver(const DrawnPixels& drawn) {
        beforeDrawing(drawn);
        return {};
    }

  protected:
    ~PresentableWindow() = default;
};
