#include "platform/canvas.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTransform>
#include <QTimer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {
namespace {

// Pixels all screens together can show: what a window may grow back to without losing anything.
qint64 screensArea()
{
    qint64 area = 0;
    for (const QScreen* screen : QGuiApplication::screens())
        area += qint64(screen->geometry().width()) * screen->geometry().height();
    return area;
}

QSize desktopSize()
{
    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens())
        desktop |= screen->geometry();
    return desktop.size();
}

}  // namespace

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
    changed();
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
    const QRect area(left, top, right - left, bottom - top);
    // Blanking repeats on every tick while an input is empty: a canvas blanked and not written
    // since needs no scan.
    if (filledAt_ == version_ && filledWith_ == rgb && filled_.contains(area))
        return;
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
    if (changedTop < changedBottom) {
        changed();
        markDirty(QRect(left, changedTop, right - left, changedBottom - changedTop));
    }
    filled_ = area;
    filledWith_ = rgb;
    filledAt_ = version_;
}

void TCanvas::PixelsChanged(const QRect& rect)
{
    changed();
    const QRect visible = rect & QRect(0, 0, width_, height_);
    if (!visible.isEmpty())
        markDirty(visible);
}

int TCanvas::BlockSize() const { return std::max(1, qRound(owner_->devicePixelRatioF())); }

void TCanvas::SetClientSize(std::int32_t width, std::int32_t height)
{
    // The screen pixels the client area covers, in whole blocks.
    const qreal perBlock = owner_->devicePixelRatioF() / BlockSize();
    width = static_cast<std::int32_t>(std::ceil(std::max(width, 0) * perBlock - 1e-9));
    height = static_cast<std::int32_t>(std::ceil(std::max(height, 0) * perBlock - 1e-9));
    const bool fresh = image_.isNull();
    if (width > image_.width() || height > image_.height()) {
        QImage grown(std::max(width, image_.width()), std::max(height, image_.height()),
                     QImage::Format_RGB32);
        if (grown.isNull()) {
            // Out of memory (or beyond what an image can address): keep the picture there is,
            // and draw only within it.
            width = std::min(width, image_.width());
            height = std::min(height, image_.height());
        } else {
            grown.fill(toQRgb(clBlack));
            const auto rowBytes = static_cast<std::size_t>(image_.width()) * sizeof(QRgb);
            for (int y = 0; y < image_.height(); ++y)
                std::memcpy(grown.scanLine(y), image_.constScanLine(y), rowBytes);
            setImage(std::move(grown));
        }
    } else {
        // A picture beyond what the screens can show would only come back by growing the window
        // past them again; let it go.
        const qint64 budget = std::max(screensArea(), qint64(width) * height);
        if (qint64(image_.width()) * image_.height() > budget) {
            const QSize desktop = desktopSize();
            qint64 keptWidth = std::min(image_.width(), std::max(width, desktop.width()));
            qint64 keptHeight = std::min(image_.height(), std::max(height, desktop.height()));
            if (keptWidth * keptHeight > budget)
                keptHeight = std::max<qint64>(height, budget / keptWidth);
            if (keptWidth * keptHeight > budget)
                keptWidth = std::max<qint64>(width, budget / keptHeight);
            QImage kept = image_.copy(0, 0, int(keptWidth), int(keptHeight));
            if (!kept.isNull()) {
                setImage(std::move(kept));
                ++trims_;
            }
        }
    }
    const bool resized = width != width_ || height != height_;
    width_ = width;
    height_ = height;
    if (resized)
        changed();
    if (fresh && !image_.isNull()) {
        filled_ = image_.rect();
        filledWith_ = toQRgb(clBlack);
        filledAt_ = version_;
    }
}

void TCanvas::changed()
{
    ++version_;
    if (watcher_) {
        const std::function<void()> watcher = std::move(watcher_);
        watcher_ = nullptr;
        watcher();
    }
}

void TCanvas::setImage(QImage image)
{
    image_ = std::move(image);
    bits_ = reinterpret_cast<QRgb*>(image_.bits());
    stride_ = image_.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
}

void TCanvas::Paint(QPainter& painter, const QRect& area) const
{
    const qreal ratio = owner_->devicePixelRatioF();
    const int block = BlockSize();
    if (ratio == 1 && block == 1) {
        const QRect drawn = area & QRect(0, 0, width_, height_);
        // Only where no picture could be allocated.
        if (drawn != area)
            painter.fillRect(area, Qt::black);
        if (!drawn.isEmpty())
            painter.drawImage(drawn, image_, drawn);
        return;
    }
    // In screen pixels, so that every canvas pixel is a whole block of them: a scale by the
    // whole number block samples each screen pixel's centre from exactly one canvas pixel.
    const QRect screen =
        QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toAlignedRect();
    const QRect blocks(
        QPoint(screen.left() / block, screen.top() / block),
        QPoint((screen.right() + block) / block - 1, (screen.bottom() + block) / block - 1));
    const QRect drawn = blocks & QRect(0, 0, width_, height_);
    painter.save();
    painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    if (drawn != blocks)
        painter.fillRect(screen, Qt::black);
    if (!drawn.isEmpty())
        painter.drawImage(QRect(drawn.topLeft() * block, drawn.size() * block), image_, drawn);
    painter.restore();
}

QRect TCanvas::formArea(const QRect& pixels) const
{
    const qreal ratio = owner_->devicePixelRatioF();
    const int block = BlockSize();
    if (ratio == 1 && block == 1)
        return pixels;
    return QRectF(QPointF(pixels.topLeft()) * (block / ratio),
                  QSizeF(pixels.size()) * (block / ratio))
        .toAlignedRect();
}

QImage TCanvas::ClientImage() const { return image_.copy(0, 0, width_, height_); }

bool TCanvas::RestorePicture(const QImage& picture)
{
    const QImage opaque = picture.convertToFormat(QImage::Format_RGB32);
    QImage kept(std::max(image_.width(), opaque.width()), std::max(image_.height(), opaque.height()),
                QImage::Format_RGB32);
    if (opaque.isNull() || kept.isNull())
        return false;
    kept.fill(toQRgb(clBlack));
    for (int y = 0; y < opaque.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(opaque.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(kept.scanLine(y));
        for (int x = 0; x < opaque.width(); ++x)
            to[x] = from[x] | 0xFF000000u;
    }
    setImage(std::move(kept));
    changed();
    markDirty(QRect(0, 0, width_, height_));
    return true;
}

void TCanvas::markDirty(const QRect& rect)
{
    dirty_ |= rect;
    if (flushPending_)
        return;
    flushPending_ = true;
    // A long drawing writes between every two passes of the event loop; at most one repaint per
    // kRepaintInterval keeps the repaints from taking a good part of the drawing's time.
    const qint64 since = lastFlush_.isValid() ? lastFlush_.elapsed() : kRepaintInterval;
    const int wait = static_cast<int>(std::max<qint64>(0, kRepaintInterval - since));
    QTimer::singleShot(wait, owner_, [this] { flush(); });
}

void TCanvas::flush()
{
    flushPending_ = false;
    lastFlush_.start();
    owner_->update(formArea(dirty_));
    dirty_ = QRect();
}

}  // namespace platform
