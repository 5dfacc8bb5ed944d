#pragma once
// Pictures the benchmarks work on: canvases a sweep draws, and six-colour noise.

#include "figure/sweeps.h"
#include "platform/colors.h"

#include <QImage>
#include <QSize>

#include <cstdint>

// A sweep drawn on a black canvas of size, as an RGB32 picture.
inline QImage sweepPicture(const figures::Parameters& values, QSize size)
{
    figures::MemorySurface surface(size.width(), size.height());
    figures::runSweep(figures::SweepVariant::normal, values, surface);
    QImage image(surface.width(), surface.height(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, platform::toQRgb(surface.pixel(x, y)));
    return image;
}

// Every pixel one of the canvas's six colours at random: the densest a canvas can be.
inline QImage noisePicture(QSize size)
{
    static constexpr QRgb kColours[] = {0xFF000000, 0xFFFF0000, 0xFF0000FF,
                                        0xFF00FF00, 0xFFFFFF00, 0xFFFFFFFF};
    QImage image(size, QImage::Format_RGB32);
    std::uint32_t state = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, kColours[(state >> 16) % 6]);
        }
    return image;
}
