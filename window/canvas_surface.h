#pragma once
// The form's canvas as a drawing surface for the figure code, with a direct path to the client
// area's pixels. A surface of a fixed size keeps the size it was given while the window is
// resized: a drawing then draws exactly what it would have on a canvas of that size, into the
// picture the canvas keeps (a part a shrink hides included).

#include "figure/surface.h"
#include "platform/canvas.h"
#include "platform/colors.h"

#include <QRect>
#include <QSize>

#include <algorithm>
#include <optional>

class CanvasSurface final : public figures::Surface {
public:
    explicit CanvasSurface(platform::TCanvas& canvas) : canvas_(&canvas) {}

    // From now on the surface is fixed at size (within the picture the canvas keeps), or else
    // follows the client area.
    void FixSize(std::optional<QSize> size) { fixed_ = size; }

    void setPixel(std::int32_t x, std::int32_t y, figures::Color color) override
    {
        if (!fixed_) {
            canvas_->Pixels(x, y, color);
            return;
        }
        if (x < 0 || y < 0 || x >= width() || y >= height())
            return;
        QRgb& pixel = canvas_->Bits()[qsizetype(y) * canvas_->Stride() + x];
        const QRgb rgb = platform::toQRgb(color);
        if (pixel == rgb)
            return;
        pixel = rgb;
        canvas_->PixelsChanged(QRect(x, y, 1, 1));
    }
    void fill(figures::Color color) override
    {
        canvas_->Brush.Color = color;
        canvas_->FillRect(canvas_->ClipRect());
    }
    std::int32_t width() const override
    {
        return fixed_ ? std::min(fixed_->width(), canvas_->RetainedSize().width())
                      : canvas_->ClipRect().Right;
    }
    std::int32_t height() const override
    {
        return fixed_ ? std::min(fixed_->height(), canvas_->RetainedSize().height())
                      : canvas_->ClipRect().Bottom;
    }

    figures::PixelBuffer pixels() override
    {
        return {canvas_->Bits(), width(), height(), canvas_->Stride(),
                figures::PixelFormat::rgb32};
    }
    void pixelsChanged(const figures::PixelRect& rect) override
    {
        canvas_->PixelsChanged(
            QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
    }

private:
    platform::TCanvas* canvas_;
    std::optional<QSize> fixed_;
};
