// The vector sample path against the x87 computation, at every level this processor runs: on
// random figures and on samples built to be hard (near-ties, tangents near poles and zeros,
// t - phase near 0, the largest radii, degrees and phases), every coordinate the kernel certifies
// must be x87's, and the ranges and halves the engine uses must be x87's with the same first
// error.

#include "figure/engine.h"
#include "figure/samples_simd.h"
#include "figure/sweeps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace figures;
using simd::Level;

std::vector<Level> vectorLevels()
{
    std::vector<Level> levels;
    for (Level l : {Level::sse2, Level::avx2, Level::avx512})
        if (l <= simd::bestLevel())
            levels.push_back(l);
    return levels;
}

// Restores the level in use when a test ends.
class LevelGuard {
public:
    LevelGuard() : saved_(simd::level()) {}
    ~LevelGuard() { simd::setLevel(saved_); }

private:
    Level saved_;
};

// The x87 half of a sample from its step fraction, as halfSample() computes it.
template <bool X>
HalfSample x87Half(const Figure& f, double s)
{
    const long double t = tOf(s);
    HalfSample h{0, 0, FpError::none, FpError::none};
    if (X) {
        h.e1 = rounded(coloredX(f, t), h.c1);
        h.e2 = rounded(whiteX(f, t), h.c2);
    } else {
        h.e1 = rounded(coloredY(f, t), h.c1);
        h.e2 = roundedWhiteY(f, whiteTangent(f, t), h.c2);
    }
    return h;
}

// The value before rounding of coordinate c (0 = X1, 1 = Y1, 2 = X2, 3 = Y2) and its derivative
// in s, for steering s towards where that coordinate is hard.
long double valueOf(const Figure& f, int c, long double s, long double& slope)
{
    const long double t = kPi * s;
    switch (c) {
    case 0:
        slope = f.radius * std::cos(t / f.phaseX) * kPi / f.phaseX;
        return f.centerX + f.radius * std::sin(t / f.phaseX);
    case 1:
        slope = -f.radius * std::sin(t / f.phaseY) * kPi / f.phaseY;
        return f.centerY + f.radius * std::cos(t / f.phaseY);
    case 2: {
        const long double tan = std::tan(t - f.phaseX);
        slope = f.radius * (1 + tan * tan) * kPi;
        return f.centerY + f.radius * tan;
    }
    default: {
        const long double cot = 1 / std::tan(t - f.phaseY);
        slope = -f.radius * (1 + cot * cot) * kPi;
        return f.centerX + f.radius * cot;
    }
    }
}

// s moved by Newton's steps until coordinate c is about target.
double steer(const Figure& f, int c, double s, long double target)
{
    long double x = s;
    for (int step = 0; step < 4; ++step) {
        long double slope;
        const long double v = valueOf(f, c, x, slope);
        if (!(std::abs(slope) > 0))
            break;
        const long double next = x - (v - target) / slope;
        if (!std::isfinite(next))
            break;
        x = next;
    }
    return static_cast<double>(x);
}

double logUniform(std::mt19937_64& rng, double top)
{
    const double v = std::exp2(std::uniform_real_distribution<double>(0, std::log2(top))(rng));
    return std::round(v) * (rng() & 1 ? -1 : 1);
}

// A phase as the sweeps and the inputs make them: small, near +-2^31, or anything between.
double randomPhase(std::mt19937_64& rng)
{
    const double sign = rng() & 1 ? -1 : 1;
    switch (rng() % 4) {
    case 0: return sign;
    case 1: return sign * double(1 + rng() % 8);
    case 2: return sign * (0x1p31 - double(rng() % 4)) + (sign > 0 ? -1 : 0);
    default: {
        const double p = logUniform(rng, 0x1p31);
        return p != 0 ? p : 1;
    }
    }
}

Figure randomFigure(std::mt19937_64& rng)
{
    const double radius =
        rng() % 8 == 0 ? (rng() & 1 ? 0x1p31 - 1 : -0x1p31) : logUniform(rng, 0x1p31);
    const double degree = rng() % 8 == 0 ? 0x1p31 - 1 : logUniform(rng, 0x1p31);
    const double density = rng() % 3 == 0 ? (rng() & 1 ? 1 : -1) : logUniform(rng, 0x1p20);
    return {kCenterX,
            kCenterY,
            radius,
            randomPhase(rng),
            randomPhase(rng),
            degree,
            density != 0 ? density : 1};
}

// Step fractions the figure's samples could have, and ones built to be hard for coordinate c.
enum class Kind { sample, tie, tanPole, cotPole, zeroDifference, huge };

double hardFraction(const Figure& f, Kind kind, std::mt19937_64& rng)
{
    const double degree = static_cast<double>(f.degree);
    const double s = degree * std::uniform_real_distribution<double>(0, 1)(rng);
    const long double pi = kPi;
    const long double phase = rng() & 1 ? f.phaseX : f.phaseY;
    const long double j = std::round((s * pi - phase) / pi);
    switch (kind) {
    case Kind::sample: return s;
    case Kind::tie: {
        const int c = static_cast<int>(rng() % 4);
        long double slope;
        const long double v = valueOf(f, c, s, slope);
        if (!(std::abs(v) < 0x1p60L))
            return s;
        return steer(f, c, s, std::floor(v) + 0.5L);
    }
    // t - phase = (j + 1/2) pi, j pi, and 0.
    case Kind::tanPole: return static_cast<double>((phase + (j + 0.5L) * pi) / pi);
    case Kind::cotPole: return static_cast<double>((phase + j * pi) / pi);
    case Kind::zeroDifference: return static_cast<double>(phase / pi);
    // Beyond anything a figure makes, up to where x87 leaves t unreduced (2^63 and more).
    case Kind::huge: return std::ldexp(1 + s / (std::abs(degree) + 1), 30 + int(rng() % 36));
    }
    return s;
}

const char* kindName(Kind k)
{
    switch (k) {
    case Kind::sample: return "random samples";
    case Kind::tie: return "near-ties";
    case Kind::tanPole: return "tangent poles";
    case Kind::cotPole: return "tangent zeros";
    case Kind::zeroDifference: return "t - phase near 0";
    case Kind::huge: return "huge arguments";
    }
    return "?";
}

// Every coordinate the kernel certifies is the one x87 rounds, without error; each kind of hard
// sample is met by both outcomes (some certified, some referred), so that both are checked, but
// for the huge arguments, which are beyond what the bound is proven for. Both halves at once are
// the halves' bits, certificates included, for equal phases (every other figure here); for others
// all but Y2, whose certified values are checked against x87 in their own right.
TEST(VectorKernel, CertifiesOnlyWhatX87Rounds)
{
    for (Level level : vectorLevels()) {
        const simd::Kernel& kernel = *simd::kernelOf(level);
        for (Kind kind : {Kind::sample, Kind::tie, Kind::tanPole, Kind::cotPole,
                          Kind::zeroDifference, Kind::huge}) {
            SCOPED_TRACE(std::string(simd::levelName(level)) + ", " + kindName(kind));
            std::mt19937_64 rng(1234 + int(kind));
            std::uint64_t certified = 0, referred = 0;
            for (int figure = 0; figure < 3000; ++figure) {
                Figure f = randomFigure(rng);
                if (figure % 2 == 0)
                    f.phaseY = f.phaseX;
                simd::Params p;
                ASSERT_TRUE(simd::paramsFor(f, p));
                alignas(64) double s[kBlock];
                for (int k = 0; k < kBlock; k += 8) {
                    // A hard fraction and its neighbours a few units in the last place away.
                    const double centre = hardFraction(f, kind, rng);
                    const double ulp = std::nextafter(centre, INFINITY) - centre;
                    for (int d = 0; d < 8; ++d)
                        s[k + d] = centre + (d - 4) * ulp;
                }
                alignas(64) std::int64_t c1[kBlock], c2[kBlock];
                std::uint8_t certain[kBlock];
                alignas(64) std::int64_t both[4][kBlock];
                std::uint8_t bothCertain[2][kBlock];
                kernel.both(p, s, kBlock, both[0], both[1], both[2], both[3], bothCertain[0],
                            bothCertain[1]);
                // Every coordinate certified by one half, or by both halves at once, is x87's.
                const auto check = [&](bool x, const std::int64_t* n1, const std::int64_t* n2,
                                       const std::uint8_t* ok, const char* how) {
                    for (int k = 0; k < kBlock; ++k) {
                        if (!ok[k]) {
                            ++referred;
                            continue;
                        }
                        ++certified;
                        const HalfSample h = x ? x87Half<true>(f, s[k]) : x87Half<false>(f, s[k]);
                        ASSERT_EQ(h.e1, FpError::none) << how << " s " << s[k];
                        ASSERT_EQ(h.e2, FpError::none) << how << " s " << s[k];
                        ASSERT_EQ(n1[k], h.c1) << how << " s " << s[k] << (x ? " X1" : " Y1");
                        ASSERT_EQ(n2[k], h.c2) << how << " s " << s[k] << (x ? " X2" : " Y2");
                    }
                };
                for (bool x : {true, false}) {
                    (x ? kernel.x : kernel.y)(p, s, kBlock, c1, c2, certain);
                    const int half = x ? 0 : 1;
                    // Of different phases, Y2 at once is turned from X2's argument: its bits
                    // and certificate are its own.
                    const bool same = x || f.phaseX == f.phaseY;
                    for (int k = 0; k < kBlock; ++k) {
                        ASSERT_EQ(both[2 * half][k], c1[k]) << "s " << s[k];
                        if (same) {
                            ASSERT_EQ(both[2 * half + 1][k], c2[k]) << "s " << s[k];
                            ASSERT_EQ(bothCertain[half][k], certain[k]) << "s " << s[k];
                        }
                    }
                    check(x, c1, c2, certain, "half");
                    if (!same)
                        check(x, both[2], both[3], bothCertain[1], "both");
                    if (HasFatalFailure())
                        return;
                }
            }
            if (kind != Kind::huge) {
                EXPECT_GT(certified, 0u);
            }
            EXPECT_GT(referred, 0u);
        }
    }
}

// The step fractions the vector units compute are x87's doubles, where x87's two roundings to 64
// bits land on a midpoint between doubles above all: i Degree / n rounds to one side there, x87's
// quotient ties to the even one. The cases are found by search; for n a power of two (division
// exact) the exact product tells which of them part from the once-rounded quotient, and some
// must.
TEST(VectorKernel, StepFractionsAreX87s)
{
    std::mt19937_64 rng(7);
    struct Case {
        double degree;
        std::int32_t i, n;
    };
    std::vector<Case> cases;
    int parting = 0;
    for (int trial = 0; trial < (1 << 21); ++trial) {
        // Degree = m 2^-e with m odd, so that i Degree has up to 84 bits.
        const std::int64_t m = std::int64_t(rng() >> 11) | 1;
        const int e = 22 + int(rng() % 40);
        const double degree = std::ldexp(double(m), -e) * (rng() & 1 ? 1 : -1);
        if (!(std::abs(degree) >= 0x1p-8 && std::abs(degree) <= 0x1p31))
            continue;
        const auto i = std::int32_t(1 + rng() % 0x7fffffff);
        const int shift = int(rng() % 4);
        const std::int32_t n = shift == 3 ? std::int32_t(1 + rng() % 0x7fffffff) : 1 << (5 * shift);
        const long double x = static_cast<long double>(i) * degree / n;
        std::uint64_t mantissa;
        std::memcpy(&mantissa, &x, sizeof mantissa);
        if ((mantissa & 0x7ff) != 0x400)  // not halfway between two doubles
            continue;
        cases.push_back({degree, i, n});
        if (shift == 3)
            continue;
        // The exact product against x87's, both scaled by 2^e n to integers.
        const __int128 exact = __int128(i) * (degree < 0 ? -m : m);
        const auto x87 = static_cast<__int128>(std::ldexp(x, e) * n);
        const long double even = static_cast<double>(x);
        if (exact != x87 && (exact > x87) != (even > x))
            ++parting;
    }
    ASSERT_GT(cases.size(), 300u);
    ASSERT_GT(parting, 50);
    for (Level level : vectorLevels()) {
        SCOPED_TRACE(simd::levelName(level));
        const simd::Kernel& kernel = *simd::kernelOf(level);
        for (const Case& c : cases) {
            const Figure f{kCenterX, kCenterY, 1, 1, 1, c.degree, 1};
            simd::Params p;
            ASSERT_TRUE(simd::paramsFor(f, p));
            ASSERT_EQ(p.degree, c.degree);
            // The hard sample in each lane in turn, and a tail the kernel leaves to x87.
            const std::int32_t i0 = std::max(0, c.i - 5);
            double s[11];
            kernel.fractions(f, p, i0, 11, c.n, s);
            for (int k = 0; k < 11; ++k) {
                const double expected = stepFraction(f, i0 + k, c.n);
                ASSERT_EQ(std::memcmp(&s[k], &expected, sizeof expected), 0)
                    << "degree " << c.degree << " i " << i0 + k << " n " << c.n << ": " << s[k]
                    << " against " << expected;
            }
        }
        // Sample 0 of a negative Degree over a positive n is -0, which the sign of s keeps.
        const Figure f{kCenterX, kCenterY, 1, 1, 1, -3, 1};
        simd::Params p;
        ASSERT_TRUE(simd::paramsFor(f, p));
        double s[8];
        kernel.fractions(f, p, 0, 8, 7, s);
        for (int k = 0; k < 8; ++k) {
            const double expected = stepFraction(f, k, 7);
            ASSERT_EQ(std::memcmp(&s[k], &expected, sizeof expected), 0) << "i " << k;
        }
    }
}

// Where t - phase is exactly 0 for x87, its tangent is 0 and the cotangent of Y2 a zero divide,
// while the vector path's t - phase, nearer the exact product pi64 s, is tiny but not 0: its
// cotangent is huge. With a radius small enough, R |K| is far below a pixel and the margin alone
// would pass it; the bound on |K| is what refers it.
TEST(VectorKernel, ACotangentX87MakesInfiniteIsNeverCertified)
{
    std::mt19937_64 rng(11);
    std::vector<std::pair<double, double>> hits;  // phase, s
    for (int trial = 0; trial < 200000 && hits.size() < 16; ++trial) {
        const double phase = logUniform(rng, 0x1p31);
        if (!(std::abs(phase) >= 1))
            continue;
        const double s = static_cast<double>(phase / kPi);
        for (double candidate : {std::nextafter(s, -INFINITY), s, std::nextafter(s, INFINITY)})
            if (tOf(candidate) == phase)
                hits.push_back({phase, candidate});
    }
    ASSERT_GE(hits.size(), 4u);
    for (Level level : vectorLevels()) {
        const simd::Kernel& kernel = *simd::kernelOf(level);
        for (double radius : {0.0, 0x1p-100, -0x1p-60, 0x1p-30}) {
            for (const auto& [phase, s0] : hits) {
                SCOPED_TRACE(std::string(simd::levelName(level)) + ", radius "
                             + std::to_string(radius) + ", phase " + std::to_string(phase));
                const Figure f{kCenterX, kCenterY, radius, 1, phase, 1, 1};
                ASSERT_EQ(x87Half<false>(f, s0).e2, FpError::zeroDivide);
                simd::Params p;
                ASSERT_TRUE(simd::paramsFor(f, p));
                alignas(64) double s[8];
                std::fill(s, s + 8, s0);
                alignas(64) std::int64_t c1[8], c2[8];
                std::uint8_t certain[8];
                kernel.y(p, s, 8, c1, c2, certain);
                for (int k = 0; k < 8; ++k)
                    EXPECT_EQ(certain[k], 0) << "s " << s[k];
                // Both halves at once, Y2 turned from t - 1.
                alignas(64) std::int64_t both[4][8];
                std::uint8_t bothCertain[2][8];
                kernel.both(p, s, 8, both[0], both[1], both[2], both[3], bothCertain[0],
                            bothCertain[1]);
                for (int k = 0; k < 8; ++k)
                    EXPECT_EQ(bothCertain[1][k], 0) << "both, s " << s[k];
            }
        }
    }
}

// Of different phases both halves at once take Y2 as the cotangent of t - phaseX turned by
// d = phaseX - phaseY. Its argument's term 2^-48 is nearly all of the bound where R K^2 is large
// and t and the phases small (x87's term grows with them), and there the margin is thinnest
// against the real error: samples steered onto near-ties of Y2 at |K| from 2^3 to 2^17 (the radius
// keeping R K^2 about 2^38 to 2^40, a bound near a pixel), for d small and near a pole of tan d
// (11), must be certified only where x87 gives the same.
TEST(VectorKernel, TurnedCotangentsNearTiesAreX87s)
{
    struct Scale {
        double radius, cot;  // R and the |K| aimed at
    };
    const Scale scales[] = {{0x1p31 - 1, 0x1p3}, {0x1p26, 0x1p6}, {0x1p20, 0x1p9},
                            {0x1p12, 0x1p13},    {0x1p5, 0x1p16}, {0x1p3, 0x1p17}};
    const double differences[] = {1, -2, 3, 8, 11, -11};
    for (Level level : vectorLevels()) {
        const simd::Kernel& kernel = *simd::kernelOf(level);
        for (const Scale& scale : scales) {
            SCOPED_TRACE(std::string(simd::levelName(level)) + ", radius "
                         + std::to_string(scale.radius));
            std::mt19937_64 rng(std::uint64_t(scale.cot) * 31 + int(level));
            std::uint64_t certified = 0, referred = 0;
            for (int figure = 0; figure < 3000; ++figure) {
                const double d = differences[figure % 6];
                // Phases of 1 to 16 either way, neither 0.
                double phaseX = double(1 + rng() % 16) * (rng() & 1 ? 1 : -1);
                if (phaseX == d)
                    phaseX = -phaseX;
                const double phaseY = phaseX - d;
                const Figure f{
                    kCenterX, kCenterY, scale.radius * (rng() & 1 ? 1 : -1), phaseX, phaseY, 1, 1};
                simd::Params p;
                ASSERT_TRUE(simd::paramsFor(f, p));
                alignas(64) double s[kBlock];
                for (int k = 0; k < kBlock; k += 8) {
                    // t - phaseY where cot = +-K, then onto a half plus an offset from 2^-16 to
                    // 2^-2, and the neighbours a few units in the last place away.
                    const long double j = double(int(rng() % 4) - 2);
                    const long double at = std::atan(1 / static_cast<long double>(scale.cot));
                    const long double beta = (rng() & 1 ? at : -at) + j * kPi;
                    const double start = static_cast<double>((phaseY + beta) / kPi);
                    long double slope;
                    const long double v = valueOf(f, 3, start, slope);
                    const long double offset =
                        std::exp2(-2 - int(rng() % 15)) * (rng() & 1 ? 1 : -1);
                    const double centre = steer(f, 3, start, std::floor(v) + 0.5L + offset);
                    const double ulp = std::nextafter(centre, INFINITY) - centre;
                    for (int u = 0; u < 8; ++u)
                        s[k + u] = centre + (u - 4) * ulp;
                }
                alignas(64) std::int64_t both[4][kBlock];
                std::uint8_t bothCertain[2][kBlock];
                kernel.both(p, s, kBlock, both[0], both[1], both[2], both[3], bothCertain[0],
                            bothCertain[1]);
                for (int k = 0; k < kBlock; ++k) {
                    if (!bothCertain[1][k]) {
                        ++referred;
                        continue;
                    }
                    ++certified;
                    const HalfSample h = x87Half<false>(f, s[k]);
                    ASSERT_EQ(h.e2, FpError::none) << "s " << s[k];
                    ASSERT_EQ(both[3][k], h.c2)
                        << "Y2, s " << s[k] << ", phases " << phaseX << " " << phaseY;
                }
            }
            EXPECT_GT(certified, 0u);
            EXPECT_GT(referred, 0u);
        }
    }
}

// The certificates of a vector are its lanes' mask spread one bit to a byte: every mask of eight
// lanes, those of lanes 0 and 7 together above all, where shifted copies of the mask would meet.
TEST(VectorKernel, LaneMasksSpreadOneBitToAByte)
{
    for (std::uint64_t mask = 0; mask < 256; ++mask) {
        const std::uint64_t bytes = simd::laneBytes(mask);
        for (int lane = 0; lane < 8; ++lane)
            ASSERT_EQ(bytes >> (8 * lane) & 0xff, mask >> lane & 1)
                << "mask " << mask << " lane " << lane;
    }
}

// The engine's entry points give x87's samples, halves and first errors, at every level.
TEST(VectorPath, RangesAndHalvesAreX87s)
{
    LevelGuard guard;
    for (Level level : vectorLevels()) {
        SCOPED_TRACE(simd::levelName(level));
        ASSERT_EQ(simd::setLevel(level), level);
        std::mt19937_64 rng(99);
        std::uint64_t referred = 0, errors = 0, compared = 0;
        for (int figure = 0; figure < 1500; ++figure) {
            Figure f = randomFigure(rng);
            if (figure % 5 == 0)  // small figures, whose samples fall on simple fractions
                f.radius = double(1 + rng() % 16), f.density = 1;
            if (figure % 4 == 1)  // equal phases, whose halves are computed at once
                f.phaseY = f.phaseX;
            if (figure % 3 == 0) {
                // About 2^31 samples a half turn: one in three samples nearest a pole makes a
                // coordinate beyond 2^63.
                const double sign = rng() & 1 ? 1 : -1;
                f.radius = sign * (0x1p31 - 1), f.density = sign * 7;
                f.degree = double(1 + rng() % 4) * (rng() & 1 ? 1 : -1);
            }
            std::int32_t n = 0;
            if (pointCount(f, n) != FpError::none || n < 1)
                continue;
            const std::int32_t length = std::min<std::int32_t>(n, 200);
            std::int32_t i0 = static_cast<std::int32_t>(rng() % (n - length + 1));
            if (figure % 3 == 0 && f.degree != 0) {
                // Around the sample nearest a pole or a zero of a tangent, where the largest
                // radii fail when the samples lie close.
                const double s = hardFraction(f, rng() & 1 ? Kind::tanPole : Kind::cotPole, rng);
                const long double i = std::round(s * n / f.degree) - length / 2;
                i0 = static_cast<std::int32_t>(std::clamp<long double>(i, 0, n - length));
            }
            std::vector<RawSample> x87(length), vec(length);
            FpError e87 = FpError::none, eVec = FpError::none;
            const std::int32_t end87 = computeRange(f, n, i0, i0 + length, x87.data(), e87);
            const std::int32_t endVec =
                simd::computeRange(f, n, i0, i0 + length, vec.data(), eVec, referred);
            ASSERT_EQ(endVec, end87) << "figure " << figure;
            ASSERT_EQ(eVec, e87) << "figure " << figure;
            errors += e87 != FpError::none;
            for (std::int32_t i = 0; i < end87 - i0; ++i) {
                ASSERT_EQ(vec[i].x1, x87[i].x1) << "figure " << figure << " sample " << i0 + i;
                ASSERT_EQ(vec[i].y1, x87[i].y1) << "figure " << figure << " sample " << i0 + i;
                ASSERT_EQ(vec[i].x2, x87[i].x2) << "figure " << figure << " sample " << i0 + i;
                ASSERT_EQ(vec[i].y2, x87[i].y2) << "figure " << figure << " sample " << i0 + i;
            }
            compared += end87 - i0;
            if (n > 4096)
                continue;
            for (bool x : {true, false}) {
                std::vector<HalfSample> h87(n), hVec(n);
                if (x) {
                    computeHalves<true>(f, n, h87.data());
                    simd::computeHalves<true>(f, n, hVec.data(), referred);
                } else {
                    computeHalves<false>(f, n, h87.data());
                    simd::computeHalves<false>(f, n, hVec.data(), referred);
                }
                for (std::int32_t i = 0; i < n; ++i) {
                    const auto same = [&](const HalfSample& a, const HalfSample& b) {
                        return a.c1 == b.c1 && a.c2 == b.c2 && a.e1 == b.e1 && a.e2 == b.e2;
                    };
                    ASSERT_TRUE(same(hVec[i], h87[i]))
                        << "figure " << figure << (x ? " x" : " y") << " half " << i;
                }
            }
        }
        // The stream reaches the referee, the errors and a good many samples.
        EXPECT_GT(referred, 0u);
        EXPECT_GT(errors, 10u);
        EXPECT_GT(compared, 50000u);
    }
}

// Under another rounding mode (here upward, for the x87 unit and SSE both) the bound does not
// hold: the figures are left to x87 whole, and come out as x87 computes them in that mode.
TEST(VectorPath, OtherRoundingModesAreLeftToX87)
{
    LevelGuard guard;
    const Figure f{kCenterX, kCenterY, 1, 1, 1, 1, 1};  // six samples, two of them near-ties
    std::int32_t n = 0;
    ASSERT_EQ(pointCount(f, n), FpError::none);
    for (Level level : vectorLevels()) {
        SCOPED_TRACE(simd::levelName(level));
        simd::setLevel(level);
        std::vector<RawSample> x87(n), vec(n);
        FpError e87 = FpError::none, eVec = FpError::none;
        std::uint64_t referred = 0;
        ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
        const std::int32_t end87 = computeRange(f, n, 0, n, x87.data(), e87);
        const std::int32_t endVec = simd::computeRange(f, n, 0, n, vec.data(), eVec, referred);
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(referred, 0u);
        ASSERT_EQ(endVec, end87);
        EXPECT_EQ(eVec, e87);
        for (std::int32_t i = 0; i < end87; ++i)
            EXPECT_TRUE(vec[i].x1 == x87[i].x1 && vec[i].y1 == x87[i].y1 && vec[i].x2 == x87[i].x2
                        && vec[i].y2 == x87[i].y2)
                << "sample " << i;
        // In the usual mode the same figure takes the vector path and refers its near-ties.
        simd::computeRange(f, n, 0, n, vec.data(), eVec, referred);
        EXPECT_GE(referred, 2u);
    }
}

// FIGURES_SAMPLES names the level the drawings use; the engine counts what it refers.
TEST(VectorPath, LevelFollowsEnvironmentAndReferralsAreCounted)
{
    const char* name = std::getenv("FIGURES_SAMPLES");
    Level expected = simd::bestLevel();
    for (Level l : {Level::x87, Level::sse2, Level::avx2, Level::avx512})
        if (name != nullptr && std::string(name) == simd::levelName(l))
            expected = std::min(l, simd::bestLevel());
    EXPECT_EQ(simd::level(), expected);
    LevelGuard guard;
    // Radius 1, Density 1: six samples, of which s = 1/6 and 5/6 put X1 at 640.5 give or take
    // the last bits, which only x87 can settle.
    const PlotCall call = liveCall({1, 1, 1, 1, 1, 0});
    for (Level level : {Level::x87, simd::bestLevel()}) {
        SCOPED_TRACE(simd::levelName(level));
        simd::setLevel(level);
        MemorySurface canvas(1280, 800);
        Drawing drawing({call}, {1});
        drawing.run(canvas);
        const DrawingWork work = drawing.work();
        EXPECT_EQ(work.samplesComputed, 6u);
        EXPECT_EQ(work.pixelWrites, 12u);
        if (level == Level::x87)
            EXPECT_EQ(work.samplesReferred, 0u);
        else
            EXPECT_GE(work.samplesReferred, 2u);
    }
}

}  // namespace
