// The picture writer beside Qt's PNG writer at its default settings, on canvases the sweeps draw
// and six-colour noise (palette PNGs), and on full-colour pictures: 1920x1080 gradient and smooth
// noise, 1600x1000 gradient (RGB PNGs).
// Each case reports the file's size in bytes as the counter "bytes"; writerOverQt writes each
// picture with both in every iteration and reports this writer's time and size over Qt's.

#include "bench_pictures.h"
#include "figure/sweeps.h"
#include "platform/picture.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace {

// "View Normal" 400, 2, 2, 2, 16 at Gravity 0 and 1 on this canvas: dense pictures.
constexpr QSize kCanvas(1280, 800);

// 0 and 1: the sweep at that Gravity; 2: noise; 3: a 1920x1080 gradient; 4: 1920x1080 smooth
// noise; 5: a 1600x1000 gradient.
const QImage& canvas(int which)
{
    static const QImage images[6] = {sweepPicture({400, 2, 2, 2, 16, 0}, kCanvas),
                                     sweepPicture({400, 2, 2, 2, 16, 1}, kCanvas),
                                     noisePicture(kCanvas),
                                     gradientPicture({1920, 1080}),
                                     smoothNoisePicture({1920, 1080}),
                                     gradientPicture({1600, 1000})};
    return images[which];
}

// The PNG of image by this writer (qt false) or by Qt's.
QByteArray pngOf(const QImage& image, bool qt)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool written =
        qt ? QImageWriter(&buffer, "png").write(image)
           : platform::writePicture(image, platform::PictureFormat::png, buffer).isEmpty();
    return written ? bytes : QByteArray();
}

template <typename Write>
void measure(benchmark::State& state, Write write)
{
    const QImage& image = canvas(int(state.range(0)));
    qsizetype size = 0;
    for (auto _ : state) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!write(image, buffer))
            state.SkipWithError("the picture was not written");
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = double(size);
}

void pictureWriter(benchmark::State& state)
{
    measure(state, [](const QImage& image, QBuffer& buffer) {
        return platform::writePicture(image, platform::PictureFormat::png, buffer).isEmpty();
    });
}

void qtDefaultPng(benchmark::State& state)
{
    measure(state, [](const QImage& image, QBuffer& buffer) {
        return QImageWriter(&buffer, "png").write(image);
    });
}

// Both writers on one picture in each iteration, one after the other: the ratios of their times
// and sizes come from the same run.
void writerOverQt(benchmark::State& state)
{
    const QImage& image = canvas(int(state.range(0)));
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, theirs{};
    qsizetype ourBytes = 0, theirBytes = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const QByteArray mine = pngOf(image, false);
        const auto middle = Clock::now();
        const QByteArray qt = pngOf(image, true);
        const auto end = Clock::now();
        if (mine.isEmpty() || qt.isEmpty())
            state.SkipWithError("the picture was not written");
        ours += middle - start;
        theirs += end - middle;
        ourBytes = mine.size();
        theirBytes = qt.size();
    }
    state.counters["bytes"] = double(ourBytes);
    state.counters["qt_bytes"] = double(theirBytes);
    state.counters["size_ratio"] = double(ourBytes) / double(theirBytes);
    state.counters["time_ratio"] =
        std::chrono::duration<double>(ours).count() / std::chrono::duration<double>(theirs).count();
}

}  // namespace

BENCHMARK(pictureWriter)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(qtDefaultPng)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(writerOverQt)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
