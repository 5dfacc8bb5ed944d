// The vector kernel built for scalar double, one lane.
#define FIGURES_SIMD_LANES 1
#define FIGURES_SIMD_NAMESPACE scalar
#include "figure/samples_simd_kernel.h"
