#pragma once
// The arithmetic of a figure: its point count, each sample's four coordinates rounded to 64 bits
// (or the error computing them meets), the Gravity shift rule and the two pixels a sample writes.
//
// The coordinates do not depend on the shift, so callers drawing one figure at several shifts
// compute it once. Every loop below computes a coordinate through the one function that says
// how, so that all of them give the same bits: samples one by one (computeSample), in staged
// blocks (computeRange), and as halves shared between figures (computeHalves).

#include "figure/trig.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace figures {

// pi rounded to a 64-bit significand.
inline constexpr long double kPi = 3.1415926535897932385L;

inline constexpr double kCenterX = 640;
inline constexpr double kCenterY = 250;
inline constexpr std::int32_t kWhiteOffsetX = 200;
inline constexpr std::int32_t kWhiteOffsetY = -180;

// A floating-point condition that ends a figure: 0/0 or an out-of-range conversion (invalidOp),
// or x/0 with x non-zero (zeroDivide).
enum class FpError : std::uint8_t { none, invalidOp, zeroDivide };

// Throws the platform's exception class for error, which must not be none.
[[noreturn]] void throwFpError(FpError error);

// The floating-point arguments of one PlotFigure call, widened to extended precision.
struct Figure {
    long double centerX;
    long double centerY;
    long double radius;
    long double phaseX;
    long double phaseY;
    long double degree;
    long double density;
};

// A sample's four coordinates, rounded to 64 bits and not yet shifted.
struct RawSample {
    std::int64_t x1;
    std::int64_t y1;
    std::int64_t x2;
    std::int64_t y2;
};

// RoundHalfEven into a 64-bit integer; false when v (or NaN) does not round into the 64-bit range.
inline bool roundHalfEven(long double v, std::int64_t& out)
{
#if defined(__x86_64__) || defined(__i386__)
    // fistp rounds half-even and yields the pattern 0x8000000000000000 for anything out of range
    // (2^63 - 0.5 included, which ties up to 2^63) and for NaN; only -2^63 itself gives it legally.
    asm("fistpll %0" : "=m"(out) : "t"(v) : "st");
    return out != INT64_MIN || v == -0x1p63L;
#else
    if (!(v >= -0x1p63L && v < 0x1p63L - 0.5L))
        return false;
    out = std::llrint(v);
    return true;
#endif
}

// x / y with the processor's conditions made explicit: 0/0 is invalid, x/0 is a zero divide.
inline FpError divide(long double x, long double y, long double& out)
{
    if (y == 0)
        return x == 0 || x != x ? FpError::invalidOp : FpError::zeroDivide;
    out = x / y;
    return FpError::none;
}

// The point count: the low 32 bits of RoundHalfEven(2 * radius * pi / density).
inline FpError pointCount(const Figure& figure, std::int32_t& n)
{
    long double q;
    if (FpError e = divide(2 * figure.radius * kPi, figure.density, q); e != FpError::none)
        return e;
    std::int64_t rounded;
    if (!roundHalfEven(q, rounded))
        return FpError::invalidOp;
    n = static_cast<std::int32_t>(static_cast<std::uint32_t>(rounded));
    return FpError::none;
}

// The error every sample of a figure with a zero phase raises first: at sample 0, t is 0 and t / 0
// is 0/0. Checked once per figure, so that the coordinates need not test the divisors.
inline FpError phaseError(const Figure& f)
{
    return f.phaseX == 0 || f.phaseY == 0 ? FpError::invalidOp : FpError::none;
}

// The parameter of sample i of n: s = i x Degree / N stored as a double, and t = pi x s. t is
// multiplied out again wherever it is needed, which costs less than keeping it at 80 bits.
inline double stepFraction(const Figure& f, std::int32_t i, std::int32_t n)
{
    return static_cast<double>(static_cast<long double>(i) * f.degree / n);
}

inline long double tOf(double s)
{
    return kPi * static_cast<long double>(s);
}

// The four coordinates before rounding, for a figure whose phaseError is none. The white y
// coordinate is the cotangent's: its tangent, which must not be 0, comes first.
inline long double coloredX(const Figure& f, long double t)
{
    return f.centerX + f.radius * trig::sin(t / f.phaseX);
}

inline long double coloredY(const Figure& f, long double t)
{
    return f.centerY + f.radius * trig::cos(t / f.phaseY);
}

inline long double whiteX(const Figure& f, long double t)
{
    return f.centerY + f.radius * trig::tan(t - f.phaseX);
}

inline long double whiteTangent(const Figure& f, long double t)
{
    return trig::tan(t - f.phaseY);
}

inline long double whiteY(const Figure& f, long double tangent)
{
    return f.centerX + f.radius * (1 / tangent);
}

// A coordinate rounded, or invalidOp when it does not fit.
inline FpError rounded(long double v, std::int64_t& out)
{
    return roundHalfEven(v, out) ? FpError::none : FpError::invalidOp;
}

// The white y coordinate from its tangent: x/0 when the tangent is 0.
inline FpError roundedWhiteY(const Figure& f, long double tangent, std::int64_t& out)
{
    return tangent == 0 ? FpError::zeroDivide : rounded(whiteY(f, tangent), out);
}

// Sample i of n (0 <= i < n) of a figure whose phaseError is none: the four coordinates in the
// order X1, Y1, X2, Y2, stopping at the first error.
inline FpError computeSample(const Figure& f, std::int32_t i, std::int32_t n, RawSample& out)
{
    const long double t = tOf(stepFraction(f, i, n));
    FpError e;
    if ((e = rounded(coloredX(f, t), out.x1)) != FpError::none
        || (e = rounded(coloredY(f, t), out.y1)) != FpError::none
        || (e = rounded(whiteX(f, t), out.x2)) != FpError::none)
        return e;
    return roundedWhiteY(f, whiteTangent(f, t), out.y2);
}

// Samples in blocks of up to kBlock, stage by stage: each stage is a loop over the block with no
// dependency between its iterations, so that the processor overlaps the long x87 instructions and
// the divisions of neighbouring samples. 32 samples give each stage enough independent
// instructions to hide the latencies, and keep a block's step fractions within 256 bytes. A block
// in which anything would fail is computed again sample by sample, which finds the first failure
// exactly. (A tangent of 0 makes the white y infinite, which does not round: the block fails.)
inline constexpr std::int32_t kBlock = 32;

// One stage over a block: out[k].*field = the coordinate of sample k; false if any fails.
template <class Out, class Coordinate>
inline bool roundStage(const double* s, std::int32_t count, Out* out, std::int64_t Out::*field,
                       Coordinate coordinate)
{
    bool ok = true;
    for (std::int32_t k = 0; k < count; ++k)
        ok &= roundHalfEven(coordinate(tOf(s[k])), out[k].*field);
    return ok;
}

inline void stepFractions(const Figure& f, std::int32_t i0, std::int32_t count, std::int32_t n,
                          double* s)
{
    for (std::int32_t k = 0; k < count; ++k)
        s[k] = stepFraction(f, i0 + k, n);
}

// The stages of the x coordinates (X1, X2) or of the y coordinates (Y1, Y2) of a block.
template <class Out>
inline bool xStages(const Figure& f, const double* s, std::int32_t count, Out* out,
                    std::int64_t Out::*x1, std::int64_t Out::*x2)
{
    const bool ok1 = roundStage(s, count, out, x1, [&](long double t) { return coloredX(f, t); });
    const bool ok2 = roundStage(s, count, out, x2, [&](long double t) { return whiteX(f, t); });
    return ok1 && ok2;
}

template <class Out>
inline bool yStages(const Figure& f, const double* s, std::int32_t count, Out* out,
                    std::int64_t Out::*y1, std::int64_t Out::*y2)
{
    const bool ok1 = roundStage(s, count, out, y1, [&](long double t) { return coloredY(f, t); });
    const bool ok2 = roundStage(s, count, out, y2,
                                [&](long double t) { return whiteY(f, whiteTangent(f, t)); });
    return ok1 && ok2;
}

// Samples [i0, i1) of a figure into out; returns the index of the first failing sample (its error
// in error), or i1. Takes figures with a zero phase too, which fail at their first sample.
inline std::int32_t computeRange(const Figure& f, std::int32_t n, std::int32_t i0, std::int32_t i1,
                                 RawSample* out, FpError& error)
{
    if ((error = phaseError(f)) != FpError::none)
        return i0;
    std::int32_t i = i0;
    for (std::int32_t count; (count = std::min(kBlock, i1 - i)) > 0; i += count, out += count) {
        double s[kBlock];
        stepFractions(f, i, count, n, s);
        // Both stages run before either result is used.
        const bool x = xStages(f, s, count, out, &RawSample::x1, &RawSample::x2);
        const bool y = yStages(f, s, count, out, &RawSample::y1, &RawSample::y2);
        if (!(x && y))
            break;
    }
    for (; i < i1; ++i, ++out)
        if ((error = computeSample(f, i, n, *out)) != FpError::none)
            return i;
    return i1;
}

// Half of a sample: the coloured and white x coordinates, which depend only on PhaseX of the
// phases (c1 = X1, c2 = X2), or the y coordinates, which depend only on PhaseY (c1 = Y1, c2 = Y2),
// each with the error computing it met, if any. A figure with a zero phase fails before any of
// its halves is used.
struct HalfSample {
    std::int64_t c1;
    std::int64_t c2;
    FpError e1;
    FpError e2;
};

template <bool X>
inline void halfSample(const Figure& f, std::int32_t i, std::int32_t n, HalfSample& h)
{
    const long double t = tOf(stepFraction(f, i, n));
    h.c1 = h.c2 = 0;  // what a failing coordinate leaves
    if (X) {
        h.e1 = f.phaseX == 0 ? FpError::invalidOp : rounded(coloredX(f, t), h.c1);
        h.e2 = rounded(whiteX(f, t), h.c2);
    } else {
        h.e1 = f.phaseY == 0 ? FpError::invalidOp : rounded(coloredY(f, t), h.c1);
        h.e2 = roundedWhiteY(f, whiteTangent(f, t), h.c2);
    }
}

// The x halves of samples [0, n) of a figure, or its y halves, staged like computeRange().
template <bool X>
inline void computeHalves(const Figure& f, std::int32_t n, HalfSample* out)
{
    std::int32_t i = 0;
    if (phaseError(f) == FpError::none) {
        for (std::int32_t count; (count = std::min(kBlock, n - i)) > 0; i += count) {
            double s[kBlock];
            stepFractions(f, i, count, n, s);
            HalfSample* block = out + i;
            const bool ok = X ? xStages(f, s, count, block, &HalfSample::c1, &HalfSample::c2)
                              : yStages(f, s, count, block, &HalfSample::c1, &HalfSample::c2);
            if (!ok)
                break;
            for (std::int32_t k = 0; k < count; ++k)
                block[k].e1 = block[k].e2 = FpError::none;
        }
    }
    for (; i < n; ++i)
        halfSample<X>(f, i, n, out[i]);
}

// The sample whose x half is x and whose y half is y, for halves that met no error.
inline RawSample sampleOf(const HalfSample& x, const HalfSample& y)
{
    return {x.c1, y.c1, x.c2, y.c2};
}

// A sample put together from its x and y halves, with the first error in the order X1, Y1, X2,
// Y2 that computeSample() would meet (for a figure whose phaseError() is none).
inline FpError combineHalves(const HalfSample& x, const HalfSample& y, RawSample& out)
{
    for (FpError e : {x.e1, y.e1, x.e2, y.e2})
        if (e != FpError::none)
            return e;
    out = sampleOf(x, y);
    return FpError::none;
}

// What a Shift does to a rounded coordinate: its count c is taken mod 256; c in 64 ... 127 makes
// every coordinate 0 (kZeroClass), c in 32 ... 63 shifts logically right by c, and every other
// count (negative ones included) by c mod 32. Shifts of one class give identical coordinates.
inline constexpr std::uint8_t kZeroClass = 64;
inline constexpr int kShiftClasses = 65;

inline std::uint8_t shiftClass(std::int32_t shift)
{
    const std::uint32_t c = static_cast<std::uint32_t>(shift) & 0xFF;
    if (c >= 64 && c <= 127)
        return kZeroClass;
    return static_cast<std::uint8_t>(c >= 32 && c <= 63 ? c : c & 31);
}

// A rounded coordinate shifted by a shift of class cls, cut to 32 bits.
inline std::int32_t classCoord(std::int64_t rounded, std::uint8_t cls)
{
    if (cls == kZeroClass)
        return 0;
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(rounded) >> cls));
}

// A rounded coordinate shifted right as the Gravity rule says, and cut to 32 bits.
inline std::int32_t coord(std::int64_t rounded, std::int32_t shift)
{
    return classCoord(rounded, shiftClass(shift));
}

// The two pixels a sample writes at a shift of class cls: the coloured (x1, y1) and the white
// (x2, y2), whose offsets come after the shift and wrap at 32 bits.
struct SamplePixels {
    std::int32_t x1, y1, x2, y2;
};

inline SamplePixels samplePixels(const RawSample& s, std::uint8_t cls)
{
    const auto x2 = static_cast<std::uint32_t>(classCoord(s.x2, cls));
    const auto y2 = static_cast<std::uint32_t>(classCoord(s.y2, cls));
    return {classCoord(s.x1, cls), classCoord(s.y1, cls),
            static_cast<std::int32_t>(x2 + static_cast<std::uint32_t>(kWhiteOffsetX)),
            static_cast<std::int32_t>(y2 + static_cast<std::uint32_t>(kWhiteOffsetY))};
}

// Writes a sample's two pixels at a shift of class cls, in their order: the coloured, then the
// white, through canvas.setPixel(x, y, value).
template <class Canvas, class Value>
inline void writeSample(Canvas& canvas, const RawSample& s, std::uint8_t cls, Value colored,
                        Value white)
{
    const SamplePixels p = samplePixels(s, cls);
    canvas.setPixel(p.x1, p.y1, colored);
    canvas.setPixel(p.x2, p.y2, white);
}

// The samples of a pass over count samples at class cls that need writing: at the zero class every
// sample writes the same two pixels, (0, 0) and the white one above the canvas, so writing the
// first is writing them all.
inline std::uint64_t passSamples(std::uint64_t count, std::uint8_t cls)
{
    return cls == kZeroClass && count > 1 ? 1 : count;
}

}  // namespace figures
