// A film of 100 frames of "View Normal" 400, 2, 2, 2, 16 against the plain drawing: the film draws
// once, in chunks of calls ending at each frame, so it should cost at most about twice as much,
// plus the encoding.

#include "figure/recipe_film.h"
#include "platform/film.h"

#include <benchmark/benchmark.h>

namespace {

using namespace figures;

const Parameters kValues{400, 2, 2, 2, 16, 0};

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
        Drawing(SweepVariant::normal, kValues).run(canvas);
        benchmark::DoNotOptimize(canvas.data());
    }
}

void Film(benchmark::State& state)
{
    const Recipe r = recipe();
    const bool encode = state.range(0) != 0;
    for (auto _ : state) {
        RecipeCanvas canvas(1280, 800);
        RecipeFilm film(r, canvas, 100, true);
        auto encoder = platform::FilmEncoder::make(platform::FilmFormat::gif, 1280, 800, 40);
        RecipeFilm::Progress step;
        while ((step = film.drawFor(std::chrono::seconds(1))) != RecipeFilm::Progress::done)
            if (step == RecipeFilm::Progress::frame && encode)
                encoder->add({canvas.data(), 1280, 800, canvas.stride(), true});
        QByteArray bytes;
        if (encode)
            encoder->finish(bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
}

}  // namespace

BENCHMARK(PlainDrawing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Film)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
