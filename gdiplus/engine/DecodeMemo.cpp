#include "gdiplus/engine/DecodeMemo.h"

#include <cstring>

#include "gdiplus/engine/Decoders.h"

namespace gdiplus_engine {
namespace {

std::size_t PixelBytes(cairo_surface_t* pixels) {
    return pixels == nullptr ? 0
                             : static_cast<std::size_t>(cairo_image_surface_get_stride(pixels)) *
                                   static_cast<std::size_t>(cairo_image_surface_get_height(pixels));
}

}  // namespace

GpStatus DecodeMemo::Decode(cairo_surface_t** pixels, bool& shared) {
    *pixels = nullptr;
    shared = false;
    // The whole content, byte for byte: exact, and faster than hashing it.
    if (hasKept_ && incoming_.size() == keptBytes_.size() &&
        (incoming_.empty() ||
         std::memcmp(incoming_.data(), keptBytes_.data(), incoming_.size()) == 0)) {
        if (keptPixels_ != nullptr) {
            *pixels = cairo_surface_reference(keptPixels_);
            shared = true;
        }
        return keptStatus_;
    }
    Forget();
    const GpStatus status = DecodeImage(incoming_.data(), incoming_.size(), pixels);
    // A failed allocation may succeed next time; any other outcome belongs to the bytes.
    const bool keep =
        status != OutOfMemory && incoming_.size() + PixelBytes(*pixels) <= MAX_MEMO_BYTES;
    if (keep) {
        keptBytes_.swap(incoming_);
        hasKept_ = true;
        keptStatus_ = status;
        if (*pixels != nullptr) {
            keptPixels_ = cairo_surface_reference(*pixels);
            shared = true;
        }
    } else {
        std::vector<unsigned char>().swap(keptBytes_);
    }
    if (incoming_.capacity() > MAX_MEMO_BYTES) {
        std::vector<unsigned char>().swap(incoming_);
    }
    return status;
}

void DecodeMemo::Forget() {
    cairo_surface_destroy(keptPixels_);
    keptPixels_ = nullptr;
    hasKept_ = false;
    keptStatus_ = Ok;
    keptBytes_.clear();
}

DecodeMemo& ImageFileMemo() {
    static DecodeMemo memo;
    return memo;
}

}  // namespace gdiplus_engine
