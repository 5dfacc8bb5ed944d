#pragma once
// Samples at vector speed: the coordinates of 8 (AVX-512), 4 (AVX2) or 2 (SSE2, x86-64's
// baseline, without fused multiply-adds) samples at a time, each certified against the x87
// computation by a proven bound (docs/samples.md). A sample the bound does not settle is computed
// again with the x87 instructions, which decide, so that the coordinates and the first error are
// those of computeRange() and computeHalves() bit for bit. FIGURES_SAMPLES=x87 in the environment
// turns the vector path off.

#include "figure/sample.h"

#include <cstdint>
#include <string>

namespace figures::simd {

// How samples are computed: the x87 instructions alone, or the vector path on one of three
// instruction sets, each falling back on x87 for what it cannot certify.
enum class Level : std::uint8_t { x87, sse2, avx2, avx512 };

// The best level this processor and system run.
Level bestLevel();
// The level in use: bestLevel(), or the one FIGURES_SAMPLES names (x87, sse2, avx2, avx512),
// lowered to bestLevel() when the processor lacks it.
Level level();
// Why FIGURES_SAMPLES cannot be used, naming the variable and its values, or empty when it is
// unset, empty or one of the levels. The programs refuse to start with this message: level()
// would run bestLevel() for such a value, and a mistyped safety setting must not go unnoticed.
std::string environmentError();
// For tests and benchmarks: the level from now on, lowered as above; returns the one set.
Level setLevel(Level level);
const char* levelName(Level level);

// As figures::computeRange(); referred counts the samples the x87 instructions computed again.
std::int32_t computeRange(const Figure& f, std::int32_t n, std::int32_t i0, std::int32_t i1,
                          RawSample* out, FpError& error, std::uint64_t& referred);

// As figures::computeHalves(); referred counts the halves computed again with x87.
template <bool X>
void computeHalves(const Figure& f, std::int32_t n, HalfSample* out, std::uint64_t& referred);

// The kernel's interface, for the units that build it for each instruction set.
struct Params {
    double piHi, piLo;  // the 64-bit pi as a sum of two doubles
    double radius, absRadius, centerX, centerY, phaseX, phaseY, inverseX, inverseY;
    // The Degree when the step fractions may be computed on the vector units (a double with
    // 2^-8 <= |Degree| <= 2^31), else 0: they are then x87's.
    double degree;
};

// For samples of step fractions s[0, count), count a multiple of lanes: the x half (X1, X2) or
// the y half (Y1, Y2) rounded into c1 and c2, certain[k] = 1 where both are certified.
using HalvesBlock = void (*)(const Params& p, const double* s, int count, std::int64_t* c1,
                             std::int64_t* c2, std::uint8_t* certain);
// Both halves of the samples, as x and y would give them (t computed once; for equal phases, the
// arguments and their sines and cosines too).
using BothHalvesBlock = void (*)(const Params& p, const double* s, int count, std::int64_t* x1,
                                 std::int64_t* x2, std::int64_t* y1, std::int64_t* y2,
                                 std::uint8_t* xCertain, std::uint8_t* yCertain);
// The step fractions s[k] = stepFraction(f, i0 + k, n) for k < count, 0 <= i0, 0 < n: those the
// vector units cannot prove the same double are computed with x87.
using FractionsBlock = void (*)(const Figure& f, const Params& p, std::int32_t i0, int count,
                                std::int32_t n, double* s);
// Samples i0 ... i0 + count - 1 (0 < count <= kBlock) as both halves would give them, into
// out[0, count rounded up to whole lanes); returns the mask of those not certified (bit k for
// sample i0 + k).
using RangeBlock = std::uint32_t (*)(const Figure& f, const Params& p, std::int32_t i0, int count,
                                     std::int32_t n, RawSample* out);
struct Kernel {
    FractionsBlock fractions;
    RangeBlock range;
    HalvesBlock x;
    HalvesBlock y;
    BothHalvesBlock both;
    int lanes;
};

// A mask of up to 8 lanes (bit k for lane k) as bytes, byte k 1 where bit k is set: the
// kernels' certificates, one to a sample. Each copy of the mask lies in a byte of its own, so that
// no two overlap or carry. Internal to each unit, as all of a kernel's code is.
namespace {
constexpr std::uint64_t laneBytes(std::uint64_t mask)
{
    const std::uint64_t bits = (mask * 0x0101010101010101ull) & 0x8040201008040201ull;
    return ((bits + 0x7f7f7f7f7f7f7f7full) & 0x8080808080808080ull) >> 7;
}
}  // namespace

// The kernel of a level, null for x87; f's parameters for it, false when f is left to x87.
const Kernel* kernelOf(Level level);
bool paramsFor(const Figure& f, Params& p);

namespace sse2 {
extern const Kernel kKernel;
}
namespace avx2 {
extern const Kernel kKernel;
}
namespace avx512 {
extern const Kernel kKernel;
}

}  // namespace figures::simd
