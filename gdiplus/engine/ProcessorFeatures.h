// What the processor runs beyond the x86-64 baseline, for the engine's wider kernels, each
// looked up once.
#pragma once

namespace gdiplus_engine {

// AVX2, with a system that saves the ymm registers on a switch.
bool RunsAvx2();
// AVX-512 F and BW, with a system that saves the mask and zmm registers on a switch.
bool RunsAvx512();

}  // namespace gdiplus_engine
