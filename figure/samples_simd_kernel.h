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

// The steps of a sample are inlined into the loops whatever the unit's size, so that their
// vectors stay in registers.
#define FIGURES_INLINE inline __attribute__((always_inline))

typedef double D __attribute__((vector_size(8 * FIGURES_SIMD_LANES)));
typedef long long I __attribute__((vector_size(8 * FIGURES_SIMD_LANES)));
// Bits are added and subtracted unsigned: a lane that is to be referred may hold any pattern.
typedef unsigned long long U __attribute__((vector_size(8 * FIGURES_SIMD_LANES)));

FIGURES_INLINE D splat(double x) { return D{} + x; }

// a b + c, rounded once where the instruction set fuses them, twice otherwise (the bound allows
// for both).
#if FIGURES_SIMD_FMA && FIGURES_SIMD_LANES == 8
FIGURES_INLINE D mulAdd(D a, D b, D c) { return _mm512_fmadd_pd(a, b, c); }
#elif FIGURES_SIMD_FMA && FIGURES_SIMD_LANES == 4
FIGURES_INLINE D mulAdd(D a, D b, D c) { return _mm256_fmadd_pd(a, b, c); }
#else
FIGURES_INLINE D mulAdd(D a, D b, D c) { return a * b + c; }
#endif

// a b = p + e exactly (no overflow here): with a fused multiply-add, or by Dekker's product of
// halves split after Veltkamp.
FIGURES_INLINE void twoProduct(D a, D b, D& p, D& e)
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
FIGURES_INLINE D load(const double* p)
{
    D v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
FIGURES_INLINE void store(T* p, const auto& v)
{
    __builtin_memcpy(p, &v, sizeof v);
}
// |x|, its sign bit cleared.
FIGURES_INLINE D abs(D x)
{
    return __builtin_bit_cast(D, __builtin_bit_cast(U, x) & 0x7fffffffffffffffull);
}
// x with its sign flipped where the bit 1 of q is set.
FIGURES_INLINE D flipBy2(D x, U q)
{
    return __builtin_bit_cast(D, __builtin_bit_cast(U, x) ^ (q & 2) << 62);
}
FIGURES_INLINE D flipBy1(D x, U q)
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
FIGURES_INLINE D reduce(D hi, D lo, U& kBits)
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

// The series of sin r and cos r for |r| <= 0.79: their Taylor series to r^15 and r^16 shortened
// by Chebyshev economization to r^13 and r^12, each coefficient rounded to double
// (scripts/sample_series.py computes them and the bounds). Highest degree first, the sine's from
// r^13 to r^3, the cosine's from r^12 to r^2.
constexpr double kSinSeries[] = {0x1.5d34daf337c8ap-33, -0x1.ae5cf81bf53edp-26,
                                 0x1.71de334ec759cp-19, -0x1.a01a0198ed21dp-13,
                                 0x1.111111110d4e2p-7,  -0x1.555555555551ep-3};
constexpr double kCosSeries[] = {0x1.1b80e318bd177p-29, -0x1.27df1dab0001ap-22,
                                 0x1.a019f7a64b828p-16, -0x1.6c16c16360a58p-10,
                                 0x1.555555554e164p-5,  -0x1.fffffffffff6fp-2};

// sin and cos of |r| <= 0.79 by the series above, each within 2^-51 and relatively within 2^-50.
FIGURES_INLINE void sinCos(D r, D& s, D& c)
{
    const D z = r * r;
    D ps = splat(kSinSeries[0]);
    D pc = splat(kCosSeries[0]);
    for (int j = 1; j < 6; ++j) {
        ps = mulAdd(ps, z, splat(kSinSeries[j]));
        pc = mulAdd(pc, z, splat(kCosSeries[j]));
    }
    s = mulAdd(r * z, ps, r);
    c = mulAdd(z, pc, splat(1.0));
}

// The bound's terms (docs/samples.md).
constexpr double kSinVector = 0x1p-48;       // the vector sine or cosine, absolutely
constexpr double kSinX87 = 0x1p-59;          // x87's, times |theta| + 1
constexpr double kRounding = 0x1p-52;        // roundings of the sum, times |v| + 1
constexpr double kTanVectorArg = 0x1p-50;    // the argument's error in the vector tangent
constexpr double kTanX87Arg = 0x1p-60;       // x87's, times |t| + |phase| + 1
constexpr double kRotatedArg = 0x1p-48;      // the same for Y2 turned from t - phaseX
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
                       double tanCentre, double vectorArg = kTanVectorArg)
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
        const double a = vectorArg + kTanX87Arg * (tMax + __builtin_fabs(phase) + 1);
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
FIGURES_INLINE D settle(D v, I& n)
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

FIGURES_INLINE Reduced reduced(D hi, D lo)
{
    Reduced a;
    sinCos(reduce(hi, lo, a.k), a.s, a.c);
    return a;
}

// sin r where q is even, cos r where q is odd: per lane the very operations of sinCos() for the
// one needed, hence the same bits with one polynomial instead of two.
FIGURES_INLINE D sinOrCos(D r, U q)
{
    const I odd = (q & 1) != 0;
    const auto pick = [&](int j) { return odd ? splat(kCosSeries[j]) : splat(kSinSeries[j]); };
    const D z = r * r;
    D h = pick(0);
    for (int j = 1; j < 6; ++j)
        h = mulAdd(h, z, pick(j));
    return mulAdd(odd ? z : r * z, h, odd ? splat(1.0) : r);
}

// As sinCoordinate() of reduced(hi, lo), with only the function it takes evaluated.
FIGURES_INLINE void sinOnlyCoordinate(D hi, D lo, const Params& p, double centre, bool cosine,
                                      double margin, I& n, I& certain)
{
    U k;
    const D r = reduce(hi, lo, k);
    const U q = k + (cosine ? 1u : 0u);
    const D v = mulAdd(splat(p.radius), flipBy2(sinOrCos(r, q), q), splat(centre));
    certain = settle(v, n) < splat(margin);
}

// centre + R sin(theta) (cosine: quadrant + 1), theta reduced.
FIGURES_INLINE void sinCoordinate(const Reduced& a, const Params& p, double centre, bool cosine,
                                  double margin, I& n, I& certain)
{
    const U q = a.k + (cosine ? 1u : 0u);
    const D value = flipBy2((q & 1) != 0 ? a.c : a.s, q);
    const D v = mulAdd(splat(p.radius), value, splat(centre));
    certain = settle(v, n) < splat(margin);
}

// centre + R K rounded into n, certain where the block's quadratic margin and |K| < kMax hold.
FIGURES_INLINE void tangentSettled(D value, const Params& p, double centre, const Bounds& b, I& n,
                                   I& certain)
{
    const D v = mulAdd(splat(p.radius), value, splat(centre));
    const D absK = abs(value);
    const D margin = mulAdd(-absK, mulAdd(splat(b.m2), absK, splat(b.m1)), splat(b.m0));
    certain = (settle(v, n) < margin) & (absK < splat(b.kMax));
}

// centre + R tan(beta) (cot: 1/tan), beta = t - phase reduced.
FIGURES_INLINE void tanCoordinate(const Reduced& a, const Params& p, double centre, bool cot,
                                  const Bounds& b, I& n, I& certain)
{
    // tan(r + pi/2) = -cos r / sin r.
    const I odd = (a.k & 1) != 0;
    const D num = flipBy1(cot ? (odd ? a.s : a.c) : (odd ? a.c : a.s), a.k);
    const D den = cot ? (odd ? a.c : a.s) : (odd ? a.s : a.c);
    tangentSettled(num / den, p, centre, b, n, certain);
}

// The tangent of d = phaseX - phaseY when that difference is exact (and the tangent finite and
// below 2^64), for Y2 turned from X2's argument; false otherwise. Each lane is the same.
inline bool tangentOfDifference(const Params& p, double& td)
{
    const double d = p.phaseX - p.phaseY;
    const double bb = d - p.phaseX;
    if ((p.phaseX - (d - bb)) + (-p.phaseY - bb) != 0)
        return false;
    U k;
    D s, c;
    sinCos(reduce(splat(d), D{}, k), s, c);
    td = (k[0] & 1) != 0 ? -c[0] / s[0] : s[0] / c[0];
    return __builtin_fabs(td) < 0x1p64;
}

// centre + R cot(beta + d) for beta = t - phaseX reduced and td = tan d: (cos, sin) of beta up to
// a common sign, turned by d (times 1 / cos d) with one fused multiply-add each.
FIGURES_INLINE void turnedCotCoordinate(const Reduced& a, const Params& p, double centre, double td,
                                        const Bounds& b, I& n, I& certain)
{
    const I odd = (a.k & 1) != 0;
    const D cb = odd ? -a.s : a.c;
    const D sb = odd ? a.c : a.s;
    const D num = mulAdd(-sb, splat(td), cb);
    const D den = mulAdd(cb, splat(td), sb);
    tangentSettled(num / den, p, centre, b, n, certain);
}

// t = pi s as hi + lo, pi being the 64-bit constant split into two doubles.
FIGURES_INLINE void tOf(D s, const Params& p, D& hi, D& lo)
{
    D e;
    twoProduct(s, splat(p.piHi), hi, e);
    lo = mulAdd(s, splat(p.piLo), e);
}

// theta = t / phase as hi + lo.
FIGURES_INLINE void quotient(D tHi, D tLo, double phase, double inverse, D& hi, D& lo)
{
    hi = tHi * inverse;
    // tHi - hi phase, rounded once: hi phase = p + e, and tHi - p is exact (Sterbenz).
    D p, e;
    twoProduct(hi, splat(phase), p, e);
    const D rem = (tHi - p) - e;
    lo = (rem + tLo) * inverse;
}

// beta = t - phase as hi + lo (the sum of hi and -phase split exactly, then lo added).
FIGURES_INLINE void difference(D tHi, D tLo, double phase, D& hi, D& lo)
{
    hi = tHi - phase;
    const D bb = hi - tHi;
    const D err = (tHi - (hi - bb)) + (-phase - bb);
    lo = err + tLo;
}

// The lanes' sign bits.
FIGURES_INLINE std::uint32_t maskOf(I ok)
{
#if FIGURES_SIMD_LANES == 8
    return _mm512_test_epi64_mask(__m512i(ok), __m512i(ok));
#elif FIGURES_SIMD_LANES == 4
    return unsigned(_mm256_movemask_pd(__m256d(ok)));
#else
    return unsigned(_mm_movemask_pd(__m128d(ok)));
#endif
}

// The step fractions of samples i0 ... i0 + count - 1: s = RN53(RN64(RN64(i Degree) / n)) as x87
// computes it. Q = i Degree / n is computed as qh + ql within 2^-101 |Q|, rounded to the double
// c with c + res = qh + ql exactly, and c is s when |res| + 2^-62 |c| is below half the gap from
// c to its neighbour on that side: x87's 80-bit quotient is within 2^-62.8 |c| of Q, so it lies
// strictly inside c's rounding interval. Other lanes (i = 0 among them) are computed with x87.
void fractionsBlock(const Figure& f, const Params& p, std::int32_t i0, int count, std::int32_t n,
                    double* s)
{
    int k = 0;
    // Without a fused multiply-add the exact products cost more than x87's division.
    if (FIGURES_SIMD_FMA && p.degree != 0 && n > 0) {
        const double inverse = 1.0 / n;
        D lane;
        for (int j = 0; j < kLanes; ++j)
            lane[j] = j;
        for (; k + kLanes <= count; k += kLanes) {
            const D i = splat(double(i0 + k)) + lane;  // exact below 2^31
            // i Degree = ph + pl exactly.
            D ph, pl;
            twoProduct(i, splat(p.degree), ph, pl);
            // qh = ph / n within 2^-51.9; ph - qh n rounded once (qh n = pp + pe exactly, and
            // ph - pp is exact by Sterbenz).
            const D qh = ph * inverse;
            D pp, pe;
            twoProduct(qh, splat(double(n)), pp, pe);
            const D ql = (((ph - pp) - pe) + pl) * inverse;
            // c + res = qh + ql exactly (|ql| < |qh|).
            const D c = qh + ql;
            const D res = ql - (c - qh);
            // Half the gap from c to its neighbours: 2^(e-53) for 2^e <= |c| < 2^(e+1), 2^(e-54)
            // below a power of two; 0 for c = 0.
            const U bits = __builtin_bit_cast(U, c);
            const D power = __builtin_bit_cast(D, bits & 0x7ff0000000000000ull);
            const I whole = (bits & 0x000fffffffffffffull) == 0;
            const D half = power * (whole ? splat(0x1p-54) : splat(0x1p-53));
            // Rounding is monotone: a rounded sum below the power of two half means the exact
            // sum is.
            const I ok = (abs(res) + abs(c) * 0x1p-62) < half;
            store(s + k, c);
            for (std::uint32_t left = ~maskOf(ok) & ((1u << kLanes) - 1); left != 0;
                 left &= left - 1) {
                const int j = __builtin_ctz(left);
                s[k + j] = stepFraction(f, i0 + k + j, n);
            }
        }
    }
    for (; k < count; ++k)
        s[k] = stepFraction(f, i0 + k, n);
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
// gathered, then spread one to a byte.
FIGURES_INLINE void storeCertain(std::uint8_t* certain, I ok1, I ok2)
{
    const std::uint64_t bytes = laneBytes(maskOf(ok1 & ok2));
    __builtin_memcpy(certain, &bytes, kLanes);
}

// Half of the samples of one vector: X1, X2 (the x half) or Y1, Y2 (the y half), rounded into n1
// and n2, ok where both are certified.
template <bool X>
FIGURES_INLINE void halfOf(const Params& p, const Bounds& b, D tHi, D tLo, I& n1, I& n2, I& ok)
{
    const double phase = X ? p.phaseX : p.phaseY;
    D hi, lo;
    quotient(tHi, tLo, phase, X ? p.inverseX : p.inverseY, hi, lo);
    I ok1, ok2;
    sinOnlyCoordinate(hi, lo, p, X ? p.centerX : p.centerY, !X, b.sinMargin, n1, ok1);
    difference(tHi, tLo, phase, hi, lo);
    tanCoordinate(reduced(hi, lo), p, X ? p.centerY : p.centerX, !X, b, n2, ok2);
    ok = ok1 & ok2;
}

inline Bounds xBounds(const Params& p, double sMax)
{
    return boundsOf(p, sMax, p.phaseX, p.inverseX, p.centerX, p.centerY);
}

inline Bounds yBounds(const Params& p, double sMax)
{
    return boundsOf(p, sMax, p.phaseY, p.inverseY, p.centerY, p.centerX);
}

// Samples k ... k + N lanes - 1 of one half, as half() computes them, each stage made for the N
// vectors in turn so that their chains of latencies overlap.
template <bool X, int N>
FIGURES_INLINE void halfSteps(const Params& p, const Bounds& b, const double* s, int k,
                              std::int64_t* c1, std::int64_t* c2, std::uint8_t* certain)
{
    const double phase = X ? p.phaseX : p.phaseY;
    D tHi[N], tLo[N], hi[N], lo[N];
    I n1[N], ok1[N], n2[N], ok2[N];
    Reduced beta[N];
    for (int u = 0; u < N; ++u)
        tOf(load(s + k + u * kLanes), p, tHi[u], tLo[u]);
    for (int u = 0; u < N; ++u)
        quotient(tHi[u], tLo[u], phase, X ? p.inverseX : p.inverseY, hi[u], lo[u]);
    for (int u = 0; u < N; ++u)
        sinOnlyCoordinate(hi[u], lo[u], p, X ? p.centerX : p.centerY, !X, b.sinMargin, n1[u],
                          ok1[u]);
    for (int u = 0; u < N; ++u)
        difference(tHi[u], tLo[u], phase, hi[u], lo[u]);
    for (int u = 0; u < N; ++u)
        beta[u] = reduced(hi[u], lo[u]);
    for (int u = 0; u < N; ++u)
        tanCoordinate(beta[u], p, X ? p.centerY : p.centerX, !X, b, n2[u], ok2[u]);
    for (int u = 0; u < N; ++u) {
        const int j = k + u * kLanes;
        store(c1 + j, n1[u]);
        store(c2 + j, n2[u]);
        storeCertain(certain + j, ok1[u], ok2[u]);
    }
}

template <bool X>
void halvesBlock(const Params& p, const double* s, int count, std::int64_t* c1, std::int64_t* c2,
                 std::uint8_t* certain)
{
    const double sMax = largestFraction(s, count);
    const Bounds b = X ? xBounds(p, sMax) : yBounds(p, sMax);
    int k = 0;
    for (; k + 2 * kLanes <= count; k += 2 * kLanes)
        halfSteps<X, 2>(p, b, s, k, c1, c2, certain);
    for (; k < count; k += kLanes)
        halfSteps<X, 1>(p, b, s, k, c1, c2, certain);
}

// Of different phases, samples k ... k + N lanes - 1, Y2 turned from X2's argument (bothHalves()).
// Each stage is made for the N vectors in turn, so that their chains of latencies overlap; every
// lane's operations are the same either way.
template <int N, class Sink>
FIGURES_INLINE void turnedSteps(const Params& p, const Bounds& bx, const Bounds& by,
                                const Bounds& turned, double td, const double* s, int k, Sink& sink)
{
    D tHi[N], tLo[N], hi[N], lo[N];
    I nx1[N], okx1[N], ny1[N], oky1[N], nx2[N], okx2[N], ny2[N], oky2[N];
    Reduced beta[N];
    for (int u = 0; u < N; ++u)
        tOf(load(s + k + u * kLanes), p, tHi[u], tLo[u]);
    for (int u = 0; u < N; ++u)
        quotient(tHi[u], tLo[u], p.phaseX, p.inverseX, hi[u], lo[u]);
    for (int u = 0; u < N; ++u)
        sinOnlyCoordinate(hi[u], lo[u], p, p.centerX, false, bx.sinMargin, nx1[u], okx1[u]);
    for (int u = 0; u < N; ++u)
        quotient(tHi[u], tLo[u], p.phaseY, p.inverseY, hi[u], lo[u]);
    for (int u = 0; u < N; ++u)
        sinOnlyCoordinate(hi[u], lo[u], p, p.centerY, true, by.sinMargin, ny1[u], oky1[u]);
    for (int u = 0; u < N; ++u)
        difference(tHi[u], tLo[u], p.phaseX, hi[u], lo[u]);
    for (int u = 0; u < N; ++u)
        beta[u] = reduced(hi[u], lo[u]);
    for (int u = 0; u < N; ++u)
        tanCoordinate(beta[u], p, p.centerY, false, bx, nx2[u], okx2[u]);
    for (int u = 0; u < N; ++u)
        turnedCotCoordinate(beta[u], p, p.centerX, td, turned, ny2[u], oky2[u]);
    for (int u = 0; u < N; ++u)
        sink(k + u * kLanes, nx1[u], nx2[u], ny1[u], ny2[u], okx1[u] & okx2[u], oky1[u] & oky2[u]);
}

// Of equal phases, samples k ... k + N lanes - 1, each argument reduced once for both halves
// (bothHalves()), each stage made for the N vectors in turn.
template <int N, class Sink>
FIGURES_INLINE void equalSteps(const Params& p, const Bounds& bx, const Bounds& by, const double* s,
                               int k, Sink& sink)
{
    D tHi[N], tLo[N], hi[N], lo[N];
    I nx1[N], okx1[N], ny1[N], oky1[N], nx2[N], okx2[N], ny2[N], oky2[N];
    Reduced theta[N], beta[N];
    for (int u = 0; u < N; ++u)
        tOf(load(s + k + u * kLanes), p, tHi[u], tLo[u]);
    for (int u = 0; u < N; ++u)
        quotient(tHi[u], tLo[u], p.phaseX, p.inverseX, hi[u], lo[u]);
    for (int u = 0; u < N; ++u)
        theta[u] = reduced(hi[u], lo[u]);
    for (int u = 0; u < N; ++u) {
        sinCoordinate(theta[u], p, p.centerX, false, bx.sinMargin, nx1[u], okx1[u]);
        sinCoordinate(theta[u], p, p.centerY, true, by.sinMargin, ny1[u], oky1[u]);
    }
    for (int u = 0; u < N; ++u)
        difference(tHi[u], tLo[u], p.phaseX, hi[u], lo[u]);
    for (int u = 0; u < N; ++u)
        beta[u] = reduced(hi[u], lo[u]);
    for (int u = 0; u < N; ++u) {
        tanCoordinate(beta[u], p, p.centerY, false, bx, nx2[u], okx2[u]);
        tanCoordinate(beta[u], p, p.centerX, true, by, ny2[u], oky2[u]);
    }
    for (int u = 0; u < N; ++u)
        sink(k + u * kLanes, nx1[u], nx2[u], ny1[u], ny2[u], okx1[u] & okx2[u], oky1[u] & oky2[u]);
}

// Both halves at once, t computed once for both: sink(k, x1, x2, y1, y2, xOk, yOk) takes the
// coordinates of samples k ... k + lanes - 1. For a figure whose two phases are the same, t / phase
// and t - phase, their reductions and sines and cosines are those of either half, and are
// computed once too. Each coordinate comes from the very operations halvesBlock() makes for it,
// so it and its certificate are the same bits.
template <class Sink>
inline void bothHalves(const Params& p, const double* s, int count, Sink sink)
{
    const double sMax = largestFraction(s, count);
    const Bounds bx = xBounds(p, sMax);
    const Bounds by = yBounds(p, sMax);
    double td;
    if (p.phaseX != p.phaseY && !tangentOfDifference(p, td)) {
        for (int k = 0; k < count; k += kLanes) {
            D tHi, tLo;
            tOf(load(s + k), p, tHi, tLo);
            I nx1, nx2, okx, ny1, ny2, oky;
            halfOf<true>(p, bx, tHi, tLo, nx1, nx2, okx);
            halfOf<false>(p, by, tHi, tLo, ny1, ny2, oky);
            sink(k, nx1, nx2, ny1, ny2, okx, oky);
        }
        return;
    }
    if (p.phaseX != p.phaseY) {
        // t - phaseY = (t - phaseX) + d: Y2 is the cotangent of X2's argument turned by d, which
        // needs neither its own reduction nor its own sine and cosine. X1, X2 and Y1 are the
        // halves' bits.
        Bounds turned = boundsOf(p, sMax, p.phaseY, p.inverseY, p.centerY, p.centerX, kRotatedArg);
        if (!(bx.kMax > 0))
            turned.kMax = 0;  // t - phaseX may pass 2^40: its reduction is not proven
        int k = 0;
        for (; k + 2 * kLanes <= count; k += 2 * kLanes)
            turnedSteps<2>(p, bx, by, turned, td, s, k, sink);
        for (; k < count; k += kLanes)
            turnedSteps<1>(p, bx, by, turned, td, s, k, sink);
        return;
    }
    int k = 0;
    for (; k + 2 * kLanes <= count; k += 2 * kLanes)
        equalSteps<2>(p, bx, by, s, k, sink);
    for (; k < count; k += kLanes)
        equalSteps<1>(p, bx, by, s, k, sink);
}

void bothHalvesBlock(const Params& p, const double* s, int count, std::int64_t* x1,
                     std::int64_t* x2, std::int64_t* y1, std::int64_t* y2, std::uint8_t* xCertain,
                     std::uint8_t* yCertain)
{
    bothHalves(p, s, count, [&](int k, I nx1, I nx2, I ny1, I ny2, I okx, I oky) {
        store(x1 + k, nx1);
        store(x2 + k, nx2);
        store(y1 + k, ny1);
        store(y2 + k, ny2);
        storeCertain(xCertain + k, okx, okx);
        storeCertain(yCertain + k, oky, oky);
    });
}

// Samples i0 ... i0 + count - 1 (count <= 32) into out[0, count rounded up to whole lanes), as
// whole samples (X1, Y1, X2, Y2); returns a mask of the samples whose four coordinates are not all
// certified (bit k for sample i0 + k), which are to be computed again.
std::uint32_t rangeBlock(const Figure& f, const Params& p, std::int32_t i0, int count,
                         std::int32_t n, RawSample* out)
{
    static_assert(kBlock <= 32);
    alignas(64) double s[kBlock];
    fractionsBlock(f, p, i0, count, n, s);
    const int padded = (count + kLanes - 1) / kLanes * kLanes;
    for (int k = count; k < padded; ++k)
        s[k] = 0;
    std::uint32_t certain = 0;
    bothHalves(p, s, padded, [&](int k, I x1, I x2, I y1, I y2, I okx, I oky) {
        certain |= maskOf(okx & oky) << k;
#if FIGURES_SIMD_LANES == 4
        // Four samples' coordinates transposed into four samples.
        const I a = __builtin_shufflevector(x1, y1, 0, 4, 2, 6);  // x1[0] y1[0] x1[2] y1[2]
        const I b = __builtin_shufflevector(x1, y1, 1, 5, 3, 7);
        const I c = __builtin_shufflevector(x2, y2, 0, 4, 2, 6);
        const I d = __builtin_shufflevector(x2, y2, 1, 5, 3, 7);
        store(out + k, __builtin_shufflevector(a, c, 0, 1, 4, 5));
        store(out + k + 1, __builtin_shufflevector(b, d, 0, 1, 4, 5));
        store(out + k + 2, __builtin_shufflevector(a, c, 2, 3, 6, 7));
        store(out + k + 3, __builtin_shufflevector(b, d, 2, 3, 6, 7));
#else
        for (int j = 0; j < kLanes; ++j)
            out[k + j] = {x1[j], y1[j], x2[j], y2[j]};
#endif
    });
    const std::uint32_t all = count == 32 ? ~0u : (1u << count) - 1;
    return ~certain & all;
}

}  // namespace

const Kernel kKernel = {fractionsBlock,     rangeBlock,      halvesBlock<true>,
                        halvesBlock<false>, bothHalvesBlock, kLanes};

}  // namespace figures::simd::FIGURES_SIMD_NAMESPACE

#undef FIGURES_INLINE
