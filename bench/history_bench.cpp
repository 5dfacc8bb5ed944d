// The window's undo and redo on a 1920x1080 canvas: a step that changed the whole canvas from a
// dense sweep's picture to six-colour noise (the most an undo has to bring back), and a step that
// added one figure. Each iteration is one undo and one redo.

#include "figure/sweeps.h"
#include "platform/colors.h"
#include "window/canvas_history.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

QImage sweepPicture(figures::Parameters values)
{
    figures::MemorySurface surface(1920, 1080);
    figures::runSweep(figures::SweepVariant::normal, values, surface);
    QImage image(surface.width(), surface.height(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, platform::toQRgb(surface.pixel(x, y)));
    return image;
}

QImage noisePicture()
{
    static constexpr QRgb kColours[] = {0xFF000000, 0xFFFF0000, 0xFF0000FF,
                                        0xFF00FF00, 0xFFFFFF00, 0xFFFFFFFF};
    QImage image(1920, 1080, QImage::Format_RGB32);
    std::uint32_t state = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, kColours[(state >> 16) % 6]);
        }
    return image;
}

void undoAndRedo(benchmark::State& state, const QImage& from, const QImage& to)
{
    CanvasHistory history;
    history.record(from, {}, {});
    history.record(to, {}, {});
    for (auto _ : state) {
        benchmark::DoNotOptimize(history.undo());
        benchmark::DoNotOptimize(history.redo());
    }
    state.counters["bytes"] = double(history.bytes());
}

void BM_WholeCanvasToNoise(benchmark::State& state)
{
    static const QImage from = sweepPicture({400, 2, 2, 2, 16, 1});
    static const QImage to = noisePicture();
    undoAndRedo(state, from, to);
}
BENCHMARK(BM_WholeCanvasToNoise)->Unit(benchmark::kMillisecond);

void BM_OneMoreSweep(benchmark::State& state)
{
    static const QImage from = sweepPicture({400, 2, 2, 2, 16, 1});
    static QImage to = [] {
        QImage both = from.copy();
        const QImage more = sweepPicture({300, 1, 2, 1, 16, 0});
        for (int y = 0; y < both.height(); ++y)
            for (int x = 0; x < both.width(); ++x)
                if (more.pixel(x, y) != 0xFF000000)
                    both.setPixel(x, y, more.pixel(x, y));
        return both;
    }();
    undoAndRedo(state, from, to);
}
BENCHMARK(BM_OneMoreSweep)->Unit(benchmark::kMillisecond);

void BM_RecordAStep(benchmark::State& state)
{
    static const QImage from = sweepPicture({400, 2, 2, 2, 16, 1});
    static const QImage to = noisePicture();
    for (auto _ : state) {
        CanvasHistory history;
        history.record(from, {}, {});
        history.record(to, {}, {});
        benchmark::DoNotOptimize(history.bytes());
    }
}
BENCHMARK(BM_RecordAStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
