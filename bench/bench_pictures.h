#pragma once
// Pictures the benchmarks work on: canvases a sweep draws, six-colour noise, and full-colour
// pictures (a gradient, and smooth noise that stands for a photo).

#include "figure/sweeps.h"
#include "platform/colors.h"

#include <QImage>
#include <QSize>

#include <algorithm>
#include <cstdint>
#include <vector>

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

// Red across, green down, blue along the diagonal: thousands of colours in smooth steps.
inline QImage gradientPicture(QSize size)
{
    const int w = size.width(), h = size.height();
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y,
                           qRgb(x * 255 / std::max(w - 1, 1), y * 255 / std::max(h - 1, 1),
                                (x + y) * 255 / std::max(w + h - 2, 1)));
    return image;
}

// Like a photo: each channel the sum of four octaves of bilinear value noise, with a grain of a
// sample or two over it.
inline QImage smoothNoisePicture(QSize size)
{
    const int w = size.width(), h = size.height();
    std::uint32_t state = 7;
    auto random = [&state] {
        state = state * 1664525u + 1013904223u;
        return int(state >> 24);  // 0 to 255
    };
    std::vector<int> sum(std::size_t(w) * h * 3, 0);
    for (int cell = 128, weight = 8; cell >= 16; cell /= 2, weight /= 2) {
        const int cw = w / cell + 2, ch = h / cell + 2;
        std::vector<int> lattice(std::size_t(cw) * ch * 3);
        for (int& v : lattice)
            v = random();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int cx = x / cell, cy = y / cell, fx = x % cell, fy = y % cell;
                for (int c = 0; c < 3; ++c) {
                    auto at = [&](int i, int j) {
                        return lattice[(std::size_t(j) * cw + i) * 3 + std::size_t(c)];
                    };
                    const int top = at(cx, cy) * (cell - fx) + at(cx + 1, cy) * fx;
                    const int bottom = at(cx, cy + 1) * (cell - fx) + at(cx + 1, cy + 1) * fx;
                    sum[(std::size_t(y) * w + x) * 3 + std::size_t(c)] +=
                        weight * ((top * (cell - fy) + bottom * fy) / (cell * cell));
                }
            }
    }
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int rgb[3];
            for (int c = 0; c < 3; ++c)
                rgb[c] = std::clamp(sum[(std::size_t(y) * w + x) * 3 + std::size_t(c)] / 15
                                        + random() % 5 - 2,
                                    0, 255);
            image.setPixel(x, y, qRgb(rgb[0], rgb[1], rgb[2]));
        }
    return image;
}
