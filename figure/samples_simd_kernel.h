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
// |x|, its sign bit cleared.
inline D abs(D x)
{
    return __builtin_bit_cast(D, __builtin_bit_cast(U, x) & 0x7fffffffffffffffull);
}
// x with its sign flipped where the bit 1 of q is set.
inline D flipBy2(D x, U q)
{
    return __builtin_bit_cast(D, __builtin_bit_cast(U, x) ^ (q & 2) << 62);
}
inline D flipBy1(D x, U q)
{
    return __builtin_bit_cast(D, __builtin_bit_cast(U, x) ^ (q & 1) << 63);
}

// 1.5 x 2^52: v + kMagic rounds v to an integer, half-even, for |v| < 2^51, and that integer is
// the difference of the sum's bits and kMagic's.
constexpr double kMagic = 0x1.8p52;
// pi/2 as C1 + C2, short of it by about 2^-109; 2/pi rounded.
constexpr double kC1 = 0x1.921fb54442d18p+0;
constexpr double kC2 = 0x1.1a62633145c07p-54;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;

// x - k pi/2 for x = hi + lo, k the quadrant nearest hi (2/pi) (its bits in kBits): |r| <= 0.79
// for |hi| < 2^40. hi - k C1 is exact (the two lie within a factor of 2 of each other, or k is
// 0), and so is k C1 = p + e.
inline D reduce(D hi, D lo, U& kBits)
{
    const D y = mulAdd(hi, splat(kTwoOverPi), splat(kMagic));
    kBits = __builtin_bit_cast(U, y);
    const D k = y - kMagic;
    D p, e;
    twoProduct(k, splat(kC1), p, e);
    D r = (hi - p) - e;
    r = mulAdd(-k, splat(kC2), r);
    return r + lo;
}

// sin and cos of |r| <= 0.8 by their Taylor series to r^15 and r^16, each within 2^-52 and
// relatively within 2^-51.
inline void sinCos(D r, D& s, D& c)
{
    const D z = r * r;
    D ps = splat(-1.0 / 1307674368000.0);  // -1/15!
    ps = mulAdd(ps, z, splat(1.0 / 6227020800.0));
    ps = mulAdd(ps, z, splat(-1.0 / 39916800.0));
    ps = mulAdd(ps, z, splat(1.0 / 362880.0));
    ps = mulAdd(ps, z, splat(-1.0 / 5040.0));
    ps = mulAdd(ps, z, splat(1.0 / 120.0));
    ps = mulAdd(ps, z, splat(-1.0 / 6.0));
    s = mulAdd(r * z, ps, r);
    D pc = splat(1.0 / 20922789888000.0);  // 1/16!
    pc = mulAdd(pc, z, splat(-1.0 / 87178291200.0));
    pc = mulAdd(pc, z, splat(1.0 / 479001600.0));
    pc = mulAdd(pc, z, splat(-1.0 / 3628800.0));
    pc = mulAdd(pc, z, splat(1.0 / 40320.0));
    pc = mulAdd(pc, z, splat(-1.0 / 720.0));
    pc = mulAdd(pc, z, splat(1.0 / 24.0));
    pc = mulAdd(pc, z, splat(-0.5));
    c = mulAdd(z, pc, splat(1.0));
}

// The bound's terms (docs/samples.md).
constexpr double kSinVector = 0x1p-48;       // the vector sine or cosine, absolutely
constexpr double kSinX87 = 0x1p-59;          // x87's, times |theta| + 1
constexpr double kRounding = 0x1p-52;        // roundings of the sum, times |v| + 1
constexpr double kTanVectorArg = 0x1p-50;    // the argument's error in the vector tangent
constexpr double kTanX87Arg = 0x1p-60;       // x87's, times |t| + |phase| + 1
constexpr double kTanRelative = 0x1p-47;     // both tangents' relative errors
constexpr double kPoleMargin = 0x1p-17;      // A |K| stays below this (A (1 + |K|) < 2^-16)
constexpr double kLargestTangent = 0x1p18;   // |R K| < 2^49, so |v| < 2^50
constexpr double kLargestArgument = 0x1p40;  // arguments beyond are referred
constexpr double kWiden = 1 + 0x1p-10;       // for the roundings of the bounds' evaluation
constexpr double kSlack = 0x1p-50;           // for the roundings of 1/2 - E

// A block's bounds for one half, from what the block's step fractions reach (|s| <= sMax): a
// constant margin for the sine's (or cosine's) rounding, and for the tangent's (or cotangent's)
// 1/2 - E >= m0 - |K| (m1 + m2 |K|) with |K| < kMax. A block whose arguments may pass 2^40 gets
// margins that certify nothing.
struct Bounds {
    double sinMargin;
    double m0, m1, m2, kMax;
};

inline Bounds boundsOf(const Params& p, double sMax, double phase, double inverse, double sinCentre,
                       double tanCentre)
{
    // |t|, |t_hi| <= 3.1416015625 sMax; |theta|, |q_hi| <= |t| |1/p| (1 + 2^-10).
    const double tMax = 0x1.9220p1 * sMax;
    const double thetaMax = tMax * __builtin_fabs(inverse) * kWiden;
    const double betaMax = (tMax + __builtin_fabs(phase)) * kWiden;
    const double r = p.absRadius;
    Bounds b{-1, -1, 0, 0, 0};
    if (thetaMax < kLargestArgument) {
        // |v| <= |c| + |R| + 1.
        const double e = r * (kSinX87 * (thetaMax + 1) + kSinVector)
                         + kRounding * (__builtin_fabs(sinCentre) + r + 2);
        b.sinMargin = 0.5 - (e * kWiden + kSlack);
    }
    if (betaMax < kLargestArgument) {
        const double a = kTanVectorArg + kTanX87Arg * (tMax + __builtin_fabs(phase) + 1);
        // E <= e0 + e1 |K| + e2 K^2: |v| + 1 <= |c| + 2 + |R K| (1 + 2^-52).
        const double e0 = 4 * r * a + kRounding * (__builtin_fabs(tanCentre) + 2);
        const double e1 = r * (2 * kTanRelative + 2 * kRounding);
        const double e2 = 4 * r * a;
        b.m0 = 0.5 - (e0 * kWiden + kSlack);
        b.m1 = e1 * kWiden;
        b.m2 = e2 * kWiden;
        b.kMax = kPoleMargin / a < kLargestTangent ? kPoleMargin / a : kLargestTangent;
    }
    return b;
}

// The coordinate v rounded to n (as bits), and the distance to n (exact for |v| < 2^51).
inline D settle(D v, I& n)
{
    const D y = v + kMagic;
    n = __builtin_bit_cast(I, __builtin_bit_cast(U, y) - __builtin_bit_cast(U, splat(kMagic)));
    return abs(v - (y - kMagic));
}

// An argument hi + lo reduced by pi/2, with the sine and cosine of what is left: what a sine and
// a cosine of it, or a tangent and a cotangent, have in common.
struct Reduced {
    D s, c;  // of the remainder
    U k;     // the quadrant's bits
};

inline Reduced reduced(D hi, D lo)
{
    Reduced a;
    sinCos(reduce(hi, lo, a.k), a.s, a.c);
    return a;
}

// centre + R sin(theta) (cosine: quadrant + 1), theta reduced.
inline void sinCoordinate(const Reduced& a, const Params& p, double centre, bool cosine,
                          double margin, I& n, I& certain)
{
    const U q = a.k + (cosine ? 1u : 0u);
    const D value = flipBy2((q & 1) != 0 ? a.c : a.s, q);
    const D v = mulAdd(splat(p.radius), value, splat(centre));
    certain = settle(v, n) < splat(margin);
}

// centre + R tan(beta) (cot: 1/tan), beta = t - phase reduced.
inline void tanCoordinate(const Reduced& a, const Params& p, double centre, bool cot,
                          const Bounds& b, I& n, I& certain)
{
    // tan(r + pi/2) = -cos r / sin r.
    const I odd = (a.k & 1) != 0;
    const D num = flipBy1(cot ? (odd ? a.s : a.c) : (odd ? a.c : a.s), a.k);
    const D den = cot ? (odd ? a.c : a.s) : (odd ? a.s : a.c);
    const D value = num / den;
    const D v = mulAdd(splat(p.radius), value, splat(centre));
    const D absK = abs(value);
    const D margin = mulAdd(-absK, mulAdd(splat(b.m2), absK, splat(b.m1)), splat(b.m0));
    certain = (settle(v, n) < margin) & (absK < splat(b.kMax));
}

// t = pi s as hi + lo, pi being the 64-bit constant split into two doubles.
inline void tOf(D s, const Params& p, D& hi, D& lo)
{
    D e;
    twoProduct(s, splat(p.piHi), hi, e);
    lo = mulAdd(s, splat(p.piLo), e);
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

// The largest |s| of a block (a NaN is passed over: its coordinates are NaN, never certified).
inline double largestFraction(const double* s, int count)
{
    D m = D{};
    for (int k = 0; k < count; k += kLanes) {
        const D a = abs(load(s + k));
        m = a > m ? a : m;
    }
    double largest = 0;
    for (int j = 0; j < kLanes; ++j)
        largest = m[j] > largest ? m[j] : largest;
    return largest;
}

// certain[0, lanes) = 1 where both of a sample's coordinates are certified: the lanes' sign bits
// gathered, then spread one to a byte (the shifted copies of the mask do not overlap).
inline void storeCertain(std::uint8_t* certain, I ok1, I ok2)
{
    const I ok = ok1 & ok2;
#if FIGURES_SIMD_LANES == 8
    const std::uint64_t mask = _mm512_test_epi64_mask(__m512i(ok), __m512i(ok));
#elif FIGURES_SIMD_LANES == 4
    const std::uint64_t mask = unsigned(_mm256_movemask_pd(__m256d(ok)));
#else
    const std::uint64_t mask = unsigned(_mm_movemask_pd(__m128d(ok)));
#endif
    const std::uint64_t bytes = (mask * 0x0002040810204081ull) & 0x0101010101010101ull;
    __builtin_memcpy(certain, &bytes, kLanes);
}

// Half of the samples of one vector: X1, X2 (the x half) or Y1, Y2 (the y half).
template <bool X>
inline void half(const Params& p, const Bounds& b, D tHi, D tLo, std::int64_t* c1, std::int64_t* c2,
                 std::uint8_t* certain)
{
    const double phase = X ? p.phaseX : p.phaseY;
    D hi, lo;
    quotient(tHi, tLo, phase, X ? p.inverseX : p.inverseY, hi, lo);
    I n1, ok1, n2, ok2;
    sinCoordinate(reduced(hi, lo), p, X ? p.centerX : p.centerY, !X, b.sinMargin, n1, ok1);
    difference(tHi, tLo, phase, hi, lo);
    tanCoordinate(reduced(hi, lo), p, X ? p.centerY : p.centerX, !X, b, n2, ok2);
    store(c1, n1);
    store(c2, n2);
    storeCertain(certain, ok1, ok2);
}

inline Bounds xBounds(const Params& p, double sMax)
{
    return boundsOf(p, sMax, p.phaseX, p.inverseX, p.centerX, p.centerY);
}

inline Bounds yBounds(const Params& p, double sMax)
{
    return boundsOf(p, sMax, p.phaseY, p.inverseY, p.centerY, p.centerX);
}

template <bool X>
void halvesBlock(const Params& p, const double* s, int count, std::int64_t* c1, std::int64_t* c2,
                 std::uint8_t* certain)
{
    const double sMax = largestFraction(s, count);
    const Bounds b = X ? xBounds(p, sMax) : yBounds(p, sMax);
    for (int k = 0; k < count; k += kLanes) {
        D tHi, tLo;
        tOf(load(s + k), p, tHi, tLo);
        half<X>(p, b, tHi, tLo, c1 + k, c2 + k, certain + k);
    }
}

// Both halves at once, t computed once for both. For a figure whose two phases are the same,
// t / phase and t - phase, their reductions and sines and cosines are those of either half, and
// are computed once too. Each coordinate comes from the very operations halvesBlock() makes for
// it, so it and its certificate are the same bits.
void bothHalvesBlock(const Params& p, const double* s, int count, std::int64_t* x1,
                     std::int64_t* x2, std::int64_t* y1, std::int64_t* y2, std::uint8_t* xCertain,
                     std::uint8_t* yCertain)
{
    const double sMax = largestFraction(s, count);
    const Bounds bx = xBounds(p, sMax);
    const Bounds by = yBounds(p, sMax);
    if (p.phaseX != p.phaseY) {
        for (int k = 0; k < count; k += kLanes) {
            D tHi, tLo;
            tOf(load(s + k), p, tHi, tLo);
            half<true>(p, bx, tHi, tLo, x1 + k, x2 + k, xCertain + k);
            half<false>(p, by, tHi, tLo, y1 + k, y2 + k, yCertain + k);
        }
        return;
    }
    for (int k = 0; k < count; k += kLanes) {
        D tHi, tLo;
        tOf(load(s + k), p, tHi, tLo);
        D hi, lo;
        quotient(tHi, tLo, p.phaseX, p.inverseX, hi, lo);
        const Reduced theta = reduced(hi, lo);
        I nx1, okx1, ny1, oky1;
        sinCoordinate(theta, p, p.centerX, false, bx.sinMargin, nx1, okx1);
        sinCoordinate(theta, p, p.centerY, true, by.sinMargin, ny1, oky1);
        difference(tHi, tLo, p.phaseX, hi, lo);
        const Reduced beta = reduced(hi, lo);
        I nx2, okx2, ny2, oky2;
        tanCoordinate(beta, p, p.centerY, false, bx, nx2, okx2);
        tanCoordinate(beta, p, p.centerX, true, by, ny2, oky2);
        store(x1 + k, nx1);
        store(x2 + k, nx2);
        store(y1 + k, ny1);
        store(y2 + k, ny2);
        storeCertain(xCertain + k, okx1, okx2);
        storeCertain(yCertain + k, oky1, oky2);
    }
}

}  // namespace

const Kernel kKernel = {halvesBlock<true>, halvesBlock<false>, bothHalvesBlock, kLanes};

}  // namespace figures::simd::FIGURES_SIMD_NAMESPACE
