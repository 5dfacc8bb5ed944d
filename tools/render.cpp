// figures-render: draws figures headlessly and writes the canvas as a PNG.

#include "figure/engine.h"
#include "figure/plot.h"
#include "figure/sweeps.h"
#include "platform/colors.h"
#include "platform/errors.h"
#include "tools/render_options.h"

#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <QString>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using render::Options;
using render::Step;

constexpr int kExitDrawingError = 3;
constexpr int kExitUsage = 2;

// Shows the fraction of PlotFigure calls done on a terminal, once a drawing has taken half a second.
class Progress {
public:
    explicit Progress(long double totalCalls)
        : total_(totalCalls), enabled_(isatty(STDERR_FILENO) == 1), start_(Clock::now())
    {
    }

    // done: PlotFigure calls completed so far, of all the steps.
    void show(long double done)
    {
        if (!enabled_)
            return;
        const auto now = Clock::now();
        if (now - start_ < std::chrono::milliseconds(500) || now - shown_ < std::chrono::milliseconds(100))
            return;
        shown_ = now;
        std::fprintf(stderr, "\rdrawing: %5.1f%% of %.0Lf calls", double(100 * done / total_), total_);
        std::fflush(stderr);
        printed_ = true;
    }

    ~Progress()
    {
        if (printed_)
            std::fputs("\r\033[K", stderr);
    }

private:
    using Clock = std::chrono::steady_clock;
    long double total_;
    bool enabled_;
    bool printed_ = false;
    Clock::time_point start_;
    Clock::time_point shown_{};
};

std::optional<figures::SweepVariant> sweepOf(Step step)
{
    switch (step) {
    case Step::normal: return figures::SweepVariant::normal;
    case Step::reflection: return figures::SweepVariant::reflection;
    case Step::view3: return figures::SweepVariant::view3;
    case Step::view4: return figures::SweepVariant::view4;
    case Step::live:
    case Step::clear: break;
    }
    return std::nullopt;
}

long double totalCalls(const Options& options)
{
    long double total = 0;
    for (Step step : options.steps) {
        if (step == Step::live)
            total += 1;
        else if (sweepOf(step))
            total += figures::sweepCallCount(options.values);
    }
    return total;
}

// Applies the steps in order with the engine, in slices so that the progress line moves; returns
// the error message of the step that failed, if one did.
std::optional<std::string> draw(const Options& options, figures::Surface& canvas)
{
    Progress progress(totalCalls(options));
    const figures::DrawingOptions engine{options.threads};
    long double before = 0;  // calls of the steps already drawn
    try {
        for (Step step : options.steps) {
            if (step == Step::clear) {
                canvas.fill(figures::kBlack);
                continue;
            }
            const auto variant = sweepOf(step);
            const auto drawing =
                variant ? std::make_unique<figures::Drawing>(*variant, options.values, engine)
                        : std::make_unique<figures::Drawing>(
                              std::vector{figures::liveCall(options.values)}, engine);
            while (!drawing->done()) {
                drawing->stepFor(canvas, std::chrono::milliseconds(100));
                progress.show(before + drawing->callsDone());
            }
            before += drawing->callsTotal();
        }
    } catch (const platform::Exception& e) {
        return platform::withFullStop(e.what());
    }
    return std::nullopt;
}

QImage toImage(const figures::MemorySurface& canvas)
{
    QImage image(canvas.width(), canvas.height(), QImage::Format_RGB32);
    for (std::int32_t y = 0; y < canvas.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (std::int32_t x = 0; x < canvas.width(); ++x) {
            line[x] = platform::toQRgb(canvas.pixel(x, y));
        }
    }
    return image;
}

// Writes the PNG through a temporary file that is renamed into place, so that a failed write
// leaves no file behind.
std::optional<std::string> writePng(const QImage& image, const std::string& path)
{
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString().toStdString();
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        file.cancelWriting();
        return writer.errorString().toStdString();
    }
    if (!file.commit())
        return file.errorString().toStdString();
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto parsed = render::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* usage = std::get_if<render::UsageError>(&parsed)) {
        std::fprintf(stderr, "figures-render: %s\nTry 'figures-render --help' for more.\n",
                     usage->message.c_str());
        return kExitUsage;
    }
    const Options& options = std::get<Options>(parsed);
    if (options.help) {
        std::fputs(render::kUsage, stdout);
        return 0;
    }

    figures::MemorySurface canvas(options.width, options.height);
    const auto drawingError = draw(options, canvas);
    if (drawingError)
        std::fprintf(stderr, "%s\n", drawingError->c_str());

    if (const auto fileError = writePng(toImage(canvas), options.out)) {
        std::fprintf(stderr, "figures-render: cannot write %s: %s\n", options.out.c_str(),
                     fileError->c_str());
        return kExitUsage;
    }
    return drawingError ? kExitDrawingError : 0;
}
