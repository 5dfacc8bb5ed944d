// The vector kernel built for AVX512, 8 lanes.
#define FIGURES_SIMD_LANES 8
#define FIGURES_SIMD_FMA 1
#define FIGURES_SIMD_NAMESPACE avx512
#include "figure/samples_simd_kernel.h"
