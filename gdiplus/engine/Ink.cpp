// A bitmap's memory: its lazy clear, its ink, and its keeping for the next bitmap of its size.
#include "gdiplus/engine/Ink.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gdiplus/engine/Engine.h"
#include "gdiplus/engine/KnownOpaque.h"
#include "gdiplus/engine/PixelMemory.h"
#include "gdiplus/engine/Prefetch.h"
#include "platform/DeviceContext.h"

namespace gdiplus_engine {
namespace {

const cairo_user_data_key_t BITMAP_MEMORY = {};

// The memory of a bitmap made in memory, with its ink (see Ink.h). While a clear is pending, the
// ink is where the memory's last user left anything: what the clear must zero. The memory is the
// engine's own, or a window's that it can show (`showable`), held while the bitmap's is.
struct BitmapMemory {
    int width;
    int height;
    int stride;
    unsigned char* data;
    std::vector<InkRow> ink;
    bool inkEverywhere;
    bool clearPending;
    // The bitmap's pixels were handed out to a writer that does not note its ink: they count as
    // inked everywhere until the memory serves another bitmap.
    bool writtenUnnoted;
    std::shared_ptr<PresentableMemory> showable;

    BitmapMemory(int w, int h, int s, unsigned char* memory)
        : width(w),
          height(h),
          stride(s),
          data(memory),
          ink(static_cast<std::size_t>(h), NO_INK),
          inkEverywhere(true),
          clearPending(true),
          writtenUnnoted(false) {}
    ~BitmapMemory() {
        if (showable == nullptr) {
            std::free(data);
        }
    }
    BitmapMemory(const BitmapMemory&) = delete;
    BitmapMemory& operator=(const BitmapMemory&) = delete;

    std::size_t Bytes() const {
        return static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    }
};

// A frame's clear comes after its sleep, when the rows it zeroes are cold: each row's few lines
// are asked for this many rows ahead, so that they arrive while the rows before are zeroed.
constexpr int FETCH_AHEAD_ROWS = 8;

// Zeroes the columns the ink holds, row by row.
void ClearInk(const BitmapMemory& memory) {
    const auto inked = [&memory](int y, auto&& use) {
        const InkRow row = memory.ink[static_cast<std::size_t>(y)];
        if (row.left < row.right) {
            unsigned char* const first = memory.data +
                                         static_cast<std::ptrdiff_t>(y) * memory.stride +
                                         static_cast<std::ptrdiff_t>(row.left) * 4;
            use(first, static_cast<std::size_t>(row.right - row.left) * 4);
        }
    };
    const auto fetch = [](unsigned char* first, std::size_t bytes) {
        PrefetchLines(first, first + bytes);
    };
    const auto clear = [](unsigned char* first, std::size_t bytes) {
        std::memset(first, 0, bytes);
    };
    for (int y = 0; y < std::min(FETCH_AHEAD_ROWS, memory.height); ++y) {
        inked(y, fetch);
    }
    for (int y = 0; y < memory.height; ++y) {
        if (y + FETCH_AHEAD_ROWS < memory.height) {
            inked(y + FETCH_AHEAD_ROWS, fetch);
        }
        inked(y, clear);
    }
}

void DeleteMemory(void* memory) {
    delete static_cast<BitmapMemory*>(memory);
}

// A frame makes one bitmap and lets it go before the next: the last bitmap's surface, kept with
// a reference of the engine's own, serves the next one of its size once nothing else holds it.
// Larger memory goes back to the system with its bitmap.
constexpr std::size_t KEPT_BITMAP_BYTES = std::size_t{64} << 20;

KeptSurface& KeptBitmapSurface() {
    static KeptSurface kept;
    return kept;
}

BitmapMemory* MemoryOf(cairo_surface_t* pixels) {
    return static_cast<BitmapMemory*>(cairo_surface_get_user_data(pixels, &BITMAP_MEMORY));
}

}  // namespace

// New memory needs its every byte cleared; the kept surface's ink says what to clear of it.
cairo_surface_t* CreateLazilyClearedPixels(int width, int height) {
    KeptSurface& kept = KeptBitmapSurface();
    if (cairo_surface_t* const reused = kept.Reuse([width, height](cairo_surface_t* surface) {
            return cairo_image_surface_get_width(surface) == width &&
                   cairo_image_surface_get_height(surface) == height;
        })) {
        RenewLazilyCleared(reused);
        return reused;
    }
    int stride = 0;
    void* const data = AllocateRows(width, height, stride);
    if (data == nullptr) {
        return nullptr;
    }
    auto memory =
        std::make_unique<BitmapMemory>(width, height, stride, static_cast<unsigned char*>(data));
    cairo_surface_t* const pixels =
        SurfaceOverRows(data, width, height, stride, BITMAP_MEMORY, memory.get(), DeleteMemory);
    if (pixels == nullptr) {
        return nullptr;
    }
    const std::size_t bytes = memory->Bytes();
    memory.release();  // the surface's now
    if (bytes <= KEPT_BITMAP_BYTES) {
        kept.Keep(pixels);
    }
    return pixels;
}

cairo_surface_t* CreateLazilyClearedPixelsIn(std::shared_ptr<PresentableMemory> showable, int width,
                                             int height, int stride) {
    auto* const data = reinterpret_cast<unsigned char*>(showable->pixels());
    auto memory = std::make_unique<BitmapMemory>(width, height, stride, data);
    memory->showable = std::move(showable);
    cairo_surface_t* const pixels =
        SurfaceOverRows(data, width, height, stride, BITMAP_MEMORY, memory.get(), DeleteMemory);
    if (pixels != nullptr) {
        memory.release();  // the surface's now
    }
    return pixels;
}

void RenewLazilyCleared(cairo_surface_t* pixels) {
    if (BitmapMemory* const memory = MemoryOf(pixels)) {
        memory->clearPending = true;
        memory->writtenUnnoted = false;
        ForgetOpaque(pixels);
    }
}

const std::shared_ptr<PresentableMemory>* ShowableMemoryOf(cairo_surface_t* pixels) {
    const BitmapMemory* const memory = MemoryOf(pixels);
    return memory != nullptr && memory->showable != nullptr ? &memory->showable : nullptr;
}

bool IsClearPending(cairo_surface_t* pixels) {
    const BitmapMemory* const memory = MemoryOf(pixels);
    return memory != nullptr && memory->clearPending;
}

// Zeroes what the ink holds; afterwards nothing is inked.
void ClearIfPending(cairo_surface_t* pixels) {
    BitmapMemory* const memory = MemoryOf(pixels);
    if (memory == nullptr || !memory->clearPending) {
        return;
    }
    cairo_surface_flush(pixels);
    if (memory->inkEverywhere) {
        std::memset(memory->data, 0, memory->Bytes());
    } else {
        ClearInk(*memory);
    }
    std::fill(memory->ink.begin(), memory->ink.end(), NO_INK);
    memory->inkEverywhere = memory->writtenUnnoted;
    memory->clearPending = false;
    cairo_surface_mark_dirty(pixels);
    ForgetOpaque(pixels);
}

// The fill that replaced the clear wrote every pixel.
void DropPendingClear(cairo_surface_t* pixels) {
    if (BitmapMemory* const memory = MemoryOf(pixels)) {
        memory->clearPending = false;
        memory->inkEverywhere = true;
    }
}

InkRow* InkRows(cairo_surface_t* pixels) {
    BitmapMemory* const memory = MemoryOf(pixels);
    if (memory == nullptr || memory->inkEverywhere) {
        return nullptr;
    }
    if (memory->clearPending) {
        ReportContractViolation("ink noted before the pending clear");
        memory->inkEverywhere = true;
        return nullptr;
    }
    return memory->ink.data();
}

void AddInk(cairo_surface_t* pixels, const int box[4]) {
    if (InkRow* const ink = InkRows(pixels)) {
        for (int y = box[1]; y < box[1] + box[3]; ++y) {
            Widen(ink[y], box[0], box[0] + box[2]);
        }
    }
}

void InkEverywhere(cairo_surface_t* pixels) {
    if (BitmapMemory* const memory = MemoryOf(pixels)) {
        memory->inkEverywhere = true;
        memory->writtenUnnoted = true;
    }
}

void ReleaseKeptBitmapMemory() {
    KeptBitmapSurface().Release();
}

}  // namespace gdiplus_engine
