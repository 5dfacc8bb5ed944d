// The window's undo and redo on a 1920x1080 canvas: a step that changed the whole canvas from a
// dense sweep's picture to six-colour noise (the most an undo has to bring back), and a step that
// added one figure. Each iteration is one undo and one redo.

#include "bench_pictures.h"
#include "figure/sweeps.h"
#include "platform/colors.h"
#include "window/canvas_history.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr QSize kCanvas(1920, 1080);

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
    static const QImage from = sweepPicture({400, 2, 2, 2, 16, 1}, kCanvas);
    static const QImage to = noisePicture(kCanvas);
    undoAndRedo(state, from, to);
}
BENCHMARK(BM_WholeCanvasToNoise)->Unit(benchmark::kMillisecond);

void BM_OneMoreSweep(benchmark::State& state)
{
    static const QImage from = sweepPicture({400, 2, 2, 2, 16, 1}, kCanvas);
    static QImage to = [] {
        QImage both = from.copy();
        const QImage more = sweepPicture({300, 1, 2, 1, 16, 0}, kCanvas);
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
    static const QImage from = sweepPicture({400, 2, 2, 2, 16, 1}, kCanvas);
    static const QImage to = noisePicture(kCanvas);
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
