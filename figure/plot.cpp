#include "figure/plot.h"

#include "figure/engine.h"
#include "platform/errors.h"

namespace figures {
namespace {
constexpr std::int32_t kEngineSamples = 1 << 16;
}  // namespace

void throwFpError(FpError error)
{
    if (error == FpError::zeroDivide)
        throw platform::EZeroDivide();
    throw platform::EInvalidOp();
}

void PlotFigure(std::int32_t Shift, Surface& canvas, Color Color, double CenterX, double CenterY,
                double Radius, double PhaseX, double PhaseY, double Degree, double Density)
{
    const Figure figure{CenterX, CenterY, Radius, PhaseX, PhaseY, Degree, Density};
    std::int32_t n = 0;
    if (FpError e = pointCount(figure, n); e != FpError::none)
        throwFpError(e);
    // Large figures are worth the engine's threads; small ones are not worth starting them.
    if (n >= kEngineSamples && engineThreads() > 1 && CenterX == kCenterX && CenterY == kCenterY) {
        Drawing({{Shift, Color, Radius, PhaseX, PhaseY, Degree, Density}}).run(canvas);
        return;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        RawSample sample;
        if (FpError e = computeSample(figure, i, n, sample); e != FpError::none)
            throwFpError(e);
        plotSample(canvas, sample, Shift, Color);
    }
}

}  // namespace figures
