#include "gdiplus/engine/ProcessorFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace gdiplus_engine {
namespace {

#if defined(__x86_64__) || defined(__i386__)
// The XCR0 bits of the register state the system saves and restores: SSE and AVX (1 and 2), and
// AVX-512's masks and upper zmm halves and registers (5 to 7).
constexpr unsigned AVX_STATE = 0x06;
constexpr unsigned ZMM_AND_AVX_STATE = 0xE6;

bool SystemSaves(unsigned state) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & bit_OSXSAVE) == 0) {
        return false;
    }
    unsigned xcr0Low = 0, xcr0High = 0;
    asm("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    return (xcr0Low & state) == state;
}

// The extended features' EBX (leaf 7, subleaf 0), 0 where the processor has no such leaf.
unsigned ExtendedFeatures() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) ? ebx : 0;
}

bool FindAvx2() {
    return (ExtendedFeatures() & bit_AVX2) != 0 && SystemSaves(AVX_STATE);
}

bool FindAvx512() {
    constexpr unsigned F_AND_BW = bit_AVX512F | bit_AVX512BW;
    return (ExtendedFeatures() & F_AND_BW) == F_AND_BW && SystemSaves(ZMM_AND_AVX_STATE);
}
#else
bool FindAvx2() {
    return false;
}

bool FindAvx512() {
    return false;
}
#endif

}  // namespace

bool RunsAvx2() {
    static const bool runs = FindAvx2();
    return runs;
}

bool RunsAvx512() {
    static const bool runs = FindAvx512();
    return runs;
}

namespace {

VectorKernel FindWidestKernel() {
#ifdef QUORVANTIDE_WIDE_KERNELS
    if (RunsAvx512()) {
        return VectorKernel::Avx512;
    }
    if (RunsAvx2()) {
        return VectorKernel::Avx2;
    }
#endif
    return VectorKernel::Sse2;
}

VectorKernel WidestKernel() {
    static const VectorKernel widest = FindWidestKernel();
    return widest;
}

// Kernels from the narrowest up, so that a processor that runs one runs those before it.
int Width(VectorKernel kernel) {
    switch (kernel) {
        case VectorKernel::Sse2:
            return 0;
        case VectorKernel::Avx2:
            return 1;
        case VectorKernel::Avx512:
            return 2;
        case VectorKernel::Widest:
            break;
    }
    return Width(WidestKernel());
}

}  // namespace

bool HasVectorKernel(VectorKernel kernel) {
    return Width(kernel) <= Width(WidestKernel());
}

VectorKernel RunnableKernel(VectorKernel kernel) {
    return kernel != VectorKernel::Widest && HasVectorKernel(kernel) ? kernel : WidestKernel();
}

}  // namespace gdiplus_engine
