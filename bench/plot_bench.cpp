// Cost of PlotFigure per sample, beside the bare cost of the four x87 instructions each sample
// needs (fsin, fcos and fptan twice) on the same arguments. The ratio is the overhead of
// everything else: divisions, rounding, the shift rule and the two pixel writes.

#include "figure/engine.h"
#include "figure/plot.h"
#include "figure/surface.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace figures;

struct FigureCase {
    const char* name;
    double radius;
    double density;
};

// The start figure (35 samples) and a figure of about 10^5 samples (99997).
constexpr int kRepetitions = 7;

constexpr FigureCase kCases[] = {{"start", 90, 16}, {"100k", 15915, 1}};

std::int32_t samplesOf(const FigureCase& c)
{
    std::int32_t n = 0;
    pointCount({640, 250, c.radius, 1, 1, 1, c.density}, n);
    return n;
}

void plotFigure(benchmark::State& state, const FigureCase& c)
{
    MemorySurface canvas(1280, 800);
    const std::int32_t n = samplesOf(c);
    for (auto _ : state) {
        PlotFigure(0, canvas, kRed, 640, 250, c.radius, 1, 1, 1, c.density);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The four instructions alone, on the arguments the figure's samples give them.
void bareTrig(benchmark::State& state, const FigureCase& c)
{
    const std::int32_t n = samplesOf(c);
    Figure f{640, 250, c.radius, 1, 1, 1, c.density};
    // Hidden from the optimiser: with phases known to be equal it would merge the two tangents.
    benchmark::DoNotOptimize(f);
    std::vector<long double> t(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i)
        t[std::size_t(i)] = kPi * static_cast<long double>(static_cast<double>(i * f.degree / n));
    for (auto _ : state) {
        long double sum = 0;
        for (long double ti : t)
            sum += trig::sin(ti / f.phaseX) + trig::cos(ti / f.phaseY) + trig::tan(ti - f.phaseX)
                   + trig::tan(ti - f.phaseY);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Records each benchmark's fastest repetition, the one least disturbed by the rest of a shared
// machine, so that ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                const double ns = run.GetAdjustedRealTime();
                const auto [it, added] = nsPerRun.emplace(run.run_name.function_name, ns);
                if (!added)
                    it->second = std::min(it->second, ns);
            }
    }
    std::map<std::string, double> nsPerRun;
};

}  // namespace

int main(int argc, char** argv)
{
    // One thread: large figures would otherwise go to the engine's workers, and this measures the
    // cost of the arithmetic itself.
    setEngineThreads(1);
    for (const FigureCase& c : kCases) {
        benchmark::RegisterBenchmark((std::string("PlotFigure/") + c.name).c_str(), plotFigure, c)
            ->Repetitions(kRepetitions);
        benchmark::RegisterBenchmark((std::string("BareTrig/") + c.name).c_str(), bareTrig, c)
            ->Repetitions(kRepetitions);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-8s %8s %14s %14s %8s\n", "figure", "samples", "ns/sample", "bare ns/sample",
                "ratio");
    for (const FigureCase& c : kCases) {
        const auto plot = reporter.nsPerRun.find(std::string("PlotFigure/") + c.name);
        const auto bare = reporter.nsPerRun.find(std::string("BareTrig/") + c.name);
        if (plot == reporter.nsPerRun.end() || bare == reporter.nsPerRun.end())
            continue;
        const double n = samplesOf(c);
        std::printf("%-8s %8.0f %14.2f %14.2f %8.3f\n", c.name, n, plot->second / n,
                    bare->second / n, plot->second / bare->second);
    }
    benchmark::Shutdown();
}
