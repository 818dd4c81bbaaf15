// The registry of live objects: the one place that decides whether a handle may be dereferenced.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

// Live handles in an open-addressed table: a frame makes and deletes some forty objects, and a
// node-based map would allocate and free one node for each, a cost every call shares. Linear
// probing with deletion by shifting back keeps every probe sequence without gaps, so a lookup
// stops at the first empty slot; the table stays at most half full.
class HandleTable {
  public:
    Entry* Find(const void* handle) {
        if (slots_.empty()) {
            return nullptr;
        }
        for (std::size_t i = Home(handle);; i = Following(i)) {
            if (slots_[i].handle == handle) {
                return &slots_[i].entry;
            }
            if (slots_[i].handle == nullptr) {
                return nullptr;
            }
        }
    }

    void Insert(const void* handle, Entry entry) {
        if (Entry* const found = Find(handle)) {
            *found = entry;
            return;
        }
        if (2 * (count_ + 1) > slots_.size()) {
            Grow();
        }
        Place(handle, entry);
        ++count_;
    }

    void Erase(const void* handle) {
        if (slots_.empty()) {
            return;
        }
        std::size_t hole = Home(handle);
        while (slots_[hole].handle != handle) {
            if (slots_[hole].handle == nullptr) {
                return;
            }
            hole = Following(hole);
        }
        // Each later slot of the run moves into the hole unless its home lies cyclically
        // within (hole, slot]: there it would no longer be found.
        for (std::size_t i = Following(hole); slots_[i].handle != nullptr; i = Following(i)) {
            const std::size_t home = Home(slots_[i].handle);
            const bool staysReachable =
                hole < i ? (hole < home && home <= i) : (hole < home || home <= i);
            if (!staysReachable) {
                slots_[hole] = slots_[i];
                hole = i;
            }
        }
        slots_[hole] = Slot{};
        --count_;
    }

    std::size_t Count() const { return count_; }

  private:
    struct Slot {
        const void* handle = nullptr;
        Entry entry{};
    };

    static constexpr std::size_t FIRST_CAPACITY = 64;

    // Fibonacci hashing of the address: its low bits are alignment, its high ones shared.
    std::size_t Home(const void* handle) const {
        const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
        return static_cast<std::size_t>((address * 0x9E3779B97F4A7C15u) >> shift_);
    }

    std::size_t Following(std::size_t i) const { return (i + 1) & (slots_.size() - 1); }

    void Place(const void* handle, Entry entry) {
        std::size_t i = Home(handle);
        while (slots_[i].handle != nullptr) {
            i = Following(i);
        }
        slots_[i] = Slot{handle, entry};
    }

    void Grow() {
        std::vector<Slot> old(slots_.empty() ? FIRST_CAPACITY : 2 * slots_.size());
        old.swap(slots_);
        shift_ = 64;
        for (std::size_t size = slots_.size(); size > 1; size /= 2) {
            --shift_;
        }
        for (const Slot& slot : old) {
            if (slot.handle != nullptr) {
                Place(slot.handle, slot.entry);
            }
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    int shift_ = 64;
};

// The program runs GDI+ on one thread; the engine keeps no locks.
HandleTable& Registry() {
    static HandleTable registry;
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
    Registry().Insert(handle, Entry{kind, nullptr});
}

void RegisterBrush(const GpBrush* handle, ObjectKind kind, Brush* brush) {
    if (!IsBrushKind(kind) || brush == nullptr) {
        ReportContractViolation("RegisterBrush needs a brush kind and its Brush");
    }
    if (handle == nullptr) {
        ReportContractViolation("a null handle cannot be registered");
        return;
    }
    Registry().Insert(handle, Entry{kind, brush});
}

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
    return found != nullptr && found->kind == kind;
}

const Brush* BrushFromHandle(const GpBrush* handle) {
    if (handle == nullptr) {
        return nullptr;
    }
    const Entry* const found = Registry().Find(handle);
    return found == nullptr ? nullptr : found->brush;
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
    return gdiplus_engine::Registry().Count();
}

extern "C" GpStatus WINGDIPAPI GdipDeleteBrush(GpBrush* brush) {
    using namespace gdiplus_engine;
    if (!IsStarted()) {
        return GdiplusNotInitialized;
    }
    Brush* const object = const_cast<Brush*>(BrushFromHandle(brush));
    if (object == nullptr) {
        return InvalidParameter;
    }
    UnregisterObject(brush);
    delete object;
    return Ok;
}
