#pragma once
// The six parameter values, the live view's call, and the four sweep variants: six nested counter
// loops that call PlotFigure once per innermost pass.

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

// Draws one call with PlotFigure.
void plot(const PlotCall& call, Surface& canvas);

// The live view's figure: red, shifted by Gravity.
PlotCall liveCall(const Parameters& values);

enum class SweepVariant { normal, reflection, view3, view4 };

// The counters k1 ... k6 of one innermost pass.
struct Counters {
    std::int32_t k1, k2, k3, k4, k5, k6;
};

// The call that variant makes for counters k, with Density V5 and Gravity V6 (32-bit wrapping).
PlotCall sweepCall(SweepVariant variant, const Counters& k, std::int32_t v5, std::int32_t v6);

// Number of calls a sweep makes: V1 x V2 x V3 x V4 x V5 x V5 when all five are positive, else 0.
// Exact as a long double only up to 2^64; beyond that it is rounded.
long double sweepCallCount(const Parameters& values);

namespace detail {
inline std::int32_t wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }
}  // namespace detail

// Runs the six loops literally, calling visit(const PlotCall&) once per innermost pass, in order.
// Each loop's bound is read when the loop starts; counters never overflow, even at 2147483647.
template <class Visit>
void forEachSweepCall(SweepVariant variant, const Parameters& values, Visit&& visit)
{
    Counters k{};
    for (std::int64_t k1 = 1; k1 <= values.radius; ++k1) {
        k.k1 = static_cast<std::int32_t>(k1);
        for (std::int64_t k2 = 1; k2 <= values.phaseX; ++k2) {
            k.k2 = static_cast<std::int32_t>(k2);
            for (std::int64_t k3 = 1; k3 <= values.phaseY; ++k3) {
                k.k3 = static_cast<std::int32_t>(k3);
                for (std::int64_t k4 = 1; k4 <= values.degree; ++k4) {
                    k.k4 = static_cast<std::int32_t>(k4);
                    for (std::int64_t k5 = 1; k5 <= values.density; ++k5) {
                        k.k5 = static_cast<std::int32_t>(k5);
                        for (std::int64_t k6 = 1; k6 <= values.density; ++k6) {
                            k.k6 = static_cast<std::int32_t>(k6);
                            visit(sweepCall(variant, k, values.density, values.gravity));
                        }
                    }
                }
            }
        }
    }
}

// Runs a sweep onto canvas with the engine: the pixels and the error of the literal loops. An error
// ends the sweep and propagates; pixels stay drawn.
void runSweep(SweepVariant variant, const Parameters& values, Surface& canvas);

}  // namespace figures
