#pragma once
// The form's drawing surface: a retained picture the size of the client area. It survives covering,
// minimising and resizing (it grows with the client area and never shrinks), and the form paints
// from it. Writes collect one dirty rectangle and ask the form for a single repaint when control
// returns to the message loop, never one per pixel.

#include "platform/classes.h"

#include <QImage>
#include <QRect>

class QPainter;
class QWidget;

namespace platform {

class TBrush {
public:
    TColor Color = clWhite;
};

class TCanvas {
public:
    explicit TCanvas(QWidget* owner);

    // Writes one pixel; a pixel outside the client area is ignored.
    void Pixels(std::int32_t X, std::int32_t Y, TColor Color);
    // Reads one pixel; outside the client area the answer is kNoColor.
    TColor Pixels(std::int32_t X, std::int32_t Y) const;
    static constexpr TColor kNoColor = 0xFFFFFFFF;

    // The client area, [0, width) x [0, height).
    TRect ClipRect() const { return {0, 0, width_, height_}; }
    TBrush Brush;
    // Fills the part of rect inside the client area with Brush.Color.
    void FillRect(const TRect& rect);

    // For the form: the client area's new size, and painting a part of the picture.
    void SetClientSize(std::int32_t width, std::int32_t height);
    void Paint(QPainter& painter, const QRect& area) const;
    const QImage& Picture() const { return image_; }

private:
    void markDirty(const QRect& rect);
    void flush();

    QWidget* owner_;
    QImage image_;
    QRgb* bits_ = nullptr;
    qsizetype stride_ = 0;  // in pixels
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    QRect dirty_;
    bool flushPending_ = false;
};

}  // namespace platform
