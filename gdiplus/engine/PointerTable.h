// A map from non-null pointers to small values, kept in one array: the engine's registry of live
// objects and its counts of surfaces per target. A frame registers and releases some forty
// objects; a node-based map allocates and frees a node for each and reaches it through a bucket,
// memory that is cold again after the 20 ms the program sleeps between frames. Here an entry is
// found by linear probing in a few neighbouring slots, and a removal shifts the following entries
// of its run back, so that no slot is ever marked deleted and a lookup never walks far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gdiplus_engine {

template <typename Value>
class PointerTable {
  public:
    // The value of `key`, made with Value{} when absent.
    Value& operator[](const void* key) {
        if (2 * (count_ + 1) > slots_.size()) {
            Grow();
        }
        std::size_t at = Home(key);
        while (slots_[at].key != nullptr) {
            if (slots_[at].key == key) {
                return slots_[at].value;
            }
            at = Next(at);
        }
        slots_[at] = {key, Value{}};
        ++count_;
        return slots_[at].value;
    }

    // The value of `key`, or null when absent.
    const Value* Find(const void* key) const {
        if (count_ == 0) {
            return nullptr;
        }
        for (std::size_t at = Home(key); slots_[at].key != nullptr; at = Next(at)) {
            if (slots_[at].key == key) {
                return &slots_[at].value;
            }
        }
        return nullptr;
    }

    bool Contains(const void* key) const { return Find(key) != nullptr; }

    void Erase(const void* key) {
        if (count_ == 0) {
            return;
        }
        std::size_t hole = Home(key);
        while (slots_[hole].key != key) {
            if (slots_[hole].key == nullptr) {
                return;
            }
            hole = Next(hole);
        }
        // Each later entry of the run that may live in the hole moves into it, so that every
        // entry stays reachable from its home slot without gaps.
        for (std::size_t at = Next(hole); slots_[at].key != nullptr; at = Next(at)) {
            if (Distance(Home(slots_[at].key), at) >= Distance(hole, at)) {
                slots_[hole] = slots_[at];
                hole = at;
            }
        }
        slots_[hole] = Slot{};
        --count_;
    }

    std::size_t Size() const { return count_; }

  private:
    struct Slot {
        const void* key = nullptr;
        Value value{};
    };

    static constexpr std::size_t FIRST_CAPACITY = 64;  // a power of two

    // Fibonacci hashing of the pointer: its low bits, alike in aligned objects, mixed upwards.
    std::size_t Home(const void* key) const {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    std::size_t Next(std::size_t at) const { return (at + 1) & (slots_.size() - 1); }
    // Steps from `from` forward to `to`, around the end.
    std::size_t Distance(std::size_t from, std::size_t to) const {
        return (to - from) & (slots_.size() - 1);
    }

    void Grow() {
        std::vector<Slot> old(slots_.empty() ? FIRST_CAPACITY : 2 * slots_.size());
        old.swap(slots_);
        shift_ = 64;
        for (std::size_t size = slots_.size(); size > 1; size /= 2) {
            --shift_;
        }
        count_ = 0;
        for (const Slot& slot : old) {
            if (slot.key != nullptr) {
                (*this)[slot.key] = slot.value;
            }
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    int shift_ = 64;
};

}  // namespace gdiplus_engine
