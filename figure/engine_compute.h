#pragma once
// The engine's sample arithmetic: ranges of samples, and halves of samples, computed to the same
// bits and the same errors as computeSample(), only faster.

#include "figure/engine_plan.h"
#include "figure/plot.h"

#include <algorithm>
#include <cstdint>

namespace figures::engine {

// Samples [i0, i1) of a figure into out; returns the index of the first failing sample (its error
// in error), or i1. Unlike computeSample() it takes figures with a zero phase too.
//
// Blocks of up to kBlock samples go stage by stage, each stage a loop over the block with no
// dependency between its iterations, so that the processor overlaps the long x87 instructions
// and the divisions of neighbouring samples. Every value is the same expression as in
// computeSample(), so the coordinates are the same bits; t = pi x s is multiplied out again in
// each stage from the double s, which is cheaper than storing and loading t at 80 bits. A block
// in which anything would fail is computed again sample by sample with computeSample(), which
// finds the first failure exactly. 32 samples give each stage enough independent instructions
// to hide the x87 latencies, and keep a block's step fractions within one 256-byte array.
constexpr std::int32_t kBlock = 32;

inline long double tOf(double s)
{
    return kPi * static_cast<long double>(s);
}

inline void stepFractions(const Figure& f, std::int32_t i0, std::int32_t count, std::int32_t n,
                          double* s)
{
    for (std::int32_t k = 0; k < count; ++k)
        s[k] = static_cast<double>(static_cast<long double>(i0 + k) * f.degree / n);
}

inline bool computeBlock(const Figure& f, std::int32_t i0, std::int32_t count, std::int32_t n,
                         RawSample* out)
{
    double s[kBlock];
    stepFractions(f, i0, count, n, s);
    bool ok = true;
    for (std::int32_t k = 0; k < count; ++k)
        ok &= roundHalfEven(f.centerX + f.radius * trig::sin(tOf(s[k]) / f.phaseX), out[k].x1);
    for (std::int32_t k = 0; k < count; ++k)
        ok &= roundHalfEven(f.centerY + f.radius * trig::cos(tOf(s[k]) / f.phaseY), out[k].y1);
    for (std::int32_t k = 0; k < count; ++k)
        ok &= roundHalfEven(f.centerY + f.radius * trig::tan(tOf(s[k]) - f.phaseX), out[k].x2);
    for (std::int32_t k = 0; k < count; ++k) {
        const long double tangent = trig::tan(tOf(s[k]) - f.phaseY);
        ok &= tangent != 0;
        ok &= roundHalfEven(f.centerX + f.radius * (1 / tangent), out[k].y2);
    }
    return ok;
}

inline std::int32_t computeRange(const Figure& f, std::int32_t n, std::int32_t i0, std::int32_t i1,
                          RawSample* out, FpError& error)
{
    // A figure with a zero phase fails at its first sample.
    if ((error = phaseError(f)) != FpError::none)
        return i0;
    std::int32_t i = i0;
    for (std::int32_t count; (count = std::min(kBlock, i1 - i)) > 0; i += count, out += count)
        if (!computeBlock(f, i, count, n, out))
            break;
    for (; i < i1; ++i, ++out)
        if ((error = computeSample(f, i, n, *out)) != FpError::none)
            return i;
    return i1;
}

// The x halves (X1, X2) of samples [0, n) of a figure, or its y halves (Y1, Y2), by the same
// expressions as computeSample(); staged in blocks like computeRange(), with any block that meets
// an error done again sample by sample to record exactly which coordinate fails how.
template <bool X>
inline void halfSample(const Figure& f, std::int32_t i, std::int32_t n, HalfSample& h)
{
    const double s = static_cast<double>(static_cast<long double>(i) * f.degree / n);
    const long double t = kPi * static_cast<long double>(s);
    long double angle;
    h.e1 = divide(t, X ? f.phaseX : f.phaseY, angle);
    if (h.e1 == FpError::none
        && !roundHalfEven(X ? f.centerX + f.radius * trig::sin(angle)
                            : f.centerY + f.radius * trig::cos(angle),
                          h.c1))
        h.e1 = FpError::invalidOp;
    if (X) {
        h.e2 = roundHalfEven(f.centerY + f.radius * trig::tan(t - f.phaseX), h.c2)
                   ? FpError::none
                   : FpError::invalidOp;
    } else {
        long double cot;
        h.e2 = divide(1, trig::tan(t - f.phaseY), cot);
        if (h.e2 == FpError::none && !roundHalfEven(f.centerX + f.radius * cot, h.c2))
            h.e2 = FpError::invalidOp;
    }
}

template <bool X>
inline bool halfBlock(const Figure& f, std::int32_t i0, std::int32_t count, std::int32_t n,
                      HalfSample* out)
{
    double s[kBlock];
    stepFractions(f, i0, count, n, s);
    bool ok = true;
    if (X) {
        for (std::int32_t k = 0; k < count; ++k)
            ok &= roundHalfEven(f.centerX + f.radius * trig::sin(tOf(s[k]) / f.phaseX), out[k].c1);
        for (std::int32_t k = 0; k < count; ++k)
            ok &= roundHalfEven(f.centerY + f.radius * trig::tan(tOf(s[k]) - f.phaseX), out[k].c2);
    } else {
        for (std::int32_t k = 0; k < count; ++k)
            ok &= roundHalfEven(f.centerY + f.radius * trig::cos(tOf(s[k]) / f.phaseY), out[k].c1);
        for (std::int32_t k = 0; k < count; ++k) {
            const long double tangent = trig::tan(tOf(s[k]) - f.phaseY);
            ok &= tangent != 0;
            ok &= roundHalfEven(f.centerX + f.radius * (1 / tangent), out[k].c2);
        }
    }
    for (std::int32_t k = 0; k < count; ++k)
        out[k].e1 = out[k].e2 = FpError::none;
    return ok;
}

template <bool X>
inline void computeHalves(const Figure& f, std::int32_t n, HalfSample* out)
{
    std::int32_t i = 0;
    if (phaseError(f) == FpError::none) {
        for (std::int32_t count; (count = std::min(kBlock, n - i)) > 0; i += count)
            if (!halfBlock<X>(f, i, count, n, out + i))
                break;
    }
    for (; i < n; ++i)
        halfSample<X>(f, i, n, out[i]);
}

// A sample put together from its x and y halves, with the first error in the order X1, Y1, X2,
// Y2 that computeSample() would meet (for a figure whose phaseError() is none).
inline FpError combineHalves(const HalfSample& x, const HalfSample& y, RawSample& out)
{
    for (FpError e : {x.e1, y.e1, x.e2, y.e2})
        if (e != FpError::none)
            return e;
    out = {x.c1, y.c1, x.c2, y.c2};
    return FpError::none;
}

}  // namespace figures::engine
