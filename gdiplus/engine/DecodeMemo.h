// The last image file's bytes and its decoded picture, kept so that a file read again with the
// very same content is not decoded again. The program reads its image afresh for every frame;
// most frames read what the frame before read.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <vector>

#include "gdiplus/GdiPlusFlat.h"

namespace gdiplus_engine {

// Pictures larger than this are decoded every time rather than kept: a huge image would otherwise
// hold its bytes and its pixels for the rest of the process.
inline constexpr std::size_t MAX_MEMO_BYTES = std::size_t{64} << 20;

class DecodeMemo {
  public:
    DecodeMemo() = default;
    ~DecodeMemo() { Forget(); }
    DecodeMemo(const DecodeMemo&) = delete;
    DecodeMemo& operator=(const DecodeMemo&) = delete;

    // Where the caller reads the next file's bytes; its capacity is reused from file to file.
    std::vector<unsigned char>& Incoming() { return incoming_; }

    // DecodeImage of Incoming(), answered from the kept picture when the bytes equal the kept
    // bytes exactly. On success `pixels` holds a new reference; `shared` says whether the kept
    // picture holds another, so that whoever draws into the pixels must copy them first.
    GpStatus Decode(cairo_surface_t** pixels, bool& shared);

    // Lets go of the kept bytes and picture (at GDI+'s shut-down).
    void Forget();

  private:
    std::vector<unsigned char> incoming_;
    std::vector<unsigned char> keptBytes_;
    bool hasKept_ = false;
    GpStatus keptStatus_ = Ok;
    cairo_surface_t* keptPixels_ = nullptr;  // null when the kept bytes do not decode
};

// The engine's one memo; GDI+ runs on one thread.
DecodeMemo& ImageFileMemo();

}  // namespace gdiplus_engine
