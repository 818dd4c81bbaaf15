// The process's resident memory, for tests and tools that check that frames do not make it grow.
#pragma once

#include <cstddef>
#include <cstdio>

// Resident set size in bytes (from /proc/self/statm), or 0 where it cannot be read.
inline std::size_t ResidentBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) {
        return 0;
    }
    unsigned long pages = 0;
    unsigned long resident = 0;
    const int read = std::fscanf(statm, "%lu %lu", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? resident * 4096u : 0;
}

// AddressSanitizer holds freed memory in quarantine and never returns it, so resident memory says
// nothing about leaks there; LeakSanitizer checks those builds instead.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool RESIDENT_MEMORY_MEANINGFUL = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool RESIDENT_MEMORY_MEANINGFUL = false;
#else
inline constexpr bool RESIDENT_MEMORY_MEANINGFUL = true;
#endif
#else
inline constexpr bool RESIDENT_MEMORY_MEANINGFUL = true;
#endif
