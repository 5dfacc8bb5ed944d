// The picture writer beside Qt's PNG writer at its default settings, on canvases the sweeps draw.
// Each case reports the file's size in bytes as the counter "bytes".

#include "figure/sweeps.h"
#include "platform/picture.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <benchmark/benchmark.h>

namespace {

// "View Normal" 400, 2, 2, 2, 16 at the given Gravity on a 1280x800 canvas: dense pictures.
QImage sweepPicture(int gravity)
{
    figures::MemorySurface surface(1280, 800);
    figures::runSweep(figures::SweepVariant::normal, {400, 2, 2, 2, 16, gravity}, surface);
    QImage image(surface.width(), surface.height(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, platform::toQRgb(surface.pixel(x, y)));
    return image;
}

const QImage& canvas(int gravity)
{
    static const QImage images[2] = {sweepPicture(0), sweepPicture(1)};
    return images[gravity];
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

BENCHMARK(pictureWriter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(qtDefaultPng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
