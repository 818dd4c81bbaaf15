// The registry of live objects: the one place that decides whether a handle may be dereferenced.
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "gdiplus/engine/Engine.h"

namespace gdiplus_engine {
namespace {

struct Entry {
    ObjectKind kind;
    Brush* brush;  // set for brush kinds only
};

bool IsBrushKind(ObjectKind kind) {
    return kind == ObjectKind::TextureBrush || kind == ObjectKind::LineGradientBrush;
}

// The program runs GDI+ on one thread; the engine keeps no locks.
std::unordered_map<const void*, Entry>& Registry() {
    static std::unordered_map<const void*, Entry> registry;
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

void UnregisterObject(const void* handle) {
    if (handle != nullptr) {
        Registry().erase(handle);
    }
}

bool IsLiveObject(const void* handle, ObjectKind kind) {
    if (handle == nullptr) {
        return false;
    }
    const auto found = Registry().find(handle);
    return found != Registry().end() && found->second.kind == kind;
}

const Brush* BrushFromHandle(const GpBrush* handle) {
    if (handle == nullptr) {
        return nullptr;
    }
    const auto found = Registry().find(handle);
    return found == Registry().end() ? nullptr : found->second.brush;
}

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
    return gdiplus_engine::Registry().size();
}

extern "C" GpStatus WINGDIPAPI GdipDeleteBrush(GpBrush* brush) {
    return gdiplus_engine::DeleteLiveObject(brush, gdiplus_engine::BrushFromHandle);
}
