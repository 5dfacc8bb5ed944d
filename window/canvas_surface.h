#pragma once
// The form's canvas as a drawing surface for the figure code, with a direct path to the client
// area's pixels.

#include "figure/surface.h"
#include "platform/canvas.h"

#include <QRect>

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

    figures::PixelBuffer pixels() override
    {
        return {canvas_.Bits(), width(), height(), canvas_.Stride(), figures::PixelFormat::rgb32};
    }
    void pixelsChanged(const figures::PixelRect& rect) override
    {
        canvas_.PixelsChanged(
            QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
    }

private:
    platform::TCanvas& canvas_;
};
