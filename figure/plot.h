#pragma once
// PlotFigure and the arithmetic it is made of.
//
// A figure is N samples along t. Each sample yields four rounded 64-bit coordinates (or an error),
// which do not depend on the shift; shifting them and writing the two pixels is a separate step, so
// that callers drawing the same figure at several shifts can compute it once.

#include "figure/surface.h"
#include "figure/trig.h"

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
// is 0/0. Checked once per figure, so that computeSample need not test the divisors.
inline FpError phaseError(const Figure& f)
{
    return f.phaseX == 0 || f.phaseY == 0 ? FpError::invalidOp : FpError::none;
}

// Sample i of n (0 <= i < n) of a figure whose phaseError is none: the four coordinates in the
// order X1, Y1, X2, Y2, stopping at the first error.
inline FpError computeSample(const Figure& f, std::int32_t i, std::int32_t n, RawSample& out)
{
    const double s = static_cast<double>(static_cast<long double>(i) * f.degree / n);
    const long double t = kPi * static_cast<long double>(s);

    if (!roundHalfEven(f.centerX + f.radius * trig::sin(t / f.phaseX), out.x1))
        return FpError::invalidOp;
    if (!roundHalfEven(f.centerY + f.radius * trig::cos(t / f.phaseY), out.y1))
        return FpError::invalidOp;
    if (!roundHalfEven(f.centerY + f.radius * trig::tan(t - f.phaseX), out.x2))
        return FpError::invalidOp;
    long double cot;
    if (FpError e = divide(1, trig::tan(t - f.phaseY), cot); e != FpError::none)
        return e;
    if (!roundHalfEven(f.centerX + f.radius * cot, out.y2))
        return FpError::invalidOp;
    return FpError::none;
}

// A rounded coordinate shifted right (logically) as the Gravity rule says, and cut to 32 bits:
// shift counts are taken mod 256; 64 ... 127 give 0, 32 ... 63 shift by the count, and every other
// count (negative ones included) shifts by the count mod 32.
inline std::int32_t coord(std::int64_t rounded, std::int32_t shift)
{
    const std::uint32_t c = static_cast<std::uint32_t>(shift) & 0xFF;
    const auto bits = static_cast<std::uint64_t>(rounded);
    std::uint64_t shifted;
    if (c >= 64 && c <= 127)
        shifted = 0;
    else if (c >= 32 && c <= 63)
        shifted = bits >> c;
    else
        shifted = bits >> (c & 31);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(shifted));
}

// Writes a sample's coloured pixel and its white pixel, whose offsets wrap at 32 bits.
inline void plotSample(Surface& canvas, const RawSample& sample, std::int32_t shift, Color color)
{
    canvas.setPixel(coord(sample.x1, shift), coord(sample.y1, shift), color);
    const auto x2 = static_cast<std::uint32_t>(coord(sample.x2, shift));
    const auto y2 = static_cast<std::uint32_t>(coord(sample.y2, shift));
    canvas.setPixel(static_cast<std::int32_t>(x2 + static_cast<std::uint32_t>(kWhiteOffsetX)),
                    static_cast<std::int32_t>(y2 + static_cast<std::uint32_t>(kWhiteOffsetY)),
                    kWhite);
}

// Draws one figure: the coloured sine/cosine points and the white tangent/cotangent points.
// Throws EInvalidOp or EZeroDivide; the pixels of the samples before the error stay drawn.
void PlotFigure(std::int32_t Shift, Surface& canvas, Color Color, double CenterX, double CenterY,
                double Radius, double PhaseX, double PhaseY, double Degree, double Density);

}  // namespace figures
