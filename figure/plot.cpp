#include "figure/plot.h"

#include "figure/engine.h"
#include "figure/samples_simd.h"

#include <algorithm>

namespace figures {
namespace {
// Figures at least this large go to the engine's threads: 65536 samples are about 8 ms of work on
// one core, against tens of microseconds for waking the threads; smaller ones stay here.
constexpr std::int32_t kEngineSamples = 1 << 16;
}  // namespace

void PlotFigure(std::int32_t Shift, Surface& canvas, Color Color, double CenterX, double CenterY,
                double Radius, double PhaseX, double PhaseY, double Degree, double Density)
{
    const Figure figure{CenterX, CenterY, Radius, PhaseX, PhaseY, Degree, Density};
    std::int32_t n = 0;
    if (FpError e = pointCount(figure, n); e != FpError::none)
        throwFpError(e);
    if (n < 1)
        return;
    if (n >= kEngineSamples && engineThreads() > 1 && CenterX == kCenterX && CenterY == kCenterY) {
        Drawing({{Shift, Color, Radius, PhaseX, PhaseY, Degree, Density}}).run(canvas);
        return;
    }
    // Samples are computed kAtOnce at a time and then written, which keeps the x87 work free of
    // calls (across which every live x87 value would be spilled) and lets the processor overlap
    // neighbouring samples. Writes keep the sample order; an error is thrown once the samples
    // before it are written.
    // Four blocks: enough to keep the calls out of the arithmetic, few enough (4 KB) for the stack.
    constexpr std::int32_t kAtOnce = 4 * kBlock;
    RawSample computed[kAtOnce];
    const std::uint8_t cls = shiftClass(Shift);
    std::uint64_t referred = 0;  // counted by drawings only
    for (std::int32_t first = 0; first < n; first += kAtOnce) {
        const std::int32_t last = first + std::min(kAtOnce, n - first);
        FpError error = FpError::none;
        const std::int32_t end =
            simd::computeRange(figure, n, first, last, computed, error, referred);
        for (std::int32_t i = first; i < end; ++i)
            plotSample(canvas, computed[i - first], cls, Color);
        if (end < last)
            throwFpError(error);
    }
}

}  // namespace figures
