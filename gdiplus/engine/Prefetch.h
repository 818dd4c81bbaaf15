// Asking the processor ahead for memory a drawing call is about to read or write, so that the
// lines come in while it works on others: after the 20 ms a frame sleeps, little of its memory is
// left in the caches, and a loop that asks for a line or two at a time waits for each.
#pragma once

#include <cstdint>

namespace gdiplus_engine {

inline constexpr std::uintptr_t CACHE_LINE_BYTES = 64;

// Every cache line that holds a byte of [begin, end). GCC counts __builtin_prefetch as free of
// side effects and may drop a loop of them: an asm statement it must keep.
inline void PrefetchLines(const void* begin, const void* end) {
    auto at = reinterpret_cast<std::uintptr_t>(begin) & ~(CACHE_LINE_BYTES - 1);
    const auto last = reinterpret_cast<std::uintptr_t>(end);
    for (; at < last; at += CACHE_LINE_BYTES) {
#if defined(__x86_64__) || defined(__i386__)
        asm volatile("prefetcht0 %0" : : "m"(*reinterpret_cast<const char*>(at)));
#else
        __builtin_prefetch(reinterpret_cast<const char*>(at));
#endif
    }
}

}  // namespace gdiplus_engine
