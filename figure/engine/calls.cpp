/*
 * Tests a stop in stages, each guarding the next: call index, then the call's sample count, then
 * its run's passes.
 */
#include "figure/engine/calls.h"

namespace figures::engine {

bool stopWithin(const CallSource& calls, long double total, const DrawingStop& stop)
{
    const auto index = static_cast<long double>(stop.calls);
    if (stop.samples < 0)
        return false;
    // Between calls, index may equal total: the stop after the last call.
    if (stop.samples == 0 && stop.passes == 0)
        return index <= total;
    if (index >= total || (stop.passes > 0 && !calls.runStarts(stop.calls)))
        return false;
    std::int32_t n = 0;
    // With n = 5, samples 0 to 4 pass.
    if (pointCount(figureOf(calls.at(stop.calls)), n) != FpError::none || stop.samples >= n)
        return false;
    if (stop.passes == 0)
        return true;
    StreamPasses stream;
    // Of 3 stream passes, only 1 or 2 fit here.
    return stop.passes < streamPasses(calls.passes(stop.calls, calls.runEnd(stop.calls)), stream);
}

}  // namespace figures::engine
