#pragma once
// The literal program, with no shortcut at all: PlotFigure's loop over every sample and the six
// nested sweep loops calling it once per innermost pass. The engine must leave exactly what this
// leaves: the same pixels, the same first error and the pixels before it.

#include "figure/plot.h"
#include "figure/surface.h"
#include "figure/sweeps.h"
#include "platform/errors.h"

#include <cstdint>
#include <vector>

namespace figures::reference {

// What a drawing ended with: its error (none if it ran to the end) and the calls completed.
struct Outcome {
    FpError error = FpError::none;
    long double callsDone = 0;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// One PlotFigure call, sample after sample; with limit, only its first limit samples.
inline FpError plotLiterally(const PlotCall& c, Surface& canvas, std::int32_t limit = INT32_MAX)
{
    const Figure figure = figureOf(c);
    std::int32_t n = 0;
    if (FpError e = pointCount(figure, n); e != FpError::none)
        return e;
    // With a sample to draw, a zero phase fails at sample 0: t is 0 and t / 0 is 0/0.
    if (FpError e = phaseError(figure); n >= 1 && e != FpError::none)
        return e;
    for (std::int32_t i = 0; i < n && i < limit; ++i) {
        RawSample sample;
        if (FpError e = computeSample(figure, i, n, sample); e != FpError::none)
            return e;
        plotSample(canvas, sample, shiftClass(c.shift), c.color);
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

// The six loops as the buttons run them: each bound read when its loop starts, the counters
// going from 1 up to it (and never overflowing, even at 2147483647). visit(const PlotCall&) is
// called once per innermost pass, in order, and returns false to stop the loops.
template <class Visit>
void forEachCall(SweepVariant variant, const Parameters& v, Visit&& visit)
{
    Counters k{};
    for (std::int64_t k1 = 1; k1 <= v.radius; ++k1) {
        k.k1 = static_cast<std::int32_t>(k1);
        for (std::int64_t k2 = 1; k2 <= v.phaseX; ++k2) {
            k.k2 = static_cast<std::int32_t>(k2);
            for (std::int64_t k3 = 1; k3 <= v.phaseY; ++k3) {
                k.k3 = static_cast<std::int32_t>(k3);
                for (std::int64_t k4 = 1; k4 <= v.degree; ++k4) {
                    k.k4 = static_cast<std::int32_t>(k4);
                    for (std::int64_t k5 = 1; k5 <= v.density; ++k5) {
                        k.k5 = static_cast<std::int32_t>(k5);
                        for (std::int64_t k6 = 1; k6 <= v.density; ++k6) {
                            k.k6 = static_cast<std::int32_t>(k6);
                            if (!visit(sweepCall(variant, k, v.density, v.gravity)))
                                return;
                        }
                    }
                }
            }
        }
    }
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
