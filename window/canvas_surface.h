#pragma once
// The form's canvas as a drawing surface for the figure code.

#include "figure/surface.h"
#include "platform/canvas.h"

class CanvasSurface final : public figures::Surface {
public:
    explicit CanvasSurface(platform::TCanvas& canvas) : canvas_(canvas) {}

    void setPixel(std::int32_t x, std::int32_t y, figures::Color color) override
    {
        canvas_.Pixels(x, y, color);
    }
    void fill(figures::Color color) override
    {
        canvas_.Brush.Color = color;
        canvas_.FillRect(canvas_.ClipRect());
    }
    std::int32_t width() const override { return canvas_.ClipRect().Right; }
    std::int32_t height() const override { return canvas_.ClipRect().Bottom; }

private:
    platform::TCanvas& canvas_;
};
