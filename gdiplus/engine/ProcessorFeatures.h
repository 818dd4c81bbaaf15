// What the processor runs beyond the x86-64 baseline, for the engine's wider kernels, each
// looked up once.
#pragma once

namespace gdiplus_engine {

// AVX2, with a system that saves the ymm registers on a switch.
bool RunsAvx2();
// AVX-512 F and BW, with a system that saves the mask and zmm registers on a switch.
bool RunsAvx512();

// The widths of the engine's vector kernels. Widest stands for the widest one this build has and
// the processor and the system run; Sse2, the narrowest, every build has (as a plain loop where
// the build has no SSE2).
enum class VectorKernel { Widest, Avx512, Avx2, Sse2 };

// Whether this build has `kernel` and the processor and the system run it.
bool HasVectorKernel(VectorKernel kernel);
// `kernel` where it runs here, else the widest one that does: never Widest.
VectorKernel RunnableKernel(VectorKernel kernel);

}  // namespace gdiplus_engine
