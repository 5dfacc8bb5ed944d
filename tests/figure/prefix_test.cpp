// Drawings cut short at a stop against the literal calls cut at the same place, and the stop a
// stepped drawing reports the canvas to show.

#include "figure/engine.h"

#include "figure/engine/write.h"

#include "platform/errors.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace figures {
namespace {

using V = SweepVariant;

struct SweepCase {
    const char* name;
    V variant;
    Parameters values;
};

// Sweeps whose figures go through every path of the engine: put together from halves (Gravity
// 0), written at several shifts (Gravity 1 and 3), and a k6 loop of 300 calls, longer than the
// 256 whose classes repeat.
const SweepCase kSweeps[] = {
    {"normal halves", V::normal, {24, 2, 2, 2, 3, 0}},
    {"reflection shifts", V::reflection, {20, 2, 1, 3, 3, 1}},
    {"view3", V::view3, {18, 1, 2, 2, 4, 3}},
    {"view4 long k6", V::view4, {40, 1, 1, 1, 300, 5}},
};

std::vector<PlotCall> sweepCalls(const SweepCase& c)
{
    std::vector<PlotCall> calls;
    reference::forEachCall(c.variant, c.values, [&](const PlotCall& call) {
        calls.push_back(call);
        return true;
    });
    return calls;
}

std::int32_t pointsOf(const PlotCall& c)
{
    std::int32_t n = 0;
    const Figure f = figureOf(c);
    return pointCount(f, n) == FpError::none ? n : 0;
}

// Random stops within calls, a share of a call where the call has samples to share.
std::vector<DrawingStop> stopsWithin(const std::vector<PlotCall>& calls, std::mt19937& random,
                                     int count)
{
    std::vector<DrawingStop> stops{{0, 0}, {calls.size(), 0}};
    while (static_cast<int>(stops.size()) < count) {
        const auto call = std::uniform_int_distribution<std::size_t>(0, calls.size() - 1)(random);
        const std::int32_t n = pointsOf(calls[call]);
        const std::int32_t samples =
            n > 1 && random() % 2 ? std::uniform_int_distribution<std::int32_t>(1, n - 1)(random)
                                  : 0;
        stops.push_back({call, samples});
    }
    return stops;
}

TEST(DrawingStop, SweepsCutShortLeaveTheLiteralPrefix)
{
    std::mt19937 random(16);
    for (const SweepCase& c : kSweeps) {
        const std::vector<PlotCall> calls = sweepCalls(c);
        for (const DrawingStop& stop : stopsWithin(calls, random, 24)) {
            SCOPED_TRACE(testing::Message() << c.name << ": " << stop.calls << " calls, "
                                            << stop.samples << " samples");
            ASSERT_TRUE(stopFits(c.variant, c.values, stop));
            MemorySurface expected(1280, 800), actual(1280, 800);
            const reference::Outcome literal = reference::sweepPrefixLiterally(
                c.variant, c.values, stop.calls, stop.samples, expected);
            ASSERT_EQ(literal.error, FpError::none);
            Drawing drawing(c.variant, c.values, DrawingOptions{3, stop});
            drawing.run(actual);
            EXPECT_EQ(drawing.callsDone(), static_cast<long double>(stop.calls));
            EXPECT_EQ(drawing.shown(), stop);
            EXPECT_TRUE(actual == expected);
        }
    }
}

// Large figures at several shifts (computed again for each, written pass by pass), one that fails
// part way, and small ones between.
std::vector<PlotCall> largeCalls()
{
    std::vector<PlotCall> calls;
    for (std::int32_t shift : {5, 0, 5, 1})
        calls.push_back({shift, kLime, 1e5, 1, 1, 1, 1});
    calls.push_back({0, kRed, 90, 1, 1, 1, 16});
    calls.push_back({2, kRed, 90, 1, 1, 1, 16});
    calls.push_back({0, kBlue, 20000, 3, 2, 5, 1});
    // Streamed at shifts 1, 3, 2: after its second pass the canvas holds the figure at shifts 1
    // and 3, which no prefix of the calls leaves.
    for (std::int32_t shift : {1, 2, 1, 3, 2})
        calls.push_back({shift, kYellow, 1e5, 2, 1, 3, 1});
    return calls;
}

TEST(DrawingStop, CallsCutShortInsideLargeFiguresLeaveTheLiteralPrefix)
{
    const std::vector<PlotCall> calls = largeCalls();
    const DrawingStop stops[] = {{0, 1},      {0, 5000}, {1, 300000},      {2, 0}, {3, 628318},
                                 {4, 0},      {5, 17},   {6, 125663},      {7, 0}, {7, 1000},
                                 {9, 200000}, {12, 0},   {calls.size(), 0}};
    for (const DrawingStop& stop : stops) {
        SCOPED_TRACE(testing::Message() << stop.calls << " calls, " << stop.samples << " samples");
        ASSERT_TRUE(stopFits(calls, stop));
        MemorySurface expected(1280, 800), actual(1280, 800);
        std::vector<PlotCall> literal(calls.begin(), calls.begin() + std::ptrdiff_t(stop.calls));
        ASSERT_EQ(reference::callsLiterally(literal, expected).error, FpError::none);
        if (stop.samples > 0)
            reference::plotLiterally(calls[stop.calls], expected, stop.samples);
        Drawing drawing(calls, DrawingOptions{3, stop});
        drawing.run(actual);
        EXPECT_TRUE(actual == expected);
    }
}

// Cuts in increasing order, each an end of one range and the start of the next: the ends, the
// first and last calls of runs and k1s, and random calls inside runs.
std::vector<std::uint64_t> cutsWithin(std::uint64_t calls, std::uint64_t run, std::uint64_t k1,
                                      std::mt19937& random)
{
    std::vector<std::uint64_t> cuts{0, 1, run - 1, run, run + 1, k1 - 1, k1, k1 + run / 2, calls};
    for (int i = 0; i < 10; ++i)
        cuts.push_back(std::uniform_int_distribution<std::uint64_t>(0, calls)(random));
    std::erase_if(cuts, [&](std::uint64_t c) { return c > calls; });
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

// The same for a sweep of that many calls: its k6 runs are Density calls, its k1s a Radius's
// share of them.
std::vector<std::uint64_t> cutsWithin(const SweepCase& c, std::uint64_t calls, std::mt19937& random)
{
    const auto run = static_cast<std::uint64_t>(c.values.density);
    return cutsWithin(calls, run, calls / static_cast<std::uint64_t>(c.values.radius), random);
}

// A drawing from a call on, up to a stop, continues the literal calls on the canvas they left:
// drawn range after range, the canvas after each is the literal prefix. Cuts fall inside k6 runs
// (the run's passes reduced from its calls left), inside a k1 whose halves are shared, and
// between k1s.
TEST(DrawingStop, SweepsDrawnFromACallOnContinueTheLiteralCalls)
{
    std::mt19937 random(28);
    for (const SweepCase& c : kSweeps) {
        const std::vector<PlotCall> calls = sweepCalls(c);
        const std::vector<std::uint64_t> cuts = cutsWithin(c, calls.size(), random);
        MemorySurface expected(1280, 800), actual(1280, 800);
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            SCOPED_TRACE(testing::Message()
                         << c.name << ": calls " << cuts[i] << " to " << cuts[i + 1]);
            const std::vector<PlotCall> literal(calls.begin() + std::ptrdiff_t(cuts[i]),
                                                calls.begin() + std::ptrdiff_t(cuts[i + 1]));
            ASSERT_EQ(reference::callsLiterally(literal, expected).error, FpError::none);
            const DrawingStop stop{cuts[i + 1], 0};
            Drawing drawing(c.variant, c.values, DrawingOptions{3, stop, cuts[i]});
            drawing.run(actual);
            EXPECT_EQ(drawing.callsDone(), static_cast<long double>(cuts[i + 1]));
            ASSERT_TRUE(actual == expected);
        }
        // From a call on to the end, no stop given: the whole sweep's canvas.
        MemorySurface rest(1280, 800);
        const std::uint64_t from = cuts[cuts.size() / 2];
        reference::sweepPrefixLiterally(c.variant, c.values, from, 0, rest);
        Drawing(c.variant, c.values, DrawingOptions{3, std::nullopt, from}).run(rest);
        EXPECT_TRUE(rest == expected) << c.name << ": from " << from;
    }
}

// Steps drawing to its end, step(canvas) at a time: at each of its pauses the canvas is the
// literal calls up to it and the progress says so, and at the end the canvas is all the calls'.
template <class Step>
void expectLiteralPrefixAtPauses(Drawing& drawing, const std::vector<PlotCall>& calls,
                                 const std::vector<std::uint64_t>& pauses, Step step)
{
    MemorySurface expected(1280, 800), actual(1280, 800);
    std::size_t seen = 0;
    std::uint64_t drawnTo = 0;
    while (!drawing.done()) {
        step(actual);
        if (drawing.pausesReached() == seen)
            continue;
        ASSERT_EQ(drawing.pausesReached(), seen + 1);
        const std::uint64_t at = pauses[seen++];
        SCOPED_TRACE(testing::Message() << "pause at " << at);
        ASSERT_EQ(reference::callsLiterally(
                      {calls.begin() + std::ptrdiff_t(drawnTo), calls.begin() + std::ptrdiff_t(at)},
                      expected)
                      .error,
                  FpError::none);
        drawnTo = at;
        EXPECT_EQ(drawing.callsDone(), static_cast<long double>(at));
        EXPECT_EQ(drawing.fractionDone(),
                  static_cast<double>(static_cast<long double>(at) / calls.size()));
        EXPECT_EQ(drawing.shown(), (DrawingStop{at, 0, 0}));
        ASSERT_TRUE(actual == expected);
    }
    EXPECT_EQ(seen, pauses.size());
    ASSERT_EQ(
        reference::callsLiterally({calls.begin() + std::ptrdiff_t(drawnTo), calls.end()}, expected)
            .error,
        FpError::none);
    EXPECT_TRUE(actual == expected) << "the end";
}

// A sweep that pauses at the same cuts shows the literal prefix at each pause, however its steps
// are sliced, and does the work the drawings of its ranges would do: the same samples, halves and
// pixel writes.
TEST(DrawingStop, SweepsThatPauseShowTheLiteralPrefixAtEachPause)
{
    std::mt19937 random(29);
    for (const SweepCase& c : kSweeps) {
        const std::vector<PlotCall> calls = sweepCalls(c);
        std::vector<std::uint64_t> cuts = cutsWithin(c, calls.size(), random);
        // Two pauses at one call: the second shows what the first did.
        cuts.insert(cuts.begin() + 2, cuts[2]);
        DrawingOptions options{3};
        options.pauses = cuts;
        Drawing drawing(c.variant, c.values, options);
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(
            expectLiteralPrefixAtPauses(drawing, calls, cuts, [&](Surface& canvas) {
                drawing.step(canvas,
                             std::uniform_int_distribution<std::uint64_t>(1, 20000)(random));
            }));

        DrawingWork ranges;
        MemorySurface unused(1280, 800);
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            Drawing range(c.variant, c.values,
                          DrawingOptions{3, DrawingStop{cuts[i + 1], 0}, cuts[i]});
            range.run(unused);
            ranges += range.work();
        }
        const DrawingWork work = drawing.work();
        EXPECT_EQ(work.samplesComputed, ranges.samplesComputed) << c.name;
        EXPECT_EQ(work.halvesComputed, ranges.halvesComputed) << c.name;
        EXPECT_EQ(work.pixelWrites, ranges.pixelWrites) << c.name;
    }
}

// Timed steps of a sweep whose writes are shared between threads, as a film draws it: a step may
// leave the helpers writing a batch, which the next step merges before its pause. At each pause
// the canvas is the literal prefix and the progress says so; a cancel between pauses keeps what
// shown() said.
TEST(DrawingStop, TimedStepsWithSharedWritesPauseAtTheLiteralPrefix)
{
    engine::shareWritesAfterForTesting(1);
    // Each figure written at 4 shifts; the ranges between some pauses fill several batches.
    const SweepCase c{"view4 shifts", V::view4, {1000, 1, 1, 1, 4, 1}};
    const std::vector<PlotCall> calls = sweepCalls(c);
    std::mt19937 random(30);
    const std::vector<std::uint64_t> cuts = cutsWithin(calls.size(), 4, 16, random);
    DrawingOptions options{8};
    options.pauses = cuts;
    Drawing drawing(c.variant, c.values, options);
    ASSERT_NO_FATAL_FAILURE(expectLiteralPrefixAtPauses(drawing, calls, cuts, [&](Surface& canvas) {
        drawing.stepFor(canvas, std::chrono::microseconds(300));
    }));
    EXPECT_GT(drawing.work().sharedBatches, 0u);

    for (const std::size_t pauses : {std::size_t{1}, cuts.size() / 2}) {
        MemorySurface canvas(1280, 800);
        auto cancelled = std::make_unique<Drawing>(c.variant, c.values, options);
        while (cancelled->pausesReached() < pauses)
            cancelled->stepFor(canvas, std::chrono::microseconds(300));
        for (int i = 0; i < 3 && !cancelled->done(); ++i)
            cancelled->stepFor(canvas, std::chrono::microseconds(300));
        const DrawingStop shown = cancelled->shown();
        cancelled->cancel();
        cancelled.reset();
        MemorySurface again(1280, 800);
        Drawing(c.variant, c.values, DrawingOptions{8, shown}).run(again);
        EXPECT_TRUE(again == canvas)
            << "cancelled after pause " << pauses << ": " << shown.calls << " calls";
    }
    engine::shareWritesAfterForTesting(0);
}

// An error ends a pausing sweep where it ends the literal calls: the pauses before the failing
// call are reached, one at it too (the calls before it drawn), none after it.
TEST(DrawingStop, SweepsThatPauseFailAtTheirError)
{
    // V5 x k5 wraps to 0 at k5 = 4: call 3 x 2^30 divides by zero, the calls before draw nothing.
    const Parameters values{1, 1, 1, 1, 1 << 30, 0};
    const std::uint64_t error = std::uint64_t{3} << 30;
    struct Case {
        std::vector<std::uint64_t> pauses;
        std::size_t reached;
    } cases[] = {
        {{0, error / 3, error, error + 1}, 3},
        {{error}, 1},
        {{error + 1}, 0},
        {{error - 1, error + 1}, 1},
        {{error, error, error}, 3},
    };
    for (const Case& c : cases) {
        for (const unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(testing::Message() << c.pauses.size() << " pauses, the first at "
                                            << c.pauses[0] << ", " << threads << " threads");
            DrawingOptions options{threads};
            options.pauses = c.pauses;
            Drawing drawing(V::normal, values, options);
            MemorySurface canvas(1280, 800);
            EXPECT_THROW(while (!drawing.done()) drawing.step(canvas, 100000),
                         platform::EZeroDivide);
            EXPECT_EQ(drawing.pausesReached(), c.reached);
            EXPECT_EQ(drawing.error(), FpError::zeroDivide);
            EXPECT_EQ(drawing.callsDone(), static_cast<long double>(error));
            EXPECT_TRUE(canvas == MemorySurface(1280, 800));
        }
    }
}

// Pauses up to a stop inside a call, the last at the stop's calls: the drawing ends as the same
// stop drawn without pauses. Pauses out of order or beyond the end are refused, and only a sweep
// pauses.
TEST(DrawingStop, SweepsCutShortPauseOnTheWayToTheirStop)
{
    // Figures of more than a slot's samples, streamed: a drawing stepped part way shows one
    // part written, as a window stopped there records it.
    const SweepCase c{"view4 large", V::view4, {1000, 1, 1, 1, 1, 5}};
    std::optional<DrawingStop> stop;
    {
        Drawing drawing(c.variant, c.values, DrawingOptions{3});
        MemorySurface canvas(1280, 800);
        while (!drawing.done() && !stop) {
            drawing.step(canvas, 20000);
            if (drawing.shown().samples > 0)
                stop = drawing.shown();
        }
    }
    ASSERT_TRUE(stop.has_value());
    MemorySurface expected(1280, 800);
    Drawing(c.variant, c.values, DrawingOptions{3, stop}).run(expected);
    for (const std::vector<std::uint64_t>& pauses :
         {std::vector<std::uint64_t>{stop->calls}, {1, stop->calls / 2, stop->calls}}) {
        DrawingOptions options{3, stop};
        options.pauses = pauses;
        Drawing drawing(c.variant, c.values, options);
        MemorySurface actual(1280, 800);
        drawing.run(actual);
        EXPECT_EQ(drawing.pausesReached(), pauses.size());
        EXPECT_TRUE(actual == expected) << pauses.size() << " pauses";
        EXPECT_EQ(drawing.shown(), *stop);
    }

    const auto all = static_cast<std::uint64_t>(sweepCallCount(c.values));
    for (const std::vector<std::uint64_t>& pauses :
         {std::vector<std::uint64_t>{5, 4}, {all + 1}, {stop->calls + 1}}) {
        DrawingOptions options{0, pauses.back() == stop->calls + 1 ? stop : std::nullopt};
        options.pauses = pauses;
        EXPECT_THROW(Drawing(c.variant, c.values, options), std::invalid_argument);
    }
    DrawingOptions options{0, std::nullopt, 10};
    options.pauses = {9};
    EXPECT_THROW(Drawing(c.variant, c.values, options), std::invalid_argument);
    options = DrawingOptions{};
    options.pauses = {1};
    EXPECT_THROW(Drawing(sweepCalls(c), options), std::invalid_argument);
}

// From calls inside runs of large figures up to a share of a later call or of a run's passes;
// from a failing call, which fails at once; from beyond the stop or the calls, no drawing.
TEST(DrawingStop, CallsDrawnFromACallOnContinueTheLiteralCalls)
{
    const std::vector<PlotCall> calls = largeCalls();
    struct Case {
        std::uint64_t from;
        DrawingStop stop;
    } cases[] = {{1, {3, 628318}}, {2, {7, 1000}}, {5, {7, 0, 2}}, {9, {11, 5}},
                 {10, {12, 0}},    {5, {5, 17}},   {12, {12, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " to " << c.stop.calls << ", "
                                        << c.stop.samples << " samples");
        MemorySurface expected(1280, 800), actual(1280, 800);
        reference::callsLiterally({calls.begin(), calls.begin() + std::ptrdiff_t(c.from)}, actual);
        Drawing(calls, DrawingOptions{3, c.stop, c.from}).run(actual);
        if (c.stop.passes == 0) {
            reference::callsLiterally({calls.begin(), calls.begin() + std::ptrdiff_t(c.stop.calls)},
                                      expected);
            if (c.stop.samples > 0)
                reference::plotLiterally(calls[c.stop.calls], expected, c.stop.samples);
        } else {
            // The same stop drawn from the first call.
            Drawing(calls, DrawingOptions{3, c.stop}).run(expected);
        }
        EXPECT_TRUE(actual == expected);
    }

    const std::vector<PlotCall> failing{{0, kRed, 90, 1, 1, 1, 16},
                                        {1, kRed, 90, 1, 1, 1, 0},
                                        {0, kRed, 90, 1, 1, 1, 0},
                                        {0, kRed, 40, 1, 1, 1, 16}};
    Drawing fails(failing, DrawingOptions{0, std::nullopt, 2});
    MemorySurface canvas(1280, 800), blank(1280, 800);
    EXPECT_THROW(fails.run(canvas), platform::EZeroDivide);
    EXPECT_EQ(fails.callsDone(), 2);
    EXPECT_TRUE(canvas == blank);

    EXPECT_THROW(Drawing(calls, DrawingOptions{0, DrawingStop{3, 0}, 4}), std::invalid_argument);
    EXPECT_THROW(Drawing(calls, DrawingOptions{0, std::nullopt, calls.size() + 1}),
                 std::invalid_argument);
    EXPECT_THROW(Drawing(V::normal, Parameters{}, DrawingOptions{0, std::nullopt, 23041}),
                 std::invalid_argument);
}

// Inside a run written at several shifts: its first passes in full, then samples of the next, as
// the engine streams it: the first call's shift, then the last call of each shift in order.
TEST(DrawingStop, RunsCutShortBetweenTheirPassesLeaveThosePasses)
{
    const std::vector<PlotCall> calls = largeCalls();
    struct Case {
        DrawingStop stop;
        std::vector<std::int32_t> shifts;  // of the run starting at stop.calls, in full
        std::int32_t next;                 // the shift samples are written at
    } cases[] = {
        {{0, 0, 2}, {5, 0}, 0},      {{0, 400000, 1}, {5}, 0}, {{0, 17, 3}, {5, 0, 5}, 1},
        {{7, 0, 1}, {1}, 0},         {{7, 300000, 1}, {1}, 3}, {{7, 0, 2}, {1, 3}, 0},
        {{7, 628000, 2}, {1, 3}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stop.calls << " calls, " << int(c.stop.passes)
                                        << " passes, " << c.stop.samples << " samples");
        ASSERT_TRUE(stopFits(calls, c.stop));
        MemorySurface expected(1280, 800), actual(1280, 800);
        std::vector<PlotCall> literal(calls.begin(), calls.begin() + std::ptrdiff_t(c.stop.calls));
        PlotCall run = calls[c.stop.calls];
        for (std::int32_t shift : c.shifts) {
            run.shift = shift;
            literal.push_back(run);
        }
        ASSERT_EQ(reference::callsLiterally(literal, expected).error, FpError::none);
        run.shift = c.next;
        reference::plotLiterally(run, expected, c.stop.samples);
        Drawing drawing(calls, DrawingOptions{3, c.stop});
        drawing.run(actual);
        EXPECT_TRUE(actual == expected);
    }
    // Passes only from a run's first call, and fewer than the run has.
    EXPECT_FALSE(stopFits(calls, {8, 0, 1}));
    EXPECT_FALSE(stopFits(calls, {7, 0, 3}));
    EXPECT_FALSE(stopFits(calls, {0, 0, 4}));
    EXPECT_TRUE(stopFits(calls, {0, 0, 3}));
}

TEST(DrawingStop, ErrorsBeforeTheStopEndTheDrawingAsTheyWould)
{
    // Density 0 fails the first call; the stop behind it is never reached.
    const std::vector<PlotCall> calls{
        {0, kRed, 90, 1, 1, 1, 16}, {0, kRed, 90, 1, 1, 1, 0}, {0, kRed, 40, 1, 1, 1, 16}};
    Drawing drawing(calls, DrawingOptions{0, DrawingStop{2, 10}});
    MemorySurface actual(1280, 800), expected(1280, 800);
    EXPECT_THROW(drawing.run(actual), platform::EZeroDivide);
    EXPECT_EQ(drawing.error(), FpError::zeroDivide);
    reference::callsLiterally(calls, expected);
    EXPECT_TRUE(actual == expected);
}

TEST(DrawingStop, StopsBeyondTheDrawingDoNotFit)
{
    const Parameters start;  // 23040 calls; k1 = 1 draws nothing
    struct Case {
        const char* name;
        DrawingStop stop;
        bool fits;
    } cases[] = {
        {"every call", {23040, 0}, true},
        {"past the last call", {23041, 0}, false},
        {"a share of a call past the last", {23040, 1}, false},
        {"a share of a call that draws nothing", {5, 1}, false},
        {"the last sample of k1 = 90, k5 = 1", {89 * 256, 34}, true},
        {"all samples of that call", {89 * 256, 35}, false},
        {"more calls than a sweep ever makes", {UINT64_MAX, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stopFits(V::normal, start, c.stop), c.fits) << c.name;
        if (!c.fits) {
            EXPECT_THROW(Drawing(V::normal, start, DrawingOptions{0, c.stop}),
                         std::invalid_argument)
                << c.name;
        }
    }
    EXPECT_FALSE(stopFits(V::normal, {0, 1, 1, 1, 16, 0}, {1, 0}));
    EXPECT_TRUE(stopFits(V::normal, {0, 1, 1, 1, 16, 0}, {0, 0}));
    const std::vector<PlotCall> live{liveCall(start)};
    EXPECT_TRUE(stopFits(live, {0, 34}));
    EXPECT_FALSE(stopFits(live, {0, 35}));
    EXPECT_FALSE(stopFits(live, {0, -1}));
    EXPECT_FALSE(stopFits(live, {2, 0}));
}

// Stepped in small budgets, a drawing's canvas is after each step what shown() says, which a
// drawing cut short there draws again: between the passes of a run too.
TEST(DrawingStop, TheStopShownIsWhatTheCanvasHolds)
{
    const std::vector<PlotCall> calls = largeCalls();
    MemorySurface canvas(1280, 800);
    Drawing drawing(calls, DrawingOptions{3});
    int checked = 0, betweenPasses = 0;
    for (int step = 0; !drawing.done(); ++step) {
        drawing.step(canvas, 200000);
        const DrawingStop shown = drawing.shown();
        MemorySurface again(1280, 800);
        Drawing prefix(calls, DrawingOptions{3, shown});
        prefix.run(again);
        ++checked;
        betweenPasses += shown.passes > 0;
        ASSERT_TRUE(again == canvas)
            << "after step " << step << ": " << shown.calls << " calls, " << int(shown.passes)
            << " passes, " << shown.samples << " samples";
    }
    EXPECT_GT(checked, 20);
    EXPECT_GT(betweenPasses, 3);
    EXPECT_EQ(drawing.shown(), (DrawingStop{calls.size(), 0}));
}

// As the window's Esc: timed steps whose writes wait to be shared between threads at a step's
// end, then a cancel and the drawing destroyed, which lets go of the writes waiting; the canvas
// holds what shown() said after the last step.
TEST(DrawingStop, TheStopShownAfterTimedStepsIsWhatACancelKeeps)
{
    engine::shareWritesAfterForTesting(1);
    // Figures of 6283 samples at 41 shifts each, more than eight short steps write.
    constexpr std::uint64_t kWritesPerCall = 2 * 6283;
    std::vector<PlotCall> calls;
    for (int f = 0; f < 400; ++f)
        for (std::int32_t shift = 0; shift <= 40; ++shift)
            calls.push_back({shift, f % 2 ? kYellow : kBlue, 1000, 1.0 + f, 1, 1, 1});
    int waited = 0;
    for (int steps : {1, 2, 4, 8}) {
        MemorySurface canvas(1280, 800);
        auto drawing = std::make_unique<Drawing>(calls, DrawingOptions{8});
        for (int i = 0; i < steps && !drawing->done(); ++i)
            drawing->stepFor(canvas, std::chrono::microseconds(500));
        ASSERT_FALSE(drawing->done()) << steps;
        const DrawingStop shown = drawing->shown();
        waited += drawing->work().pixelWrites > kWritesPerCall * shown.calls;
        drawing->cancel();
        drawing.reset();
        MemorySurface again(1280, 800);
        Drawing(calls, DrawingOptions{8, shown}).run(again);
        EXPECT_TRUE(again == canvas) << steps << " steps: " << shown.calls << " calls";
    }
    EXPECT_GT(waited, 0) << "no step left writes waiting";
    engine::shareWritesAfterForTesting(0);
}

}  // namespace
}  // namespace figures
