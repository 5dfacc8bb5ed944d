// The restore of the session's journal of a 1920x1080 canvas after an hour of drawing: 720 steps
// (one every five seconds) of live figures, sweeps and Clears, each with its recipe line, some
// undone and drawn over. Each iteration reads the journal's bytes into a history.

#include "figure/plot.h"
#include "figure/recipe.h"
#include "figure/surface.h"
#include "figure/sweeps.h"
#include "platform/colors.h"
#include "window/canvas_history.h"
#include "window/journal_format.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <memory>
#include <variant>

namespace {

constexpr QSize kCanvas(1920, 1080);

// Each call builds a new image, so a recorded picture stays as it was while the canvas goes on
// changing. RGB32 holds four bytes a pixel, which lets a scan line be filled as QRgb values.
QImage pictureOf(const figures::MemorySurface& surface)
{
    QImage image(surface.width(), surface.height(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = platform::toQRgb(surface.pixel(x, y));
    }
    return image;
}

// The journal as the window writes it: a snapshot of the first half, the rest appended.
QByteArray hourOfDrawing()
{
    figures::MemorySurface canvas(kCanvas.width(), kCanvas.height());
    auto recipe = std::make_shared<figures::Recipe>();
    recipe->addCanvas(kCanvas.width(), kCanvas.height());
    CanvasHistory history;
    const CanvasHistory::Texts texts{"90", "1", "1", "1", "16", "0"};
    QByteArray bytes;
    std::uint64_t written = 0;
    // Appends the steps whose serial is above written, each with the serial of the step before it,
    // or 0 for the first, then the state: the first, last and current serials. It reads the
    // history by reference, so it has to run after the record and any undo of the same pass.
    const auto journalNew = [&] {
        for (std::size_t i = 0; i < history.steps().size(); ++i) {
            const CanvasHistory::Step& step = history.steps()[i];
            if (step.serial <= written)
                continue;
            journal::appendStep(bytes, step, i ? history.steps()[i - 1].serial : 0, 1);
        }
        written = history.steps().back().serial;
        journal::appendState(bytes, history.steps().front().serial, history.steps().back().serial,
                             history.steps()[history.index()].serial);
    };
    // A Clear wins where both conditions hold, as at i = 119: the 720 passes make 18 Clears, 54
    // sweeps and 648 live figures.
    for (int i = 0; i < 720; ++i) {
        figures::Parameters v{90 + (i * 37) % 500, 1 + i % 7, 1 + i % 5, 1 + i % 3, 16, i % 4};
        if (i % 40 == 39) {
            canvas.fill(figures::kBlack);
            recipe->addClear();
        } else if (i % 12 == 11) {
            v.radius = 40 + i % 100;
            figures::runSweep(figures::SweepVariant::normal, v, canvas);
            recipe->addSweep(figures::SweepVariant::normal, v);
        } else {
            figures::PlotFigure(v.gravity, canvas, figures::kRed, figures::kCenterX,
                                figures::kCenterY, v.radius, v.phaseX, v.phaseY, v.degree,
                                v.density);
            recipe->addLive(v);
        }
        // All steps share the one growing recipe; the length stored with each tells how much of it
        // belongs to that step, so the recipe line must be added first.
        history.record(pictureOf(canvas), texts, {recipe, recipe->steps().size()});
        // Only the history steps back, at i = 25, 75 and so on to 675; canvas and recipe keep the
        // undone drawing, and the next picture is drawn on top of it.
        if (i % 50 == 25)
            history.undo();
        if (i == 360) {
            bytes = journal::header();
            journal::appendRecipe(bytes, 1, 0, recipe->steps());
            for (std::size_t s = 0; s < history.steps().size(); ++s)
                journal::appendStep(bytes, history.steps()[s],
                                    s ? history.steps()[s - 1].serial : 0, 1);
            const std::uint64_t current = history.steps()[history.index()].serial;
            // Only the snapshot stores a whole picture, that of the current step; later passes
            // append none.
            journal::appendPicture(bytes, current, history.current()->picture);
            journal::appendState(bytes, history.steps().front().serial,
                                 history.steps().back().serial, current);
            written = history.steps().back().serial;
        } else if (i > 360) {
            // Each pass has just added its line, so the last one is new, and its position is the
            // size less one.
            journal::appendRecipe(bytes, 1, recipe->steps().size() - 1,
                                  std::span(recipe->steps()).last(1));
            journalNew();
        }
    }
    return bytes;
}

void BM_RestoreHourOfDrawing(benchmark::State& state)
{
    // Static, so the drawing is done once and stays outside the timed loop.
    static const QByteArray bytes = hourOfDrawing();
    std::size_t states = 0;
    for (auto _ : state) {
        auto read = journal::readJournal(bytes, std::int64_t(1) << 26);
        // Throws std::bad_variant_access if the read gave anything but a session.
        auto& session = std::get<journal::Session>(read);
        CanvasHistory history;
        // Counted before the steps are moved from.
        states = session.steps.size();
        history.restoreSteps(std::move(session.steps), session.index, std::move(session.picture));
        benchmark::DoNotOptimize(history.current());
    }
    state.counters["journal_bytes"] = double(bytes.size());
    state.counters["states"] = double(states);
}
BENCHMARK(BM_RestoreHourOfDrawing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
