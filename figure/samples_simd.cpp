/*
 * Picks one instruction set for the process and drives its kernel over a figure's samples. The
 * level in use is a single shared atomic, seeded on first use from the environment and the
 * processor, and replaced by setLevel(). computeRange() and computeHalves() look up a kernel once
 * per call. Without one they hand the whole call to their figures:: namesakes; with one they work
 * block by block, from step fractions through the kernel to its certificates, and recompute the
 * samples left uncertified.
 */
#include "figure/samples_simd.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace figures::simd {
namespace {

Level detectBest()
{
#if defined(__x86_64__)
    // __builtin_cpu_supports also asks whether the system saves the wider registers.
    __builtin_cpu_init();
    // Widest first, since the first match wins. FMA is required because both wider kernels fuse
    // multiply and add: a processor with AVX2 but no FMA gets sse2.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma"))
        return Level::avx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return Level::avx2;
    return Level::sse2;
#else
    // The bound is one against the x87 instructions; other processors have none.
    return Level::x87;
#endif
}

constexpr Level kLevels[] = {Level::x87, Level::sse2, Level::avx2, Level::avx512};

// The level FIGURES_SAMPLES names, or none when it is unset, empty or names none.
std::optional<Level> named()
{
    const char* name = std::getenv("FIGURES_SAMPLES");
    if (name != nullptr)
        for (Level l : kLevels)
            if (std::strcmp(name, levelName(l)) == 0)
                return l;
    return std::nullopt;
}

Level fromEnvironment()
{
    const std::optional<Level> l = named();
    // std::min goes by enumerator order, so Level must stay sorted upwards: avx512 named on an
    // AVX2 processor gives avx2.
    return l ? std::min(*l, bestLevel()) : bestLevel();
}

std::atomic<Level>& current()
{
    // Initialized once, on the first call, so later changes to FIGURES_SAMPLES do not move the
    // level.
    static std::atomic<Level> level{fromEnvironment()};
    return level;
}

}  // namespace

// Does not check that the processor can run the level; kernelFor() relies on current() holding
// only levels already lowered to bestLevel().
const Kernel* kernelOf(Level level)
{
#if defined(__x86_64__)
    switch (level) {
    case Level::sse2: return &sse2::kKernel;
    case Level::avx2: return &avx2::kKernel;
    case Level::avx512: return &avx512::kKernel;
    case Level::x87: break;
    }
#else
    (void)level;
#endif
    return nullptr;
}

namespace {

// 0.5 passes and 0.1L does not; a NaN fails too, being unequal to itself.
bool isDouble(long double x) { return static_cast<long double>(static_cast<double>(x)) == x; }

// The bound assumes the x87 unit rounds to nearest at 64 bits and SSE to nearest, with
// subnormals kept; any other setting leaves the samples to x87.
bool roundingAsAssumed()
{
#if defined(__x86_64__)
    std::uint16_t cw;
    std::uint32_t csr;
    asm volatile("fnstcw %0" : "=m"(cw));
    asm volatile("stmxcsr %0" : "=m"(csr));
    // In the x87 control word, 0x300 is 64-bit precision with the rounding bits 0xC00 clear,
    // meaning nearest. In MXCSR, 0x6000 is the rounding mode, 0x8000 flush-to-zero and 0x0040
    // denormals-are-zero; all must be clear.
    return (cw & 0xF00) == 0x300 && (csr & 0xE040) == 0;
#else
    return false;
#endif
}

}  // namespace

// The vector path takes figures whose values are doubles within the ranges the bound is proven
// for (the window's and the renderer's 32-bit values all are).
bool paramsFor(const Figure& f, Params& p)
{
    if (phaseError(f) != FpError::none)
        return false;
    for (long double x : {f.centerX, f.centerY, f.radius, f.phaseX, f.phaseY})
        if (!isDouble(x) || !(std::abs(x) <= 0x1p31L))
            return false;
    // Also keeps out a zero phase, and holds the reciprocals below to at most 256 in magnitude.
    if (!(std::abs(f.phaseX) >= 0x1p-8L && std::abs(f.phaseY) >= 0x1p-8L) || !roundingAsAssumed())
        return false;
    // The subtraction below is done in long double, where it is exact, so the two parts add up to
    // kPi itself.
    const double piHi = static_cast<double>(kPi);
    p = {piHi,
         static_cast<double>(kPi - piHi),
         static_cast<double>(f.radius),
         std::abs(static_cast<double>(f.radius)),
         static_cast<double>(f.centerX),
         static_cast<double>(f.centerY),
         static_cast<double>(f.phaseX),
         static_cast<double>(f.phaseY),
         1 / static_cast<double>(f.phaseX),
         1 / static_cast<double>(f.phaseY)};
    return true;
}

namespace {

// The kernel for f at the level in use, or null when its samples are left to x87.
const Kernel* kernelFor(const Figure& f, Params& p)
{
    const Kernel* kernel = kernelOf(current().load(std::memory_order_relaxed));
    return kernel != nullptr && paramsFor(f, p) ? kernel : nullptr;
}

// A block's step fractions, padded with zeros to whole lanes: the count to give the kernel.
int fractions(const Figure& f, std::int32_t i, std::int32_t count, std::int32_t n, int lanes,
              double* s)
{
    stepFractions(f, i, count, n, s);
    // With 5 samples and 4 lanes this is (5 + 3) / 4 * 4 = 8. The zeros cannot raise the block's
    // largest |s|, from which the kernel takes its margins, and callers read only the first count
    // results.
    const int padded = (count + lanes - 1) / lanes * lanes;
    std::fill(s + count, s + padded, 0.0);
    return padded;
}

}  // namespace

Level bestLevel()
{
    static const Level best = detectBest();
    return best;
}

Level level() { return current().load(std::memory_order_relaxed); }

Level setLevel(Level level)
{
    const Level l = std::min(level, bestLevel());
    current().store(l, std::memory_order_relaxed);
    return l;
}

std::string environmentError()
{
    const char* name = std::getenv("FIGURES_SAMPLES");
    if (name == nullptr || *name == '\0' || named())
        return {};
    std::string message = "FIGURES_SAMPLES=\"" + std::string(name) + "\" is not a level: use";
    // The separators rely on x87 being first and avx512 last in kLevels: "x87, sse2, avx2 or
    // avx512".
    for (Level l : kLevels)
        message += std::string(l == Level::x87      ? " "
                               : l == Level::avx512 ? " or "
                                                    : ", ")
                   + levelName(l);
    return message + ", or unset it for the best level of this processor";
}

const char* levelName(Level level)
{
    switch (level) {
    case Level::x87: return "x87";
    case Level::sse2: return "sse2";
    case Level::avx2: return "avx2";
    case Level::avx512: return "avx512";
    }
    return "?";
}

std::int32_t computeRange(const Figure& f, std::int32_t n, std::int32_t i0, std::int32_t i1,
                          RawSample* out, FpError& error, std::uint64_t& referred)
{
    Params p;
    // p is filled only when a kernel comes back, so it must not be read before the null test.
    const Kernel* kernel = kernelFor(f, p);
    if (kernel == nullptr)
        return figures::computeRange(f, n, i0, i1, out, error);
    error = FpError::none;
    alignas(64) double s[kBlock];
    alignas(64) std::int64_t x1[kBlock], x2[kBlock], y1[kBlock], y2[kBlock];
    std::uint8_t xCertain[kBlock], yCertain[kBlock];
    // An empty range gives a count of 0 or less and ends the loop at once.
    for (std::int32_t i = i0, count; (count = std::min(kBlock, i1 - i)) > 0; i += count) {
        const int padded = fractions(f, i, count, n, kernel->lanes, s);
        kernel->both(p, s, padded, x1, x2, y1, y2, xCertain, yCertain);
        for (std::int32_t k = 0; k < count; ++k, ++out) {
            if (xCertain[k] & yCertain[k]) {
                *out = {x1[k], y1[k], x2[k], y2[k]};
                continue;
            }
            ++referred;
            // Samples are visited in ascending order, so the index returned is that of the first
            // failure.
            if ((error = computeSample(f, i + k, n, *out)) != FpError::none)
                return i + k;
        }
    }
    return i1;
}

template <bool X>
void computeHalves(const Figure& f, std::int32_t n, HalfSample* out, std::uint64_t& referred)
{
    Params p;
    const Kernel* kernel = kernelFor(f, p);
    if (kernel == nullptr) {
        figures::computeHalves<X>(f, n, out);
        return;
    }
    alignas(64) double s[kBlock];
    alignas(64) std::int64_t c1[kBlock], c2[kBlock];
    std::uint8_t certain[kBlock];
    for (std::int32_t i = 0, count; (count = std::min(kBlock, n - i)) > 0; i += count) {
        const int padded = fractions(f, i, count, n, kernel->lanes, s);
        (X ? kernel->x : kernel->y)(p, s, padded, c1, c2, certain);
        for (std::int32_t k = 0; k < count; ++k) {
            if (certain[k]) {
                out[i + k] = {c1[k], c2[k], FpError::none, FpError::none};
                continue;
            }
            ++referred;
            // A failure does not stop the loop, unlike in computeRange(): each half carries its
            // own errors.
            halfSample<X>(f, i + k, n, out[i + k]);
        }
    }
}

// The template's body is visible only here, so other units link against these two instantiations.
template void computeHalves<true>(const Figure&, std::int32_t, HalfSample*, std::uint64_t&);
template void computeHalves<false>(const Figure&, std::int32_t, HalfSample*, std::uint64_t&);

}  // namespace figures::simd
