#include "figure/drawing_stop.h"

#include "figure/engine/calls.h"

// Whether a stop lies within a drawing, told from the drawing's literal calls by index.

namespace figures {

bool stopFits(SweepVariant variant, const Parameters& values, const DrawingStop& stop)
{
    return engine::stopWithin(engine::SweepCalls(variant, values), sweepCallCount(values), stop);
}

bool stopFits(const std::vector<PlotCall>& calls, const DrawingStop& stop)
{
    return engine::stopWithin(engine::ListCalls(calls), static_cast<long double>(calls.size()),
                              stop);
}

}  // namespace figures
