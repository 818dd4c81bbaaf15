// The system clock of GetTickCount: milliseconds since boot, sleep included as on Windows,
// wrapping at 2^32.
#include <time.h>

#include <cstdint>

#include "platform/Win32.h"

extern "C" DWORD WINAPI GetTickCount(void) {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms);
}
