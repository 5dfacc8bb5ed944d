// The picture writer beside Qt's PNG writer at its default settings, on canvases the sweeps draw
// and on six-colour noise.
// Each case reports the file's size in bytes as the counter "bytes".

#include "bench_pictures.h"
#include "figure/sweeps.h"
#include "platform/picture.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// "View Normal" 400, 2, 2, 2, 16 at Gravity 0 and 1 on this canvas: dense pictures.
constexpr QSize kCanvas(1280, 800);

// 0 and 1: the sweep at that Gravity; 2: noise.
const QImage& canvas(int which)
{
    static const QImage images[3] = {sweepPicture({400, 2, 2, 2, 16, 0}, kCanvas),
                                     sweepPicture({400, 2, 2, 2, 16, 1}, kCanvas),
                                     noisePicture(kCanvas)};
    return images[which];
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

}  // namespace

BENCHMARK(pictureWriter)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(qtDefaultPng)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
