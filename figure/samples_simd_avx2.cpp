// The vector kernel built for AVX2, 4 lanes.
#define FIGURES_SIMD_LANES 4
#define FIGURES_SIMD_FMA 1
#define FIGURES_SIMD_NAMESPACE avx2
#include "figure/samples_simd_kernel.h"
