#pragma once
// The literal program, with no shortcut at all and written apart from the drawing code: PlotFigure
// as its loop reads, sample after sample, and the six nested sweep loops calling it once per
// innermost pass. The engine must leave exactly what this leaves: the same pixels, the same first
// error and the pixels before it.
//
// Only plain value types (PlotCall, Parameters, Color, FpError), the Surface interface and the
// processor's own sine, cosine and tangent (figure/trig.h, whose x87 results nothing else can
// give bit for bit) come from the program. The point count, the coordinates, their rounding, the
// Gravity shift, the pixel mapping, the colours and the calls of the sweeps are this file's own;
// tests/support/reference_test.cpp checks them against hand-computed tables.

#include "figure/sample.h"
#include "figure/surface.h"
#include "figure/sweeps.h"
#include "figure/trig.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace figures::reference {

// What a drawing ended with: its error (none if it ran to the end) and the calls completed.
struct Outcome {
    FpError error = FpError::none;
    long double callsDone = 0;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The colours the program draws with, 0x00BBGGRR.
inline constexpr Color kRefRed = 0x0000FF;
inline constexpr Color kRefLime = 0x00FF00;
inline constexpr Color kRefYellow = 0x00FFFF;
inline constexpr Color kRefBlue = 0xFF0000;
inline constexpr Color kRefWhite = 0xFFFFFF;

// Round(v) into an Int64: to nearest, ties to even; invalidOp when the result leaves the 64-bit
// range (or v is NaN). The rounding mode is the default, to nearest. rint, one x87 instruction,
// rounds as nearbyint does, which saves and restores the floating-point state around it (most
// of the literal loops' time went there).
inline FpError roundInt64(long double v, std::int64_t& out)
{
    const long double r = std::rint(v);
    if (!(r >= -0x1p63L && r < 0x1p63L))
        return FpError::invalidOp;
    out = static_cast<std::int64_t>(r);
    return FpError::none;
}

// x / y as the processor divides: 0/0 (or NaN/0) is invalid, any other x/0 a zero divide.
inline FpError divideBy(long double x, long double y, long double& out)
{
    if (y == 0)
        return x == 0 || std::isnan(x) ? FpError::invalidOp : FpError::zeroDivide;
    out = x / y;
    return FpError::none;
}

// Int64 shr Shift as the program's compiler does it, cut to the Integer the coordinate is stored
// in: the count is taken as its low byte; a byte of 64 to 127 clears the value, 32 to 63 shifts
// by itself, and any other byte (128 to 255 too) by its low five bits. The shift is logical.
inline std::int32_t gravityShift(std::int64_t value, std::int32_t shift)
{
    const std::uint32_t byte = static_cast<std::uint32_t>(shift) % 256;
    std::uint32_t bits;
    if (byte < 64)
        bits = byte;
    else if (byte < 128)
        return 0;
    else
        bits = byte % 32;
    const std::uint64_t shifted = static_cast<std::uint64_t>(value) >> bits;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(shifted % 0x100000000u));
}

// Integer + offset, wrapping at 32 bits.
inline std::int32_t wrapAdd(std::int32_t a, std::int32_t offset)
{
    const std::int64_t sum = std::int64_t{a} + offset;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(sum & 0xFFFFFFFF));
}

// A sample's four rounded coordinates, before the shift.
struct Rounded {
    std::int64_t x1, y1, x2, y2;
};

// The pixels of a sample at shift: Pixels[X1, Y1] := Color, then Pixels[X2 + 200, Y2 - 180] :=
// clWhite, each coordinate shifted first.
inline void plotPixels(Surface& canvas, const Rounded& r, std::int32_t shift, Color color)
{
    canvas.setPixel(gravityShift(r.x1, shift), gravityShift(r.y1, shift), color);
    canvas.setPixel(wrapAdd(gravityShift(r.x2, shift), 200),
                    wrapAdd(gravityShift(r.y2, shift), -180), kRefWhite);
}

// pi to the 64-bit significand the x87 unit holds it with.
inline constexpr long double kRefPi = 3.14159265358979323846264338327950288L;

// Sample i of n of call: s := i * Degree / N (a Double), t := pi * s, and
//   X1 := Round(640 + Radius * sin(t / PhaseX)),   Y1 := Round(250 + Radius * cos(t / PhaseY)),
//   X2 := Round(250 + Radius * tan(t - PhaseX)),   Y2 := Round(640 + Radius * (1 / tan(t -
//   PhaseY))),
// in 80-bit arithmetic, in that order, stopping at the first error.
inline FpError sampleCoordinates(const PlotCall& c, std::int32_t i, std::int32_t n, Rounded& out)
{
    const long double centerX = 640, centerY = 250, radius = c.radius;
    const double s = static_cast<long double>(i) * static_cast<long double>(c.degree)
                     / static_cast<long double>(n);
    const long double t = kRefPi * static_cast<long double>(s);
    long double q;
    FpError e;
    if ((e = divideBy(t, c.phaseX, q)) != FpError::none
        || (e = roundInt64(centerX + radius * trig::sin(q), out.x1)) != FpError::none)
        return e;
    if ((e = divideBy(t, c.phaseY, q)) != FpError::none
        || (e = roundInt64(centerY + radius * trig::cos(q), out.y1)) != FpError::none)
        return e;
    if ((e = roundInt64(centerY + radius * trig::tan(t - static_cast<long double>(c.phaseX)),
                        out.x2))
        != FpError::none)
        return e;
    if ((e = divideBy(1, trig::tan(t - static_cast<long double>(c.phaseY)), q)) != FpError::none)
        return e;
    return roundInt64(centerX + radius * q, out.y2);
}

// N := Round(2 * Radius * pi / Density), kept in an Integer (its low 32 bits).
inline FpError pointCountOf(const PlotCall& c, std::int32_t& n)
{
    long double q;
    if (FpError e = divideBy(2 * static_cast<long double>(c.radius) * kRefPi, c.density, q);
        e != FpError::none)
        return e;
    std::int64_t rounded;
    if (FpError e = roundInt64(q, rounded); e != FpError::none)
        return e;
    n = static_cast<std::int32_t>(static_cast<std::uint32_t>(rounded & 0xFFFFFFFF));
    return FpError::none;
}

// One PlotFigure call, sample after sample; with limit, only its first limit samples.
inline FpError plotLiterally(const PlotCall& c, Surface& canvas, std::int32_t limit = INT32_MAX)
{
    std::int32_t n = 0;
    if (FpError e = pointCountOf(c, n); e != FpError::none)
        return e;
    for (std::int32_t i = 0; i < n && i < limit; ++i) {
        Rounded r;
        if (FpError e = sampleCoordinates(c, i, n, r); e != FpError::none)
            return e;
        plotPixels(canvas, r, c.shift, c.color);
    }
    return FpError::none;
}

inline Outcome callsLiterally(const std::vector<PlotCall>& calls, Surface& canvas)
{
    Outcome out;
    for (const PlotCall& c : calls) {
        if ((out.error = plotLiterally(c, canvas)) != FpError::none)
            return out;
        out.callsDone += 1;
    }
    return out;
}

// An Integer expression's value: its low 32 bits.
inline std::int32_t integer(std::int64_t v)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v & 0xFFFFFFFF));
}

// The call each button's innermost loop makes for counters k1 ... k6, with V5 and V6:
//   View Normal:     PlotFigure(V6*k6, clRed, 640, 250, k1, k2, k3, k4, V5*k5)
//   View Reflection: PlotFigure(-V6*k6, clBlue, 640, 250, -k1, -k2, -k3, -k4, -V5*k5)
//   View 3:          PlotFigure(-V6*k6, clLime, 640, 250, -k1, -k2*2, -k3, -k4 xor 2, -V5*k5)
//   View 4:          PlotFigure(V6*k6, clYellow, 640, 250, k1, k2*2, k3, k4 xor 2, V5*k5)
// in Integer arithmetic.
inline PlotCall buttonCall(SweepVariant variant, const std::int64_t (&k)[7], std::int64_t v5,
                           std::int64_t v6)
{
    const auto d = [](std::int64_t v) { return static_cast<double>(integer(v)); };
    switch (variant) {
    case SweepVariant::normal:
        return {integer(v6 * k[6]), kRefRed, d(k[1]), d(k[2]), d(k[3]), d(k[4]), d(v5 * k[5])};
    case SweepVariant::reflection:
        return {integer(-v6 * k[6]), kRefBlue, d(-k[1]), d(-k[2]), d(-k[3]), d(-k[4]),
                d(-v5 * k[5])};
    case SweepVariant::view3:
        return {integer(-v6 * k[6]),   kRefLime,     d(-k[1]), d(-k[2] * 2), d(-k[3]),
                d(integer(-k[4]) ^ 2), d(-v5 * k[5])};
    case SweepVariant::view4:
        return {integer(v6 * k[6]), kRefYellow,  d(k[1]), d(k[2] * 2), d(k[3]),
                d(k[4] ^ 2),        d(v5 * k[5])};
    }
    return {};
}

// The six loops as the buttons run them: each bound read when its loop starts, the counters
// going from 1 up to it (and never overflowing, even at 2147483647). visit(const PlotCall&) is
// called once per innermost pass, in order, and returns false to stop the loops.
template <class Visit>
void forEachCall(SweepVariant variant, const Parameters& v, Visit&& visit)
{
    std::int64_t k[7] = {};
    for (k[1] = 1; k[1] <= v.radius; ++k[1])
        for (k[2] = 1; k[2] <= v.phaseX; ++k[2])
            for (k[3] = 1; k[3] <= v.phaseY; ++k[3])
                for (k[4] = 1; k[4] <= v.degree; ++k[4])
                    for (k[5] = 1; k[5] <= v.density; ++k[5])
                        for (k[6] = 1; k[6] <= v.density; ++k[6])
                            if (!visit(buttonCall(variant, k, v.density, v.gravity)))
                                return;
}

inline Outcome sweepLiterally(SweepVariant variant, const Parameters& v, Surface& canvas)
{
    Outcome out;
    forEachCall(variant, v, [&](const PlotCall& c) {
        if ((out.error = plotLiterally(c, canvas)) != FpError::none)
            return false;
        out.callsDone += 1;
        return true;
    });
    return out;
}

// The first stop.calls calls of a sweep and the first stop.samples samples of the next one.
inline Outcome sweepPrefixLiterally(SweepVariant variant, const Parameters& v, std::uint64_t calls,
                                    std::int32_t samples, Surface& canvas)
{
    Outcome out;
    std::uint64_t index = 0;
    forEachCall(variant, v, [&](const PlotCall& c) {
        if (index == calls) {
            if (samples > 0)
                out.error = plotLiterally(c, canvas, samples);
            return false;
        }
        ++index;
        if ((out.error = plotLiterally(c, canvas)) != FpError::none)
            return false;
        out.callsDone += 1;
        return true;
    });
    return out;
}

}  // namespace figures::reference
