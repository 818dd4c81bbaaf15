// What every benchmark needs before it draws.
#pragma once

#include <benchmark/benchmark.h>

#include "gdiplus/GdiPlusFlat.h"

namespace bench {

// Starts GDI+ once for the whole process; it is never shut down.
inline void EnsureGdiplus() {
    static const bool started = [] {
        ULONG_PTR token = 0;
        const GdiplusStartupInput input = {1, nullptr, FALSE, FALSE};
        return GdiplusStartup(&token, &input, nullptr) == Ok;
    }();
    (void)started;
}

// Figures are medians of five runs, in milliseconds.
inline void Medians(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}

}  // namespace bench
