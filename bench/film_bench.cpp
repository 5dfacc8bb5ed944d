// A film of 100 frames of "View Normal" 400, 2, 2, 2, 16 against the plain drawing: the film draws
// once, pausing at each frame, so it should cost at most about twice as much, plus the encoding;
// the counters are the engine's work in both. Threads 0 is every core.

#include "figure/recipe_film.h"
#include "platform/film.h"

#include <benchmark/benchmark.h>

namespace {

using namespace figures;

const Parameters kValues{400, 2, 2, 2, 16, 0};

// The engine's work, to compare the film's drawings with the plain one.
void report(benchmark::State& state, const DrawingWork& work)
{
    state.counters["samples"] = double(work.samplesComputed);
    state.counters["halves"] = double(work.halvesComputed);
    state.counters["writes"] = double(work.pixelWrites);
}

Recipe recipe()
{
    Recipe r;
    r.addCanvas(1280, 800);
    r.addSweep(SweepVariant::normal, kValues);
    return r;
}

void PlainDrawing(benchmark::State& state)
{
    for (auto _ : state) {
        RecipeCanvas canvas(1280, 800);
        Drawing drawing(SweepVariant::normal, kValues, DrawingOptions{unsigned(state.range(0))});
        drawing.run(canvas);
        benchmark::DoNotOptimize(canvas.data());
        report(state, drawing.work());
    }
}

void Film(benchmark::State& state)
{
    const Recipe r = recipe();
    // Encoded as 1 GIF, 2 APNG, 3 WebP, or 0 not at all.
    const bool encode = state.range(0) != 0;
    const platform::FilmFormat formats[] = {platform::FilmFormat::gif, platform::FilmFormat::gif,
                                            platform::FilmFormat::apng, platform::FilmFormat::webp};
    for (auto _ : state) {
        RecipeCanvas canvas(1280, 800);
        RecipeFilm film(r, canvas, 100, true, DrawingOptions{unsigned(state.range(1))});
        auto encoder = platform::FilmEncoder::make(formats[state.range(0)], 1280, 800, 40);
        RecipeFilm::Progress step;
        while ((step = film.drawFor(std::chrono::seconds(1))) != RecipeFilm::Progress::done)
            if (step == RecipeFilm::Progress::frame && encode)
                encoder->add({canvas.data(), 1280, 800, canvas.stride(), true});
        QByteArray bytes;
        if (encode)
            encoder->finish(bytes);
        benchmark::DoNotOptimize(bytes.data());
        report(state, film.work());
    }
}

}  // namespace

BENCHMARK(PlainDrawing)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(Film)
    ->ArgNames({"encoded", "threads"})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({0, 4})
    ->Args({0, 8})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
