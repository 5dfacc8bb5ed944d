// The engine side by side with the literal calls, in one run: each case first times the literal
// loops (or, where those would take minutes or hours, a measured part of them, extrapolated and
// labelled so), then the engine at 1, 2, 4, 8 ... threads up to the number of cores, and reports
// the ratio as the counter vs_literal and in a summary at the end, with each case's work (the
// samples the vector path referred to x87 among it) and the cost per sample at every level.

#include "figure/engine.h"
#include "figure/plot.h"
#include "figure/samples_simd.h"
#include "figure/sweeps.h"
#include "platform/errors.h"
#include "reference.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace figures;
using Clock = std::chrono::steady_clock;

// One row of the summary. The register functions fill it by position, as in {name, note, 0, {},
// {}}, so the order of the fields matters; the benchmark bodies put in the measured values later.
// literalSeconds stays 0 when no literal run was made, and readers take 0 as "no ratio".
struct Case {
    std::string name;
    std::string literalNote;  // how the literal time was obtained
    double literalSeconds = 0;
    std::map<unsigned, double> engineSeconds;  // by threads
    DrawingWork work;                          // of the last engine run
};

// Grows only while benchmarks are being registered. Their bodies keep an index into it, not a
// reference, because a later push_back may move the elements.
std::vector<Case> gCases;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The powers of two below engineThreads(), then that number itself: 12 gives 1, 2, 4, 8, 12. The
// strict comparison keeps a power of two from appearing twice, so 8 gives 1, 2, 4, 8, and 1 gives
// just 1.
std::vector<unsigned> threadCounts()
{
    const unsigned cores = engineThreads();
    std::vector<unsigned> counts;
    for (unsigned t = 1; t < cores; t *= 2)
        counts.push_back(t);
    counts.push_back(cores);
    return counts;
}

// Times body once per benchmark iteration and records the mean in seconds.
template <class Body>
double timeIterations(benchmark::State& state, Body&& body)
{
    // Only body is summed here. What a caller sets up before this function, such as its canvas, is
    // not in the recorded mean.
    Clock::duration total{};
    for (auto _ : state) {
        const auto start = Clock::now();
        body();
        total += Clock::now() - start;
    }
    return seconds(total) / double(state.iterations());
}

// Builds a fresh Drawing for each call, so its construction counts towards the engine's time. The
// work is read after the try block, and so is also returned for a run that ended in an exception.
DrawingWork drawSweep(SweepVariant variant, const Parameters& v, unsigned threads, Surface& canvas)
{
    Drawing drawing(variant, v, {threads});
    try {
        drawing.run(canvas);
    } catch (const platform::Exception&) {
        // the wrap case ends in EZeroDivide, as it should
    }
    return drawing.work();
}

// A sweep timed literally in full.
void registerSweep(const std::string& name, SweepVariant variant, Parameters v)
{
    // Taken before the push_back, so it is the position of the element about to be added. The
    // lambdas below copy it, along with variant and v, since they run after this function has
    // returned.
    const std::size_t index = gCases.size();
    gCases.push_back({name, "literal loops in full", 0, {}, {}});
    // Registered ahead of the engine's runs because benchmarks run in order of registration and
    // those runs divide by the literalSeconds stored here. If a filter leaves this one out,
    // vs_literal comes out as 0.
    benchmark::RegisterBenchmark(("literal/" + name).c_str(),
                                 [=](benchmark::State& state) {
                                     MemorySurface canvas(1280, 800);
                                     gCases[index].literalSeconds = timeIterations(state, [&] {
                                         reference::sweepLiterally(variant, v, canvas);
                                     });
                                 })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (unsigned threads : threadCounts()) {
        benchmark::RegisterBenchmark(
            ("engine/" + name).c_str(),
            [=](benchmark::State& state) {
                MemorySurface canvas(1280, 800);
                // The canvas is not cleared between iterations: each drawing goes over the one
                // before. work is overwritten every time, so the summary shows that of the last
                // run, the one with the most threads.
                const double s = timeIterations(
                    state, [&] { gCases[index].work = drawSweep(variant, v, threads, canvas); });
                // The library may call this body several times with growing iteration counts until
                // MinTime is reached. Each call overwrites the entry, so the last and longest run
                // is the one that stands.
                gCases[index].engineSeconds[threads] = s;
                state.counters["threads"] = threads;
                state.counters["vs_literal"] = gCases[index].literalSeconds / s;
            })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.3);
    }
}

// A sweep whose literal loops would take hours: the engine alone, on one thread and on all.
void registerScaling(const std::string& name, SweepVariant variant, Parameters v)
{
    const std::size_t index = gCases.size();
    // literalSeconds remains 0 for these cases, which is why the body sets no vs_literal counter
    // and printSummary gives scaling without a ratio.
    gCases.push_back({name, "literal loops not run", 0, {}, {}});
    for (unsigned threads : {1u, engineThreads()}) {
        benchmark::RegisterBenchmark(("engine/" + name).c_str(),
                                     [=](benchmark::State& state) {
                                         MemorySurface canvas(1280, 800);
                                         const double s = timeIterations(state, [&] {
                                             gCases[index].work =
                                                 drawSweep(variant, v, threads, canvas);
                                         });
                                         gCases[index].engineSeconds[threads] = s;
                                         state.counters["threads"] = threads;
                                     })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

void registerLive(const std::string& name, Parameters v)
{
    const std::size_t index = gCases.size();
    gCases.push_back({name, "literal PlotFigure loop in full", 0, {}, {}});
    // Worked out once and copied into both kinds of lambda, so the literal loop and the engine
    // draw exactly the same call.
    const PlotCall call = liveCall(v);
    benchmark::RegisterBenchmark(("literal/" + name).c_str(),
                                 [=](benchmark::State& state) {
                                     MemorySurface canvas(1280, 800);
                                     gCases[index].literalSeconds = timeIterations(
                                         state, [&] { reference::plotLiterally(call, canvas); });
                                 })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (unsigned threads : threadCounts()) {
        benchmark::RegisterBenchmark(("engine/" + name).c_str(),
                                     [=](benchmark::State& state) {
                                         MemorySurface canvas(1280, 800);
                                         const double s = timeIterations(state, [&] {
                                             // Built inside the timed lambda, as in drawSweep, so
                                             // that setting up the drawing is charged to the
                                             // engine here too.
                                             Drawing drawing({call}, {threads});
                                             drawing.run(canvas);
                                             gCases[index].work = drawing.work();
                                         });
                                         gCases[index].engineSeconds[threads] = s;
                                         state.counters["threads"] = threads;
                                         state.counters["vs_literal"] =
                                             gCases[index].literalSeconds / s;
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.3);
    }
}

// View Normal at 1, 1, 1, 1, 2^30, 0: the literal loops make 3 x 2^30 calls that draw nothing
// before V5 x k5 wraps to 0. Their time is extrapolated from the first 2^22 calls.
void registerWrap()
{
    const std::size_t index = gCases.size();
    const std::string name = "wrap_1_1_1_1_2^30_0";
    gCases.push_back(
        {name, "literal time extrapolated from 2^22 of its 3 x 2^30 calls", 0, {}, {}});
    // With V5 = 2^30 the products for k5 = 1, 2 and 3 are nonzero in 32 bits; k5 = 4 gives 2^32,
    // which wraps to 0. Hence three full rounds of 2^30 calls before the division fails.
    const Parameters v{1, 1, 1, 1, 1 << 30, 0};
    benchmark::RegisterBenchmark(
        ("literal_part/" + name).c_str(),
        [=](benchmark::State& state) {
            MemorySurface canvas(1280, 800);
            constexpr std::int32_t kMeasured = 1 << 22;
            const double s = timeIterations(state, [&] {
                // Walks the first 2^22 values of k6 with the other indices held at 1, calling the
                // literal plot directly and not through sweepLiterally, which would go through all
                // of the calls.
                for (std::int32_t k6 = 1; k6 <= kMeasured; ++k6)
                    reference::plotLiterally(
                        sweepCall(SweepVariant::normal, {1, 1, 1, 1, 1, k6}, v.density, v.gravity),
                        canvas);
            });
            // The factor is 3 x 2^30 / 2^22 = 768, so a measured 0.5 s stands for 384 s. The 3.0
            // makes the product a double; 3 * (1 << 30) would overflow an int.
            gCases[index].literalSeconds = s * (3.0 * (1 << 30) / kMeasured);
            state.counters["extrapolated_s"] = gCases[index].literalSeconds;
        })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (unsigned threads : threadCounts()) {
        benchmark::RegisterBenchmark(
            ("engine/" + name).c_str(),
            [=](benchmark::State& state) {
                MemorySurface canvas(1280, 800);
                const double s = timeIterations(state, [&] {
                    // This run ends in the exception that drawSweep catches, so the time covers
                    // everything up to and including the failure.
                    gCases[index].work = drawSweep(SweepVariant::normal, v, threads, canvas);
                });
                gCases[index].engineSeconds[threads] = s;
                state.counters["threads"] = threads;
                state.counters["vs_literal"] = gCases[index].literalSeconds / s;
            })
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime()
            ->MinTime(0.1);
    }
}

// One core: the engine's cost per sample of a live figure against the cost of the sample's four
// x87 instructions alone (fsin, fcos and fptan twice) on the same arguments. The two are timed
// alternately, each iteration once of each, and the fastest of each is kept: a shared machine's
// noise only ever adds time.
struct PerSample {
    // Seconds per sample, as are the other two. Zero means the benchmark did not run, and
    // printSummary then leaves the section out.
    double x87 = 0;
    double engine = 0;
    std::map<simd::Level, double> levels;  // the engine at each level, the one in use included
} gPerSample;

constexpr Parameters kPerSampleFigure{300000, 3, 2, 5, 1, 0};

void registerPerSample()
{
    benchmark::RegisterBenchmark(
        "engine_vs_x87/per_sample",
        [](benchmark::State& state) {
            const PlotCall c = liveCall(kPerSampleFigure);
            const Figure f = figureOf(c);
            std::int32_t n = 0;
            pointCount(f, n);
            // The arguments are prepared ahead of the timing, four in a row for each sample: sine,
            // cosine, tangent, tangent. The timed loop steps by 4 and depends on this order.
            std::vector<long double> args;
            args.reserve(4 * std::size_t(n));
            for (std::int32_t i = 0; i < n; ++i) {
                // The product and quotient are formed in long double, then rounded to double once
                // before the multiplication by kPi, which is again done in long double.
                const double s = static_cast<double>(static_cast<long double>(i) * f.degree / n);
                const long double t = kPi * static_cast<long double>(s);
                args.insert(args.end(), {t / f.phaseX, t / f.phaseY, t - f.phaseX, t - f.phaseY});
            }
            MemorySurface canvas(1280, 800);
            long double sink = 0;
            // Larger than any time to be measured, so that the first std::min takes the first
            // measurement.
            double x87 = 1e30, engine = 1e30;
            std::map<simd::Level, double> levels;
            // setLevel changes what later drawings use, so the level is remembered here and put
            // back after each round. Without that, the next iteration's engine time would be taken
            // at the last level tried.
            const simd::Level inUse = simd::level();
            for (auto _ : state) {
                auto start = Clock::now();
                for (std::size_t i = 0; i < args.size(); i += 4)
                    sink += trig::sin(args[i]) + trig::cos(args[i + 1]) + trig::tan(args[i + 2])
                            + trig::tan(args[i + 3]);
                // Makes the sum count as used; otherwise the optimiser could drop the
                // trigonometric calls being timed.
                benchmark::DoNotOptimize(sink);
                x87 = std::min(x87, seconds(Clock::now() - start));
                start = Clock::now();
                Drawing({c}, {1}).run(canvas);
                engine = std::min(engine, seconds(Clock::now() - start));
                // Steps through the levels by adding 1 to the enumerator's number, so the
                // enumerators from x87 to bestLevel() have to be consecutive.
                for (simd::Level l = simd::Level::x87; l <= simd::bestLevel();
                     l = simd::Level(int(l) + 1)) {
                    simd::setLevel(l);
                    start = Clock::now();
                    Drawing({c}, {1}).run(canvas);
                    const double t = seconds(Clock::now() - start);
                    // Already divided by n, unlike x87 and engine, which are divided after the
                    // loop. The count check matters: levels[l] on a missing key would yield 0, and
                    // the minimum would stay 0 from then on.
                    levels[l] = std::min(levels.count(l) ? levels[l] : 1e30, t / n);
                }
                simd::setLevel(inUse);
            }
            gPerSample = {x87 / n, engine / n, levels};
            state.counters["x87_ns"] = 1e9 * gPerSample.x87;
            state.counters["engine_ns"] = 1e9 * gPerSample.engine;
            // The other way up from vs_literal: engine time over x87 time, so smaller is better.
            // 20 ns against 80 ns gives 0.25.
            state.counters["vs_x87"] = gPerSample.engine / gPerSample.x87;
        })
        ->Iterations(8)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

void printSummary()
{
    std::printf("\nSummary (ratio = literal time / engine time, measured in this run):\n");
    for (const Case& c : gCases) {
        // A case whose engine runs were filtered out has nothing to report, and begin() below
        // needs at least one entry.
        if (c.engineSeconds.empty())
            continue;
        std::printf("%s: literal %.3f s (%s)\n", c.name.c_str(), c.literalSeconds,
                    c.literalNote.c_str());
        const DrawingWork& w = c.work;
        std::printf("  work: %llu samples, %llu halves, %llu pixel writes, %llu shared batches; "
                    "referred to x87: %llu samples, %llu halves\n",
                    (unsigned long long)w.samplesComputed, (unsigned long long)w.halvesComputed,
                    (unsigned long long)w.pixelWrites, (unsigned long long)w.sharedBatches,
                    (unsigned long long)w.samplesReferred, (unsigned long long)w.halvesReferred);
        // The map is ordered by threads and the counts start at 1, so begin() is the
        // single-threaded time. 8 s on one thread and 2 s on four print as scaling 4.00x.
        for (const auto& [threads, s] : c.engineSeconds) {
            if (c.literalSeconds > 0)
                std::printf("  engine %2u threads: %.6f s  ratio %.1fx  scaling %.2fx\n", threads,
                            s, c.literalSeconds / s, c.engineSeconds.begin()->second / s);
            else
                std::printf("  engine %2u threads: %.6f s  scaling %.2fx\n", threads, s,
                            c.engineSeconds.begin()->second / s);
        }
    }
    if (gPerSample.x87 > 0 && gPerSample.engine > 0) {
        // The 8 in this text is the Iterations(8) of registerPerSample; the two have to change
        // together.
        std::printf("per distinct sample, one core (fastest of 8 alternating runs): engine "
                    "%.1f ns, four x87 instructions %.1f ns: %.3fx\n",
                    1e9 * gPerSample.engine, 1e9 * gPerSample.x87,
                    gPerSample.engine / gPerSample.x87);
        std::printf("  samples computed with (level in use: %s):", simd::levelName(simd::level()));
        for (const auto& [level, t] : gPerSample.levels)
            std::printf(" %s %.1f ns (%.3fx)", simd::levelName(level), 1e9 * t, t / gPerSample.x87);
        std::printf("\n");
    }
}

}  // namespace

// Registration comes first because the run works through what is registered, in this order, and
// the summary follows the same order. Each sweep's name spells out its variant and six values by
// hand, so a changed value needs a changed name.
int main(int argc, char** argv)
{
    registerSweep("normal_400_2_2_2_16_0", SweepVariant::normal, {400, 2, 2, 2, 16, 0});
    registerSweep("normal_400_2_2_2_16_1", SweepVariant::normal, {400, 2, 2, 2, 16, 1});
    // One figure per Radius, the large ones spanning many batches.
    registerSweep("normal_2000_1_1_1_1_0", SweepVariant::normal, {2000, 1, 1, 1, 1, 0});
    registerLive("live_3000000_1_1_1_1_0", {3000000, 1, 1, 1, 1, 0});
    registerSweep("view3_1200_2_1_2_1_0", SweepVariant::view3, {1200, 2, 1, 2, 1, 0});
    registerSweep("reflection_1500_1_2_1_1_3", SweepVariant::reflection, {1500, 1, 2, 1, 1, 3});
    // Bound by its 6.5 x 10^9 pixel writes (32 shifts of every figure).
    registerScaling("normal_2000_4_4_4_32_1", SweepVariant::normal, {2000, 4, 4, 4, 32, 1});
    registerWrap();
    registerPerSample();
    // Takes the library's own flags out of argv; whatever is left over is reported as unrecognised
    // and ends the program before anything is timed.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Has to follow the run, which fills gCases and gPerSample. It reads those and the simd level,
    // nothing of the benchmark library, so it can come after Shutdown.
    printSummary();
    return 0;
}
