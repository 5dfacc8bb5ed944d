/*
 * Turns the six parameters, or the counters of one pass, into the arguments of a single plot call,
 * and hands whole sweeps to Drawing. Sweep arguments are computed in wrapping 32-bit integers and
 * only then widened to double, so overflow wraps before the conversion.
 */
#include "figure/sweeps.h"

#include "figure/engine.h"

namespace figures {
namespace {

constexpr std::int32_t kLiveSliceSamples = 1 << 16;

std::int32_t wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// The lowest 32-bit value has no positive counterpart and comes back unchanged.
std::int32_t neg(std::int32_t v) { return wrap(0u - static_cast<std::uint32_t>(v)); }

// Multiplying as unsigned keeps overflow defined: 65536 times 65536 gives 0.
std::int32_t mul(std::int32_t a, std::int32_t b)
{
    return wrap(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

}  // namespace

PlotCall liveCall(const Parameters& values)
{
    return {values.gravity, kRed,           double(values.radius),  double(values.phaseX),
            double(values.phaseY), double(values.degree), double(values.density)};
}

bool liveInSlices(const PlotCall& call)
{
    std::int32_t n = 0;
    // A figure whose count fails is not sliced, whatever n holds.
    return pointCount(figureOf(call), n) == FpError::none && n > kLiveSliceSamples;
}

PlotCall sweepCall(SweepVariant variant, const Counters& k, std::int32_t v5, std::int32_t v6)
{
    switch (variant) {
    case SweepVariant::normal:
        return {mul(v6, k.k6), kRed, double(k.k1), double(k.k2), double(k.k3), double(k.k4),
                double(mul(v5, k.k5))};
    case SweepVariant::reflection:
        return {mul(neg(v6), k.k6), kBlue, double(neg(k.k1)), double(neg(k.k2)),
                double(neg(k.k3)), double(neg(k.k4)), double(mul(neg(v5), k.k5))};
    case SweepVariant::view3:
        // The ^ is exclusive or, not a power: k4 = 1 gives -1 ^ 2 = -3 here and 1 ^ 2 = 3 in
        // view4.
        return {mul(neg(v6), k.k6), kLime, double(neg(k.k1)), double(mul(neg(k.k2), 2)),
                double(neg(k.k3)), double(neg(k.k4) ^ 2), double(mul(neg(v5), k.k5))};
    case SweepVariant::view4:
        return {mul(v6, k.k6), kYellow, double(k.k1), double(mul(k.k2, 2)), double(k.k3),
                double(k.k4 ^ 2), double(mul(v5, k.k5))};
    }
    return {};
}

long double sweepCallCount(const Parameters& v)
{
    if (sweepIsEmpty(v))
        return 0;
    // Casting the first factor makes every product long double, so none overflows 32 bits.
    return static_cast<long double>(v.radius) * v.phaseX * v.phaseY * v.degree * v.density
           * v.density;
}

void runSweep(SweepVariant variant, const Parameters& values, Surface& canvas)
{
    Drawing(variant, values).run(canvas);
}

}  // namespace figures
