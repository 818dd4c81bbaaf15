/*
 * Answers a load from the previous result when the file's bytes are the same, and decodes
 * otherwise. Load compares the file with the kept bytes chunk by chunk; on a difference ReadRest
 * puts the whole content together in incoming_, and Decode replaces the kept entry. The steps hand
 * over through chunk_, chunkFilled_ and incoming_, so their order matters.
 */
#include "gdiplus/engine/DecodeMemo.h"

#include <algorithm>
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

GpStatus DecodeMemo::Load(ByteSource& file, std::size_t size, cairo_surface_t** pixels,
                          bool& shared) {
    *pixels = nullptr;
    shared = false;
    chunkFilled_ = 0;
    std::size_t same = 0;
    // The whole content, byte for byte: exact, and faster than hashing it.
    if (hasKept_ && size == keptBytes_.size()) {
        same = ReadWhileKept(file, size);
        if (same == size) {
            // Bytes that failed to decode are remembered too: their status comes back with null
            // pixels.
            if (keptPixels_ != nullptr) {
                *pixels = cairo_surface_reference(keptPixels_);
                shared = true;
            }
            return keptStatus_;
        }
    }
    ReadRest(file, size, same);
    return Decode(pixels, shared);
}

std::size_t DecodeMemo::ReadWhileKept(ByteSource& file, std::size_t size) {
    chunk_.resize(COMPARE_CHUNK);
    std::size_t same = 0;
    while (same < size) {
        chunkFilled_ = file.Read(chunk_.data(), std::min(COMPARE_CHUNK, size - same));
        if (chunkFilled_ == 0 ||
            std::memcmp(chunk_.data(), keptBytes_.data() + same, chunkFilled_) != 0) {
            return same;
        }
        same += chunkFilled_;
    }
    // The last chunk is already counted in the result, so it must not be pending as well.
    chunkFilled_ = 0;
    return same;
}

// A ByteSource cannot go back, so consumed bytes are recovered from memory. If byte 70,000 of a
// large file differs, 65,536 bytes come from keptBytes_, the next 65,536 from chunk_, and reading
// resumes at 131,072.
void DecodeMemo::ReadRest(ByteSource& file, std::size_t size, std::size_t same) {
    incoming_.resize(size);
    if (same > 0) {
        std::memcpy(incoming_.data(), keptBytes_.data(), same);
    }
    if (chunkFilled_ > 0) {
        std::memcpy(incoming_.data() + same, chunk_.data(), chunkFilled_);
    }
    std::size_t filled = same + chunkFilled_;
    while (filled < size) {
        const std::size_t count = file.Read(incoming_.data() + filled, size - filled);
        if (count == 0) {
            break;  // the file shrank while being read: decode what is there
        }
        filled += count;
    }
    incoming_.resize(filled);
}

GpStatus DecodeMemo::Decode(cairo_surface_t** pixels, bool& shared) {
    // Comes after ReadRest, which still needs keptBytes_, and before decoding, so that the memo
    // does not hold the old picture beside the new one.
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
            // The caller owns the reference in `pixels`; this second one is the memo's.
            keptPixels_ = cairo_surface_reference(*pixels);
            shared = true;
        }
    }
    // Kept bytes were swapped out above, so this frees a large buffer that was not kept.
    if (incoming_.capacity() > MAX_WAITING_READ_BYTES) {
        FileBytes().swap(incoming_);
    }
    return status;
}

void DecodeMemo::Forget() {
    cairo_surface_destroy(keptPixels_);
    keptPixels_ = nullptr;
    hasKept_ = false;
    keptStatus_ = Ok;
    // Their memory too: a photograph's bytes would otherwise outlast its file.
    FileBytes().swap(keptBytes_);
}

DecodeMemo& ImageFileMemo() {
    static DecodeMemo memo;
    return memo;
}

}  // namespace gdiplus_engine
