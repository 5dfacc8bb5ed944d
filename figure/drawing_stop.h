#pragma once
// Where a drawing cut short ends, in the literal order, and whether a stop lies within a drawing:
// shared by the engine, which draws up to a stop, and its planners, which cut a drawing there.

#include "figure/sweeps.h"

#include <cstdint>
#include <vector>

namespace figures {

// How far a drawing cut short got, in the literal order: its first `calls` PlotFigure calls in
// full, then the first `samples` samples of the next call. With `passes`, `calls` is the first of
// a run of calls of one figure and colour (a sweep's k6 loop), and the canvas shows that run part
// written as the engine writes such a run: the figure at the shift of the run's first call, then
// at the shift of the run's last call of each shift class in order (the first of these left out
// when it is of the first call's class); `passes` of these in full and `samples` of the next.
struct DrawingStop {
    std::uint64_t calls = 0;
    std::int32_t samples = 0;
    std::uint8_t passes = 0;
    friend bool operator==(const DrawingStop&, const DrawingStop&) = default;
};

// Whether stop lies within the sweep, or within the calls: at most all of its calls, a share of a
// call only short of that call's point count, and passes only from the first call of a run and
// short of the run's passes.
bool stopFits(SweepVariant variant, const Parameters& values, const DrawingStop& stop);
bool stopFits(const std::vector<PlotCall>& calls, const DrawingStop& stop);

}  // namespace figures
