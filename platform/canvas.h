#pragma once
// The form's drawing surface: a retained picture the size of the client area. It survives covering,
// minimising and resizing (it grows with the client area; after shrinking it keeps at most what the
// screens can show), and the form paints from it. Writes collect one dirty rectangle and ask the
// form for a single repaint when control returns to the message loop (at most one every 30 ms),
// never one per pixel.

#include "platform/classes.h"

#include <QElapsedTimer>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <functional>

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

    // Direct access to the client area's pixels (QImage::Format_RGB32, row y at Bits() + y *
    // Stride()), valid until the canvas is next resized. Whoever writes through it calls
    // PixelsChanged with the rectangle written, once per batch of writes.
    QRgb* Bits() { return bits_; }
    qsizetype Stride() const { return stride_; }
    void PixelsChanged(const QRect& rect);

    // Changes whenever something writes to the canvas or its size changes.
    std::uint64_t Version() const { return version_; }
    // Calls changed once, at the next change of Version(); replaces an earlier such call.
    void WatchNextChange(std::function<void()> changed) { watcher_ = std::move(changed); }

    // For the form: the client area's new size in the form's (logical) pixels, and painting a
    // part of it. A size whose picture cannot be allocated keeps the old picture, and the client
    // area stays within it. Each canvas pixel is painted as a block of BlockSize() x BlockSize()
    // screen pixels: the device pixel ratio rounded to a whole number, at least 1. So the canvas
    // is the client area's screen pixels divided by that block, rounded up: at a ratio of 1 or 2
    // it has the form's size, at 1.5 three quarters of it.
    void SetClientSize(std::int32_t width, std::int32_t height);
    void Paint(QPainter& painter, const QRect& area) const;
    int BlockSize() const;
    // A copy of the client area's picture.
    QImage ClientImage() const;
    // A copy of the whole picture kept, the part a shrink hides included.
    QImage RetainedImage() const { return image_.copy(); }
    // Makes picture (opaque) the whole picture kept, at its top left, black beyond it; the picture
    // kept grows to hold it. False, and nothing changed, when there is no memory for it.
    bool RestorePicture(const QImage& picture);
    // The size of the picture kept, at least the client area's.
    QSize RetainedSize() const { return image_.size(); }
    // How many times a part of the picture kept, hidden beyond the client area and the screens,
    // was let go.
    std::uint64_t Trims() const { return trims_; }

private:
    // The part of the form that shows canvas pixels, in the form's pixels.
    QRect formArea(const QRect& pixels) const;
    void changed();
    void setImage(QImage image);
    void markDirty(const QRect& rect);
    void flush();

    QWidget* owner_;
    QImage image_;
    QRgb* bits_ = nullptr;
    qsizetype stride_ = 0;  // in pixels
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    static constexpr qint64 kRepaintInterval = 30;  // ms: a repaint rate the eye sees as smooth
    QRect dirty_;
    bool flushPending_ = false;
    QElapsedTimer lastFlush_;
    std::uint64_t version_ = 0;
    std::uint64_t trims_ = 0;
    std::function<void()> watcher_;
    // The last fill, while nothing else has written since: filling it again changes nothing.
    QRect filled_;
    QRgb filledWith_ = 0;
    std::uint64_t filledAt_ = 0;
};

}  // namespace platform
