// Allocating ARGB32 rows and the surfaces over them; the decoded pictures' waiting memory.
#include "gdiplus/engine/PixelMemory.h"

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

namespace gdiplus_engine {
namespace {

// Allocates ARGB32 pixel memory and wraps it in cairo surfaces that carry their own release
// function as user data, so the memory lives until the last reference goes. Plain surfaces free
// their rows then; recycled ones hand them to a single spare slot, shared under a lock, from which
// the next request of equal size takes them. cairo tells user data apart by the key's address, so
// the keys' contents do not matter.
const cairo_user_data_key_t OWN_MEMORY = {};

// Decoded pictures' memory, and the one that waits for the next picture of its size. Pictures
// are let go of on GDI+'s thread, but a surface's last reference may be dropped anywhere.
struct Rows {
    void* memory = nullptr;
    std::size_t bytes = 0;
};
std::mutex spareLock;
Rows spare;
const cairo_user_data_key_t RECYCLED_ROWS = {};

// Runs as cairo's destroy callback. Only the small Rows record is deleted here; the pixel memory
// it names moves into the slot, after whatever waited there is freed.
void KeepAsSpare(void* data) {
    const std::unique_ptr<Rows> rows(static_cast<Rows*>(data));
    const std::lock_guard<std::mutex> hold(spareLock);
    std::free(spare.memory);
    spare = *rows;
}

// Empties the slot either way. Only the byte count has to match: 100 x 200 and 200 x 100 pixels
// both need 80000 bytes and can share memory.
void* TakeSpare(std::size_t bytes) {
    const std::lock_guard<std::mutex> hold(spareLock);
    void* const memory = spare.bytes == bytes ? spare.memory : nullptr;
    if (memory == nullptr) {
        std::free(spare.memory);  // before a new allocation, not beside it
    }
    spare = Rows{};
    return memory;
}

}  // namespace

cairo_surface_t* CreatePixels(int width, int height) {
    // cairo clears a new image surface to transparent black.
    cairo_surface_t* pixels = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(pixels);
        return nullptr;
    }
    return pixels;
}

void* AllocateRows(int width, int height, int& stride) {
    stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride <= 0 || height <= 0) {
        return nullptr;
    }
    // Widened before multiplying: a stride of 80000 times 30000 rows is 2.4 billion, more than an
    // int holds.
    return std::malloc(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
}

cairo_surface_t* SurfaceOverRows(void* memory, int width, int height, int stride,
                                 const cairo_user_data_key_t& key, void* owner,
                                 cairo_destroy_func_t release) {
    cairo_surface_t* const pixels = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(memory), CAIRO_FORMAT_ARGB32, width, height, stride);
    // The release function is attached last, so destroying the surface after a failure does not
    // run it.
    if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(pixels, &key, owner, release) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(pixels);
        return nullptr;
    }
    return pixels;
}

cairo_surface_t* CreateUnfilledPixels(int width, int height) {
    int stride = 0;
    void* const memory = AllocateRows(width, height, stride);
    if (memory == nullptr) {
        return nullptr;
    }
    cairo_surface_t* const pixels =
        SurfaceOverRows(memory, width, height, stride, OWN_MEMORY, memory, std::free);
    if (pixels == nullptr) {
        std::free(memory);
    }
    return pixels;
}

cairo_surface_t* CreateRecycledPixels(int width, int height) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride <= 0 || height <= 0) {
        return nullptr;
    }
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    void* memory = TakeSpare(bytes);
    if (memory == nullptr) {
        memory = std::malloc(bytes);
    }
    auto* const rows = memory == nullptr ? nullptr : new (std::nothrow) Rows{memory, bytes};
    if (rows == nullptr) {
        // Either allocation may have failed; freeing null does nothing.
        std::free(memory);
        return nullptr;
    }
    cairo_surface_t* const pixels =
        SurfaceOverRows(memory, width, height, stride, RECYCLED_ROWS, rows, KeepAsSpare);
    if (pixels == nullptr) {
        std::free(memory);
        delete rows;
    }
    return pixels;
}

void ReleaseRecycledPixels() {
    // A waiting block never has size 0, so it mismatches and is freed inside TakeSpare, which
    // returns null.
    std::free(TakeSpare(0));
}

}  // namespace gdiplus_engine
