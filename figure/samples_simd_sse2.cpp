// The vector kernel built for the baseline of x86-64: SSE2, 2 lanes, no fused multiply-add.
#define FIGURES_SIMD_LANES 2
#define FIGURES_SIMD_FMA 0
#define FIGURES_SIMD_NAMESPACE sse2
#include "figure/samples_simd_kernel.h"
