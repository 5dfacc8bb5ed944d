#pragma once
// PlotFigure, and the writing of one sample as it does it.

#include "figure/sample.h"
#include "figure/surface.h"

#include <cstdint>

namespace figures {

// Writes a sample's coloured pixel and its white pixel at a shift of class cls.
inline void plotSample(Surface& canvas, const RawSample& sample, std::uint8_t cls, Color color)
{
    writeSample(canvas, sample, cls, color, kWhite);
}

// Draws one figure: the coloured sine/cosine points and the white tangent/cotangent points.
// Throws EInvalidOp or EZeroDivide; the pixels of the samples before the error stay drawn.
void PlotFigure(std::int32_t Shift, Surface& canvas, Color Color, double CenterX, double CenterY,
                double Radius, double PhaseX, double PhaseY, double Degree, double Density);

}  // namespace figures
