// Bitmaps created in memory, and the disposal shared by every image.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "gdiplus/engine/Engine.h"
#include "gdiplus/engine/Image.h"
#include "gdiplus/engine/Ink.h"

namespace gdiplus_engine {

bool FitsImageBound(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= MAX_IMAGE_SIDE && height <= MAX_IMAGE_SIDE &&
           width * height <= MAX_IMAGE_PIXELS;
}

cairo_surface_t* CreatePixels(int width, int height) {
    // cairo clears a new image surface to transparent black.
    cairo_surface_t* pixels = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(pixels);
        return nullptr;
    }
    return pixels;
}

namespace {

const cairo_user_data_key_t OWN_MEMORY = {};
const cairo_user_data_key_t KNOWN_OPAQUE = {};
const cairo_user_data_key_t BITMAP_MEMORY = {};

// Marks with the key's own address; the mark owns nothing. False when the mark cannot be stored.
bool SetMark(cairo_surface_t* pixels, const cairo_user_data_key_t& key) {
    return cairo_surface_set_user_data(pixels, &key, const_cast<cairo_user_data_key_t*>(&key),
                                       nullptr) == CAIRO_STATUS_SUCCESS;
}

// Setting null removes a mark; removing never allocates, so it cannot fail.
void RemoveMark(cairo_surface_t* pixels, const cairo_user_data_key_t& key) {
    cairo_surface_set_user_data(pixels, &key, nullptr, nullptr);
}

std::size_t ByteSize(cairo_surface_t* pixels) {
    return static_cast<std::size_t>(cairo_image_surface_get_stride(pixels)) *
           static_cast<std::size_t>(cairo_image_surface_get_height(pixels));
}

// The memory of a bitmap made in memory, with its ink (see Ink.h). While a clear is pending, the
// ink is where the memory's last user left anything: what the clear must zero.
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

    BitmapMemory(int w, int h, int s, unsigned char* memory)
        : width(w),
          height(h),
          stride(s),
          data(memory),
          ink(static_cast<std::size_t>(h), NO_INK),
          inkEverywhere(true),
          clearPending(true),
          writtenUnnoted(false) {}
    ~BitmapMemory() { std::free(data); }
    BitmapMemory(const BitmapMemory&) = delete;
    BitmapMemory& operator=(const BitmapMemory&) = delete;

    std::size_t Bytes() const {
        return static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    }
};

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

// Unfilled ARGB32 rows for `width` x `height` pixels, with cairo's stride for them in `stride`;
// null when there is no such size or no memory. Freed with std::free.
void* AllocateRows(int width, int height, int& stride) {
    stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride <= 0 || height <= 0) {
        return nullptr;
    }
    return std::malloc(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
}

// A surface over `memory`, which goes to `release` with `owner` when cairo lets go of it; null
// when cairo refuses either, and then the caller still owns both.
cairo_surface_t* SurfaceOverRows(void* memory, int width, int height, int stride,
                                 const cairo_user_data_key_t& key, void* owner,
                                 cairo_destroy_func_t release) {
    cairo_surface_t* const pixels = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(memory), CAIRO_FORMAT_ARGB32, width, height, stride);
    if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(pixels, &key, owner, release) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(pixels);
        return nullptr;
    }
    return pixels;
}

// Decoded pictures' memory, and the one that waits for the next picture of its size. Pictures
// are let go of on GDI+'s thread, but a surface's last reference may be dropped anywhere.
struct Rows {
    void* memory = nullptr;
    std::size_t bytes = 0;
};
std::mutex spareLock;
Rows spare;
const cairo_user_data_key_t RECYCLED_ROWS = {};

void KeepAsSpare(void* data) {
    const std::unique_ptr<Rows> rows(static_cast<Rows*>(data));
    const std::lock_guard<std::mutex> hold(spareLock);
    std::free(spare.memory);
    spare = *rows;
}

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
    std::free(TakeSpare(0));
}

// New memory needs its every byte cleared; the kept surface's ink says what to clear of it.
cairo_surface_t* CreateLazilyClearedPixels(int width, int height) {
    KeptSurface& kept = KeptBitmapSurface();
    if (cairo_surface_t* const reused = kept.Reuse([width, height](cairo_surface_t* surface) {
            return cairo_image_surface_get_width(surface) == width &&
                   cairo_image_surface_get_height(surface) == height;
        })) {
        BitmapMemory* const memory = MemoryOf(reused);
        memory->clearPending = true;
        memory->writtenUnnoted = false;
        ForgetOpaque(reused);
        return reused;
    }
    int stride = 0;
    void* const data = AllocateRows(width, height, stride);
    if (data == nullptr) {
        return nullptr;
    }
    auto memory =
        std::make_unique<BitmapMemory>(width, height, stride, static_cast<unsigned char*>(data));
    cairo_surface_t* const pixels = cairo_image_surface_create_for_data(
        memory->data, CAIRO_FORMAT_ARGB32, width, height, stride);
    if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(pixels, &BITMAP_MEMORY, memory.get(), DeleteMemory) !=
            CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(pixels);
        return nullptr;
    }
    const std::size_t bytes = memory->Bytes();
    memory.release();  // the surface's now
    if (bytes <= KEPT_BITMAP_BYTES) {
        kept.Keep(pixels);
    }
    return pixels;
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
        for (int y = 0; y < memory->height; ++y) {
            const InkRow row = memory->ink[static_cast<std::size_t>(y)];
            if (row.left < row.right) {
                std::memset(memory->data + static_cast<std::ptrdiff_t>(y) * memory->stride +
                                static_cast<std::ptrdiff_t>(row.left) * 4,
                            0, static_cast<std::size_t>(row.right - row.left) * 4);
            }
        }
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

bool IsKnownOpaque(cairo_surface_t* pixels) {
    return cairo_surface_get_user_data(pixels, &KNOWN_OPAQUE) != nullptr;
}

void MarkOpaque(cairo_surface_t* pixels) {
    // Without the mark the pixels are only not known to be opaque: nothing goes wrong.
    (void)SetMark(pixels, KNOWN_OPAQUE);
}

void ForgetOpaque(cairo_surface_t* pixels) {
    RemoveMark(pixels, KNOWN_OPAQUE);
}

cairo_surface_t* Image::PixelsForDrawing() {
    cairo_surface_t* const pixels = PixelsForSurface();
    if (pixels != nullptr) {
        InkEverywhere(pixels);
    }
    return pixels;
}

cairo_surface_t* Image::PixelsForSurface() {
    if (!shared_) {
        ForgetOpaque(pixels_);
        return pixels_;
    }
    cairo_surface_t* const own = CreateUnfilledPixels(PixelWidth(), PixelHeight());
    if (own == nullptr) {
        return nullptr;
    }
    cairo_surface_flush(pixels_);
    std::memcpy(cairo_image_surface_get_data(own), cairo_image_surface_get_data(pixels_),
                ByteSize(pixels_));
    cairo_surface_mark_dirty(own);
    cairo_surface_destroy(pixels_);
    pixels_ = own;
    shared_ = false;
    return pixels_;
}

Image* ImageFromHandle(GpImage* handle) {
    return IsLiveObject(handle, ObjectKind::Image) ? static_cast<Image*>(handle) : nullptr;
}

GpImage* RegisterImage(Image* image) {
    GpImage* const handle = image;
    RegisterObject(handle, ObjectKind::Image);
    return handle;
}

}  // namespace gdiplus_engine

using namespace gdiplus_engine;

// Only what the program asks for is supported: 32bppARGB in memory the bitmap owns. Caller-supplied
// pixel memory (scan0) and a stride are refused with NotImplemented, other formats with
// InvalidParameter. Made while a surface on a scaled window lives, the bitmap takes that scale:
// it keeps `width` x `height` as its size and has DeviceEdge of each in pixels, so that the
// frame drawn on it is drawn at the window's own resolution.
extern "C" GpStatus WINGDIPAPI GdipCreateBitmapFromScan0(INT width, INT height, INT stride,
                                                         PixelFormat format, BYTE* scan0,
                                                         GpBitmap** bitmap) {
    return WhenStarted([&] {
        if (bitmap == nullptr) {
            return InvalidParameter;
        }
        *bitmap = nullptr;
        if (width <= 0 || height <= 0 || format != PixelFormat32bppARGB) {
            return InvalidParameter;
        }
        if (scan0 != nullptr || stride != 0) {
            return NotImplemented;
        }
        const DeviceScale scale = LiveDeviceContextScale();
        const std::int64_t pixelWidth = scale.DeviceEdge(std::min(width, MAX_IMAGE_SIDE + 1));
        const std::int64_t pixelHeight = scale.DeviceEdge(std::min(height, MAX_IMAGE_SIDE + 1));
        if (!FitsImageBound(width, height) || !FitsImageBound(pixelWidth, pixelHeight)) {
            return OutOfMemory;
        }
        // Most frames cover their new bitmap with one fill first: that fill replaces the clear. The
        // memory may be the last bitmap's, whose ink says what the clear has to zero.
        cairo_surface_t* const pixels =
            CreateLazilyClearedPixels(static_cast<int>(pixelWidth), static_cast<int>(pixelHeight));
        if (pixels == nullptr) {
            return OutOfMemory;
        }
        Image* const image = new Image(pixels);
        if (!scale.IsIdentity()) {
            image->SetDeviceScale(scale, width, height);
        }
        RegisterImage(image);
        *bitmap = image;
        return Ok;
    });
}

extern "C" GpStatus WINGDIPAPI GdipDisposeImage(GpImage* handle) {
    return WhenStarted([&] {
        Image* const image = ImageFromHandle(handle);
        if (image == nullptr) {
            return InvalidParameter;
        }
        if (HasSurfaceOn(handle)) {
            // Release builds stay safe: the surface holds its own reference on the pixels.
            ReportContractViolation("image disposed while a surface draws on it");
        }
        UnregisterObject(handle);
        delete image;
        return Ok;
    });
}

namespace {

// An image's size as GDI+ reports it: in logical pixels, whatever its pixels are.
GpStatus ImageSide(GpImage* handle, UINT* side, int (Image::*measure)() const) {
    return WhenStarted([&] {
        const Image* const image = ImageFromHandle(handle);
        if (image == nullptr || side == nullptr) {
            return InvalidParameter;
        }
        *side = static_cast<UINT>((image->*measure)());
        return Ok;
    });
}

}  // namespace

extern "C" GpStatus WINGDIPAPI GdipGetImageWidth(GpImage* handle, UINT* width) {
    return ImageSide(handle, width, &Image::Width);
}

extern "C" GpStatus WINGDIPAPI GdipGetImageHeight(GpImage* handle, UINT* height) {
    return ImageSide(handle, height, &Image::Height);
}
