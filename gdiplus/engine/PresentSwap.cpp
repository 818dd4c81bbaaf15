// The swap of a frame's bitmap with its window's pixels, deferred until nothing can tell it from
// the copy it stands for.
#include "gdiplus/engine/PresentSwap.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "gdiplus/engine/Engine.h"
#include "gdiplus/engine/Ink.h"
#include "gdiplus/engine/KnownOpaque.h"
#include "platform/DeviceContext.h"

namespace gdiplus_engine {
namespace {

// At most one: a frame presents one bitmap. Each surface is held by a reference of its own.
struct DeferredSwap {
    HDC__* dc = nullptr;
    cairo_surface_t* bitmap = nullptr;
    cairo_surface_t* windowPixels = nullptr;
};

DeferredSwap deferred;

// The surfaces over the memories the last such bitmaps were made in, for the next ones: the one a
// swap gave the window, which serves once the window gives it back, and the window's former
// pixels. The memory is never offered again while a surface of the engine holds it.
struct KeptShowableSurfaces {
    KeptSurface kept[2];
    int newest = 0;

    bool Holds(const cairo_surface_t* surface) const {
        return kept[0].Holds(surface) || kept[1].Holds(surface);
    }
    void Keep(cairo_surface_t* surface) {
        newest = 1 - newest;
        kept[newest].Keep(surface);
    }
};

KeptShowableSurfaces& KeptShowableSurface() {
    static KeptShowableSurfaces kept;
    return kept;
}

void Forget(DeferredSwap& swap) {
    if (swap.bitmap != nullptr) {
        cairo_surface_destroy(swap.bitmap);
        cairo_surface_destroy(swap.windowPixels);
    }
    swap = DeferredSwap{};
}

// Both the same size; each row at its own surface's stride.
void CopyWhole(cairo_surface_t* from, cairo_surface_t* to) {
    cairo_surface_flush(from);
    cairo_surface_flush(to);
    const unsigned char* source = cairo_image_surface_get_data(from);
    unsigned char* target = cairo_image_surface_get_data(to);
    const int sourceStride = cairo_image_surface_get_stride(from);
    const int targetStride = cairo_image_surface_get_stride(to);
    const auto rowBytes = static_cast<std::size_t>(cairo_image_surface_get_width(to)) * 4;
    for (int row = 0; row < cairo_image_surface_get_height(to); ++row) {
        std::memcpy(target + static_cast<std::ptrdiff_t>(row) * targetStride,
                    source + static_cast<std::ptrdiff_t>(row) * sourceStride, rowBytes);
    }
    cairo_surface_mark_dirty(to);
}

// The window's pixels, where its window may have moved them before they are written
// (DeviceContext.h): a new reference on a surface over them.
cairo_surface_t* WritableWindowPixels(const DeferredSwap& swap) {
    HDC__* const dc = swap.dc;
    if (dc->presentable != nullptr) {
        dc->presentable->beforeDrawing(DrawnPixels{PixelRect{0, 0, dc->width, dc->height}});
    }
    if (cairo_image_surface_get_data(swap.windowPixels) ==
        reinterpret_cast<unsigned char*>(dc->pixels)) {
        return cairo_surface_reference(swap.windowPixels);
    }
    cairo_surface_t* const moved = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(dc->pixels), CAIRO_FORMAT_ARGB32, dc->width, dc->height,
        dc->strideBytes);
    if (cairo_surface_status(moved) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(moved);
        return cairo_surface_reference(swap.windowPixels);
    }
    return moved;
}

void SettleAsCopy() {
    if (deferred.bitmap != nullptr) {
        cairo_surface_t* const target = WritableWindowPixels(deferred);
        CopyWhole(deferred.bitmap, target);
        cairo_surface_destroy(target);
        Forget(deferred);
    }
}

// A window with a bounded number of memories (a compositor's buffers) needs back those the engine
// keeps but will not draw in: only the bitmap's and the window's own pixels stay kept, the one to
// serve the bitmap after next, once a swap gives it back.
void LetGoOfKeptBesides(const cairo_surface_t* bitmap, const std::uint32_t* windowPixels) {
    for (KeptSurface& candidate : KeptShowableSurface().kept) {
        if (candidate.Holds(bitmap)) {
            continue;
        }
        if (cairo_surface_t* const idle = candidate.Reuse([windowPixels](cairo_surface_t* surface) {
                return cairo_image_surface_get_data(surface) !=
                       reinterpret_cast<const unsigned char*>(windowPixels);
            })) {
            cairo_surface_destroy(idle);
            candidate.Release();
        }
    }
}

bool SameMemory(cairo_surface_t* a, cairo_surface_t* b) {
    return cairo_image_surface_get_data(a) == cairo_image_surface_get_data(b);
}

// Nothing but the deferred swap and the kept surface holds the bitmap's pixels: no image, surface
// or brush can see them change.
bool HeldByTheEngineAlone(cairo_surface_t* bitmap) {
    const unsigned engineReferences = 1 + (KeptShowableSurface().Holds(bitmap) ? 1 : 0);
    return cairo_surface_get_reference_count(bitmap) == engineReferences;
}

// The surface kept over `memory`, or null.
cairo_surface_t* KeptSurfaceOver(const PresentableMemory& memory) {
    for (const KeptSurface& kept : KeptShowableSurface().kept) {
        cairo_surface_t* const surface = kept.Reuse([&memory](cairo_surface_t* candidate) {
            const std::shared_ptr<PresentableMemory>* const over = ShowableMemoryOf(candidate);
            return over != nullptr && over->get() == &memory;
        });
        if (surface != nullptr) {
            return surface;
        }
    }
    return nullptr;
}

// The window takes the bitmap's memory as its pixels; its former pixels are kept for the next
// bitmap, with their content counted as ink everywhere. False, nothing changed, where the window
// refuses.
bool Swap() {
    const std::shared_ptr<PresentableMemory>* const memory = ShowableMemoryOf(deferred.bitmap);
    std::shared_ptr<PresentableMemory> former = deferred.dc->presentable->swapIn(*memory);
    if (former == nullptr) {
        return false;
    }
    const int width = cairo_image_surface_get_width(deferred.bitmap);
    const int height = cairo_image_surface_get_height(deferred.bitmap);
    const int stride = cairo_image_surface_get_stride(deferred.bitmap);
    Forget(deferred);
    if (cairo_surface_t* const kept = KeptSurfaceOver(*former)) {
        InkEverywhere(kept);  // the window drew on it
        cairo_surface_destroy(kept);
    } else if (cairo_surface_t* const next =
                   CreateLazilyClearedPixelsIn(std::move(former), width, height, stride)) {
        KeptShowableSurface().Keep(next);
        cairo_surface_destroy(next);
    }
    return true;
}

}  // namespace

cairo_surface_t* CreateShowablePixels(int width, int height) {
    const Graphics* const window = NewestLiveDeviceContextSurface();
    if (window == nullptr || window->DeviceContext()->presentable == nullptr ||
        window->Width() != width || window->Height() != height) {
        return nullptr;
    }
    PresentableWindow& presentable = *window->DeviceContext()->presentable;
    KeptShowableSurfaces& kept = KeptShowableSurface();
    for (KeptSurface& candidate : kept.kept) {
        if (cairo_surface_t* const reused =
                candidate.Reuse([&presentable](cairo_surface_t* surface) {
                    const std::shared_ptr<PresentableMemory>* const memory =
                        ShowableMemoryOf(surface);
                    return memory != nullptr && presentable.canShow(**memory);
                })) {
            RenewLazilyCleared(reused);
            LetGoOfKeptBesides(reused, window->DeviceContext()->pixels);
            return reused;
        }
    }
    LetGoOfKeptBesides(nullptr, window->DeviceContext()->pixels);
    std::shared_ptr<PresentableMemory> memory = presentable.makeSpare();
    if (memory == nullptr) {
        return nullptr;
    }
    cairo_surface_t* const pixels =
        CreateLazilyClearedPixelsIn(std::move(memory), width, height, window->StrideBytes());
    if (pixels != nullptr) {
        kept.Keep(pixels);
    }
    return pixels;
}

bool DeferAsSwap(const Graphics& window, cairo_surface_t* source) {
    HDC__* const dc = window.DeviceContext();
    PresentableWindow* const presentable = dc == nullptr ? nullptr : dc->presentable;
    const std::shared_ptr<PresentableMemory>* const memory = ShowableMemoryOf(source);
    if (presentable == nullptr || memory == nullptr || !IsKnownOpaque(source) ||
        cairo_image_surface_get_width(source) != window.Width() ||
        cairo_image_surface_get_height(source) != window.Height() ||
        !presentable->canShow(**memory)) {
        return false;
    }
    if (deferred.bitmap == source && deferred.dc == dc) {
        return true;
    }
    SettleAsCopy();
    deferred = DeferredSwap{dc, cairo_surface_reference(source),
                            cairo_surface_reference(window.PixelsAsTheyAre())};
    return true;
}

void SettleDeferredSwap(cairo_surface_t* pixels) {
    if (deferred.bitmap != nullptr &&
        (SameMemory(pixels, deferred.bitmap) || SameMemory(pixels, deferred.windowPixels))) {
        SettleAsCopy();
    }
}

void FinishDeferredSwap(const HDC__* dc) {
    if (deferred.bitmap == nullptr || deferred.dc != dc) {
        return;
    }
    // Another device context on the same pixels may still have a surface drawing on them, and
    // the window may have withdrawn its offer meanwhile.
    const bool swappable = HeldByTheEngineAlone(deferred.bitmap) &&
                           !LiveDeviceContextSurfaceDrawsOn(deferred.windowPixels) &&
                           dc->presentable != nullptr;
    if (!swappable || !Swap()) {
        SettleAsCopy();
    }
}

void ReleaseKeptShowableMemory() {
    Forget(deferred);
    for (KeptSurface& kept : KeptShowableSurface().kept) {
        kept.Release();
    }
}

}  // namespace gdiplus_engine
