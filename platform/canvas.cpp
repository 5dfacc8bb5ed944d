#include "platform/canvas.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace platform {

TCanvas::TCanvas(QWidget* owner) : owner_(owner) {}

void TCanvas::Pixels(std::int32_t X, std::int32_t Y, TColor Color)
{
    if (X < 0 || Y < 0 || X >= width_ || Y >= height_)
        return;
    QRgb& pixel = bits_[static_cast<qsizetype>(Y) * stride_ + X];
    const QRgb rgb = toQRgb(Color);
    // The live view writes the same pixels on every tick; only a change needs a repaint.
    if (pixel == rgb)
        return;
    pixel = rgb;
    markDirty(QRect(X, Y, 1, 1));
}

TColor TCanvas::Pixels(std::int32_t X, std::int32_t Y) const
{
    if (X < 0 || Y < 0 || X >= width_ || Y >= height_)
        return kNoColor;
    return fromQRgb(bits_[static_cast<qsizetype>(Y) * stride_ + X]);
}

void TCanvas::FillRect(const TRect& rect)
{
    const std::int32_t left = std::max(rect.Left, 0);
    const std::int32_t top = std::max(rect.Top, 0);
    const std::int32_t right = std::min(rect.Right, width_);
    const std::int32_t bottom = std::min(rect.Bottom, height_);
    if (left >= right || top >= bottom)
        return;
    const QRgb rgb = toQRgb(Brush.Color);
    // Blanking repeats on every tick while an input is empty; repaint only rows that changed.
    std::int32_t changedTop = bottom;
    std::int32_t changedBottom = top;
    for (std::int32_t y = top; y < bottom; ++y) {
        QRgb* row = bits_ + static_cast<qsizetype>(y) * stride_;
        bool changed = false;
        for (std::int32_t x = left; x < right; ++x) {
            changed |= row[x] != rgb;
            row[x] = rgb;
        }
        if (changed) {
            changedTop = std::min(changedTop, y);
            changedBottom = y + 1;
        }
    }
    if (changedTop < changedBottom)
        markDirty(QRect(left, changedTop, right - left, changedBottom - changedTop));
}

void TCanvas::SetClientSize(std::int32_t width, std::int32_t height)
{
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    if (width_ <= image_.width() && height_ <= image_.height())
        return;
    QImage grown(std::max(width_, image_.width()), std::max(height_, image_.height()),
                 QImage::Format_RGB32);
    grown.fill(toQRgb(clBlack));
    if (!image_.isNull()) {
        QPainter painter(&grown);
        painter.drawImage(0, 0, image_);
    }
    image_ = std::move(grown);
    bits_ = reinterpret_cast<QRgb*>(image_.bits());
    stride_ = image_.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
}

void TCanvas::Paint(QPainter& painter, const QRect& area) const
{
    painter.drawImage(area, image_, area);
}

void TCanvas::markDirty(const QRect& rect)
{
    dirty_ |= rect;
    if (flushPending_)
        return;
    flushPending_ = true;
    QMetaObject::invokeMethod(owner_, [this] { flush(); }, Qt::QueuedConnection);
}

void TCanvas::flush()
{
    flushPending_ = false;
    owner_->update(dirty_);
    dirty_ = QRect();
}

}  // namespace platform
