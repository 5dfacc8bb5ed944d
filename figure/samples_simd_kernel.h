// The vector kernel, compiled once for each instruction set: each unit that includes it defines
// FIGURES_SIMD_LANES (2, 4 or 8), FIGURES_SIMD_FMA (whether it may fuse a multiply and an add)
// and FIGURES_SIMD_NAMESPACE, and is compiled with its own target flags and with
// -ffp-contract=off (the error-free transformations below need products and sums rounded
// exactly as written). Everything here has internal linkage or lives in the unit's own
// namespace, so that no copy built for one instruction set can stand in for another's.
//
// The bound each coordinate is certified with, and why it holds, is written out in
// docs/samples.md; the constants below are the terms named there.

#include "figure/samples_simd.h"

#include <immintrin.h>

namespace figures::simd::FIGURES_SIMD_NAMESPACE {
namespace {

constexpr int kLanes = FIGURES_SIMD_LANES;

typedef double D __attribute__((vector_size(8 * FIGURES_SIMD_LANES)));
typedef long long I __attribute__((vector_size(8 * FIGURES_SIMD_LANES)));
// Bits are added and subtracted unsigned: a lane that is to be referred may hold any pattern.
typedef unsigned long long U __attribute__((vector_size(8 * FIGURES_SIMD_LANES)));

inline D splat(double x) { return D{} + x; }

// a b + c, rounded once where the instruction set fuses them, twice otherwise (the bound allows
// for both).
#if FIGURES_SIMD_FMA && FIGURES_SIMD_LANES == 8
inline D mulAdd(D a, D b, D c) { return _mm512_fmadd_pd(a, b, c); }
#elif FIGURES_SIMD_FMA && FIGURES_SIMD_LANES == 4
inline D mulAdd(D a, D b, D c) { return _mm256_fmadd_pd(a, b, c); }
#else
inline D mulAdd(D a, D b, D c) { return a * b + c; }
#endif

// a b = p + e exactly (no overflow here): with a fused multiply-add, or by Dekker's product of
// halves split after Veltkamp.
inline void twoProduct(D a, D b, D& p, D& e)
{
    p = a * b;
#if FIGURES_SIMD_FMA
    e = mulAdd(a, b, -p);
#else
    const auto split = [](D x, D& hi, D& lo) {
        const D c = x * 134217729.0;  // 2^27 + 1
        hi = c - (c - x);
        lo = x - hi;
    };
    D aHi, aLo, bHi, bLo;
    split(a, aHi, aLo);
    split(b, bHi, bLo);
    e = ((aHi * bHi - p) + aHi * bLo + aLo * bHi) + aLo * bLo;
#endif
}
inline D load(const double* p)
{
    D v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
inline void store(T* p, const auto& v)
{
    __builtin_memcpy(p, &v, sizeof v);
}
inline D abs(D x) { return x < 0 ? -x : x; }

// 1.5 x 2^52: v + kMagic rounds v to an integer, half-even, for |v| < 2^51, and that integer is
// the difference of the sum's bits and kMagic's.
constexpr double kMagic = 0x1.8p52;
// pi/2 as C1 + C2, short of it by about 2^-109; 2/pi rounded.
constexpr double kC1 = 0x1.921fb54442d18p+0;
constexpr double kC2 = 0x1.1a62633145c07p-54;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;

// A quadrant k (an integer value, |k| < 2^51) and its low bits.
inline U quadrantBits(D k) { return __builtin_bit_cast(U, k + kMagic); }

// x - k pi/2 for x = hi + lo, k the nearest quadrant: |r| <= 0.79 for |hi| < 2^40. hi - k C1 is
// exact (the two lie within a factor of 2 of each other, or k is 0), and so is k C1 = p + e.
inline D reduce(D hi, D lo, D& k)
{
    k = (hi * kTwoOverPi + kMagic) - kMagic;
    D p, e;
    twoProduct(k, splat(kC1), p, e);
    D r = (hi - p) - e;
    r = mulAdd(-k, splat(kC2), r);
    return r + lo;
}

// sin and cos of |r| <= 0.8 by their Taylor series to r^17 and r^18, each within 2^-52 and
// relatively within 2^-51.
inline void sinCos(D r, D& s, D& c)
{
    const D z = r * r;
    D ps = splat(1.0 / 355687428096000.0);  // 1/17!
    ps = mulAdd(ps, z, splat(-1.0 / 1307674368000.0));
    ps = mulAdd(ps, z, splat(1.0 / 6227020800.0));
    ps = mulAdd(ps, z, splat(-1.0 / 39916800.0));
    ps = mulAdd(ps, z, splat(1.0 / 362880.0));
    ps = mulAdd(ps, z, splat(-1.0 / 5040.0));
    ps = mulAdd(ps, z, splat(1.0 / 120.0));
    ps = mulAdd(ps, z, splat(-1.0 / 6.0));
    s = mulAdd(r * z, ps, r);
    D pc = splat(1.0 / 6402373705728000.0);  // 1/18!
    pc = mulAdd(pc, z, splat(-1.0 / 20922789888000.0));
    pc = mulAdd(pc, z, splat(1.0 / 87178291200.0));
    pc = mulAdd(pc, z, splat(-1.0 / 479001600.0));
    pc = mulAdd(pc, z, splat(1.0 / 3628800.0));
    pc = mulAdd(pc, z, splat(-1.0 / 40320.0));
    pc = mulAdd(pc, z, splat(1.0 / 720.0));
    pc = mulAdd(pc, z, splat(-1.0 / 24.0));
    pc = mulAdd(pc, z, splat(0.5));
    c = mulAdd(z, -pc, splat(1.0));
}

// The bound's terms (docs/samples.md).
constexpr double kSinVector = 0x1p-48;       // the vector sine or cosine, absolutely
constexpr double kSinX87 = 0x1p-59;          // x87's, times |theta| + 1
constexpr double kRounding = 0x1p-52;        // roundings of the sum, times |v| + 1
constexpr double kTanVectorArg = 0x1p-50;    // the argument's error in the vector tangent
constexpr double kTanX87Arg = 0x1p-60;       // x87's, times |t| + |phase| + 1
constexpr double kTanRelative = 0x1p-47;     // both tangents' relative errors
constexpr double kPoleMargin = 0x1p-16;      // bound on A (1 + |K|)
constexpr double kLargest = 0x1p50;          // coordinates beyond are referred
constexpr double kLargestArgument = 0x1p40;  // arguments beyond are referred

// The coordinate v rounded to n (as bits), and whether the rounding is certain within E.
inline void settle(D v, D e, I& n, I& certain)
{
    const D y = v + kMagic;
    const D nearest = y - kMagic;
    n = __builtin_bit_cast(I, __builtin_bit_cast(U, y) - __builtin_bit_cast(U, splat(kMagic)));
    // E is widened for the roundings of its own evaluation and of 0.5 - E.
    const D margin = splat(0.5) - (e * (1 + 0x1p-10) + 0x1p-50);
    certain = (abs(v - nearest) < margin) & (abs(v) < kLargest);
}

// An argument hi + lo reduced by pi/2, with the sine and cosine of what is left: what a sine and
// a cosine of it, or a tangent and a cotangent, have in common.
struct Reduced {
    D s, c;   // of the remainder
    U k;      // the quadrant's bits
    D absHi;  // |hi|
};

inline Reduced reduced(D hi, D lo)
{
    D k;
    const D r = reduce(hi, lo, k);
    Reduced a;
    sinCos(r, a.s, a.c);
    a.k = quadrantBits(k);
    a.absHi = abs(hi);
    return a;
}

// centre + R sin(theta) (cosine: quadrant + 1), theta reduced.
inline void sinCoordinate(const Reduced& a, const Params& p, double centre, bool cosine, I& n,
                          I& certain)
{
    const U q = a.k + (cosine ? 1u : 0u);
    D value = (q & 1) != 0 ? a.c : a.s;
    value = (q & 2) != 0 ? -value : value;
    const D v = mulAdd(splat(p.radius), value, splat(centre));
    const D e = p.absRadius * (kSinX87 * (a.absHi + 1) + kSinVector) + kRounding * (abs(v) + 1);
    settle(v, e, n, certain);
    certain &= a.absHi < kLargestArgument;
}

// centre + R tan(beta) (cot: 1/tan), beta = t - phase reduced.
inline void tanCoordinate(const Reduced& a, D absT, double phase, const Params& p, double centre,
                          bool cot, I& n, I& certain)
{
    const D s = a.s;
    const D c = a.c;
    // tan(r + pi/2) = -cos r / sin r.
    const I odd = (a.k & 1) != 0;
    const D num = cot ? (odd ? -s : c) : (odd ? -c : s);
    const D den = cot ? (odd ? c : s) : (odd ? s : c);
    const D value = num / den;
    const D v = mulAdd(splat(p.radius), value, splat(centre));
    const D absK = abs(value);
    const D arg = kTanVectorArg + kTanX87Arg * (absT + (__builtin_fabs(phase) + 1));
    const D e = p.absRadius * (4 * (1 + absK * absK) * arg + 2 * kTanRelative * absK)
                + kRounding * (abs(v) + 1);
    settle(v, e, n, certain);
    certain &= (arg * (1 + absK) < kPoleMargin) & (a.absHi < kLargestArgument);
}

// t = pi s as hi + lo, pi being the 64-bit constant split into two doubles.
inline void tOf(D s, const Params& p, D& hi, D& lo)
{
    D e;
    twoProduct(s, splat(p.piHi), hi, e);
    lo = e + s * p.piLo;
}

// theta = t / phase as hi + lo.
inline void quotient(D tHi, D tLo, double phase, double inverse, D& hi, D& lo)
{
    hi = tHi * inverse;
    // tHi - hi phase, rounded once: hi phase = p + e, and tHi - p is exact (Sterbenz).
    D p, e;
    twoProduct(hi, splat(phase), p, e);
    const D rem = (tHi - p) - e;
    lo = (rem + tLo) * inverse;
}

// beta = t - phase as hi + lo (the sum of hi and -phase split exactly, then lo added).
inline void difference(D tHi, D tLo, double phase, D& hi, D& lo)
{
    hi = tHi - phase;
    const D bb = hi - tHi;
    const D err = (tHi - (hi - bb)) + (-phase - bb);
    lo = err + tLo;
}

template <bool X>
void halvesBlock(const Params& p, const double* s, int count, std::int64_t* c1, std::int64_t* c2,
                 std::uint8_t* certain)
{
    for (int k = 0; k < count; k += kLanes) {
        D tHi, tLo;
        tOf(load(s + k), p, tHi, tLo);
        const double phase = X ? p.phaseX : p.phaseY;
        D hi, lo;
        quotient(tHi, tLo, phase, X ? p.inverseX : p.inverseY, hi, lo);
        I n1, ok1, n2, ok2;
        sinCoordinate(reduced(hi, lo), p, X ? p.centerX : p.centerY, !X, n1, ok1);
        difference(tHi, tLo, phase, hi, lo);
        tanCoordinate(reduced(hi, lo), abs(tHi), phase, p, X ? p.centerY : p.centerX, !X, n2,
                      ok2);
        store(c1 + k, n1);
        store(c2 + k, n2);
        const I ok = ok1 & ok2;
        for (int j = 0; j < kLanes; ++j)
            certain[k + j] = ok[j] != 0;
    }
}

// Both halves at once for a figure whose two phases are the same: t / phase and t - phase, their
// reductions and sines and cosines are then those of either half, computed once. Each coordinate
// comes from the very operations halvesBlock() makes for it, so it and its certificate are the
// same bits.
void bothHalvesBlock(const Params& p, const double* s, int count, std::int64_t* x1,
                     std::int64_t* x2, std::int64_t* y1, std::int64_t* y2, std::uint8_t* xCertain,
                     std::uint8_t* yCertain)
{
    for (int k = 0; k < count; k += kLanes) {
        D tHi, tLo;
        tOf(load(s + k), p, tHi, tLo);
        D hi, lo;
        quotient(tHi, tLo, p.phaseX, p.inverseX, hi, lo);
        const Reduced theta = reduced(hi, lo);
        I nx1, okx1, ny1, oky1;
        sinCoordinate(theta, p, p.centerX, false, nx1, okx1);
        sinCoordinate(theta, p, p.centerY, true, ny1, oky1);
        difference(tHi, tLo, p.phaseX, hi, lo);
        const Reduced beta = reduced(hi, lo);
        I nx2, okx2, ny2, oky2;
        tanCoordinate(beta, abs(tHi), p.phaseX, p, p.centerY, false, nx2, okx2);
        tanCoordinate(beta, abs(tHi), p.phaseX, p, p.centerX, true, ny2, oky2);
        store(x1 + k, nx1);
        store(x2 + k, nx2);
        store(y1 + k, ny1);
        store(y2 + k, ny2);
        const I okX = okx1 & okx2;
        const I okY = oky1 & oky2;
        for (int j = 0; j < kLanes; ++j) {
            xCertain[k + j] = okX[j] != 0;
            yCertain[k + j] = okY[j] != 0;
        }
    }
}

}  // namespace

const Kernel kKernel = {halvesBlock<true>, halvesBlock<false>, bothHalvesBlock, kLanes};

}  // namespace figures::simd::FIGURES_SIMD_NAMESPACE
