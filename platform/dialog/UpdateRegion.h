// The part of a client area that waits for WM_PAINT.
#pragma once

#include <cairo.h>

#include <optional>

#include "platform/Win32.h"

namespace platform {

class UpdateRegion {
  public:
    UpdateRegion() : region_(cairo_region_create()) {}
    ~UpdateRegion() { cairo_region_destroy(region_); }
    UpdateRegion(const UpdateRegion&) = delete;
    UpdateRegion& operator=(const UpdateRegion&) = delete;

    void add(const RECT& rect) {
        if (const auto r = ToCairo(rect)) {
            cairo_region_union_rectangle(region_, &*r);
            empty_ = cairo_region_is_empty(region_) != 0;
        }
    }
    void remove(const RECT& rect) {
        if (const auto r = ToCairo(rect); r && !empty_) {
            cairo_region_subtract_rectangle(region_, &*r);
            empty_ = cairo_region_is_empty(region_) != 0;
        }
    }
    // Asked several times a frame, and by a minimized dialog's frames, which change nothing: kept
    // beside the region, so that the answer does not reach into cairo's and pixman's code.
    bool empty() const { return empty_; }
    // Calls visit(x, y, width, height) for each rectangle of the region.
    template <typename Visit>
    void forEachRectangle(Visit visit) const {
        const int count = cairo_region_num_rectangles(region_);
        for (int i = 0; i < count; ++i) {
            cairo_rectangle_int_t r;
            cairo_region_get_rectangle(region_, i, &r);
            visit(r.x, r.y, r.width, r.height);
        }
    }

  private:
    static std::optional<cairo_rectangle_int_t> ToCairo(const RECT& rect) {
        // Right and bottom are exclusive: {10, 10, 30, 20} is 20 by 10, and equal or inverted
        // edges hold no pixels.
        if (rect.right <= rect.left || rect.bottom <= rect.top) {
            return std::nullopt;
        }
        return cairo_rectangle_int_t{rect.left, rect.top, rect.right - rect.left,
                                     rect.bottom - rect.top};
    }

    cairo_region_t* region_;
    bool empty_ = true;
};

}  // namespace platform
