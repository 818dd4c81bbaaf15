// The registry of live objects: the one place that decides whether a handle may be dereferenced.
#include <cstdio>
#include <cstdlib>

#include "gdiplus/engine/Engine.h"
#include "gdiplus/engine/PointerTable.h"

namespace gdiplus_engine {
namespace {

// Maps each registered handle's address to its kind and, for brushes, to the Brush behind it.
// Lookups here compare the address alone and do not read through the handle, so a stale or foreign
// pointer can be asked about. An object must be registered before the lookups accept it, and
// unregistered when it goes.
struct Entry {
    ObjectKind kind;
    Brush* brush;  // set for brush kinds only
};

bool IsBrushKind(ObjectKind kind) {
    return kind == ObjectKind::TextureBrush || kind == ObjectKind::LineGradientBrush;
}

// The program runs GDI+ on one thread; the engine keeps no locks.
PointerTable<Entry>& Registry() {
    static PointerTable<Entry> registry;
    return registry;
}

}  // namespace

void RegisterObject(const void* handle, ObjectKind kind) {
    if (IsBrushKind(kind)) {
        ReportContractViolation("a brush must be registered with RegisterBrush");
    }
    if (handle == nullptr) {
        ReportContractViolation("a null handle cannot be registered");
        return;
    }
    Registry()[handle] = Entry{kind, nullptr};
}

void RegisterBrush(const GpBrush* handle, ObjectKind kind, Brush* brush) {
    if (!IsBrushKind(kind) || brush == nullptr) {
        ReportContractViolation("RegisterBrush needs a brush kind and its Brush");
    }
    if (handle == nullptr) {
        ReportContractViolation("a null handle cannot be registered");
        return;
    }
    Registry()[handle] = Entry{kind, brush};
}

// Drops the entry only; the object itself is not freed here.
void UnregisterObject(const void* handle) {
    if (handle != nullptr) {
        Registry().Erase(handle);
    }
}

bool IsLiveObject(const void* handle, ObjectKind kind) {
    if (handle == nullptr) {
        return false;
    }
    const Entry* const found = Registry().Find(handle);
    // A live handle of another kind is refused too: a pen's handle asked about as TextureBrush
    // gives false.
    return found != nullptr && found->kind == kind;
}

const Brush* BrushFromHandle(const GpBrush* handle) {
    if (handle == nullptr) {
        return nullptr;
    }
    const Entry* const found = Registry().Find(handle);
    // No check of the kind is needed: entries from RegisterObject hold a null brush, so a pen's
    // handle gives null just as an unknown one does.
    return found == nullptr ? nullptr : found->brush;
}

// Aborts in debug builds but returns under NDEBUG, so callers must still handle the bad case
// themselves.
void ReportContractViolation(const char* what) {
#ifndef NDEBUG
    std::fprintf(stderr, "gdiplus engine: contract violation: %s\n", what);
    std::abort();
#else
    (void)what;
#endif
}

}  // namespace gdiplus_engine

extern "C" std::size_t GdipEngineLiveObjectCount() {
    return gdiplus_engine::Registry().Size();
}

extern "C" GpStatus WINGDIPAPI GdipDeleteBrush(GpBrush* brush) {
    return gdiplus_engine::DeleteLiveObject(brush, gdiplus_engine::BrushFromHandle);
}
