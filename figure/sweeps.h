#pragma once
// The six parameter values, the live view's call, and the four sweep variants: six nested counter
// loops that call PlotFigure once per innermost pass.

#include "figure/sample.h"
#include "figure/surface.h"

#include <cstdint>

namespace figures {

// The six input values V1 ... V6.
struct Parameters {
    std::int32_t radius = 90;
    std::int32_t phaseX = 1;
    std::int32_t phaseY = 1;
    std::int32_t degree = 1;
    std::int32_t density = 16;
    std::int32_t gravity = 0;

    friend bool operator==(const Parameters&, const Parameters&) = default;
};

// The arguments of one PlotFigure call; the centre is always (640, 250).
struct PlotCall {
    std::int32_t shift;
    Color color;
    double radius;
    double phaseX;
    double phaseY;
    double degree;
    double density;

    friend bool operator==(const PlotCall&, const PlotCall&) = default;
};

// The figure a call draws: its arguments, with the centre (640, 250).
inline Figure figureOf(const PlotCall& call)
{
    return {kCenterX, kCenterY, call.radius, call.phaseX, call.phaseY, call.degree, call.density};
}

// The live view's figure: red, shifted by Gravity.
PlotCall liveCall(const Parameters& values);

// Whether the live view draws call in slices, as a drawing the window steps, rather than at once:
// a figure of more than 2^16 samples, which take about half a slice on one core.
bool liveInSlices(const PlotCall& call);

enum class SweepVariant { normal, reflection, view3, view4 };

// The counters k1 ... k6 of one innermost pass.
struct Counters {
    std::int32_t k1, k2, k3, k4, k5, k6;
};

// The call that variant makes for counters k, with Density V5 and Gravity V6 (32-bit wrapping).
PlotCall sweepCall(SweepVariant variant, const Counters& k, std::int32_t v5, std::int32_t v6);

// Whether a sweep makes no call at all: one of its five loop bounds is not positive.
inline bool sweepIsEmpty(const Parameters& v)
{
    return v.radius <= 0 || v.phaseX <= 0 || v.phaseY <= 0 || v.degree <= 0 || v.density <= 0;
}

// Number of calls a sweep makes: V1 x V2 x V3 x V4 x V5 x V5 when all five are positive, else 0.
// Exact as a long double only up to 2^64; beyond that it is rounded.
long double sweepCallCount(const Parameters& values);

// Runs a sweep onto canvas with the engine: the pixels and the error of the literal loops. An error
// ends the sweep and propagates; pixels stay drawn.
void runSweep(SweepVariant variant, const Parameters& values, Surface& canvas);

}  // namespace figures
