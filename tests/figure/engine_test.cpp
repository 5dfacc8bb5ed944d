// The engine against the literal reference: random sweeps and random call sequences, the work
// it does, large figures, slices, progress and cancelling.

#include "engine_support.h"

namespace figures {
namespace {

TEST(EngineProperty, RandomSweepsMatchTheLiteralLoops)
{
    std::mt19937 random(20261222);
    const int cases = 320 / kSlowdown;
    for (int i = 0; i < cases; ++i) {
        const auto variant = static_cast<SweepVariant>(random() % 4);
        const Parameters v = randomSweep(random, i % 40 == 39);
        const unsigned threads = std::array<unsigned, 4>{1, 2, 3, 8}[random() % 4];
        const std::string what = "case " + std::to_string(i) + ": " + describe(variant, v, threads);
        auto reference = [&](Surface& c) { return reference::sweepLiterally(variant, v, c); };
        auto engine = [&](Surface& c) {
            Drawing drawing(variant, v, {threads});
            EXPECT_EQ(drawing.callsTotal(), sweepCallCount(v)) << what;
            return runInSlices(drawing, c, random);
        };
        const std::uint64_t distinct =
            distinctSamples([&](auto&& visit) { reference::forEachCall(variant, v, visit); });
        compareOnCanvas(i % 2 == 0, reference, engine, distinct, what);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(EngineProperty, RandomCallSequencesMatchTheLiteralCalls)
{
    std::mt19937 random(4);
    const int cases = 400 / kSlowdown;
    for (int i = 0; i < cases; ++i) {
        const std::vector<PlotCall> calls = randomCalls(random);
        const unsigned threads = std::array<unsigned, 4>{1, 2, 4, 15}[random() % 4];
        const std::string what = "case " + std::to_string(i) + ": " + describe(calls, threads);
        auto reference = [&](Surface& c) { return reference::callsLiterally(calls, c); };
        auto engine = [&](Surface& c) {
            Drawing drawing(calls, {threads});
            return runInSlices(drawing, c, random);
        };
        const std::uint64_t distinct = distinctSamples([&](auto&& visit) {
            for (const PlotCall& c : calls)
                visit(c);
        });
        compareOnCanvas(i % 2 == 0, reference, engine, distinct, what);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// Sweeps of growing Radius whose figures span several batches: the engine's work stays within
// the literal calls' pixel writes and the distinct samples, on a canvas without a direct path.
struct WorkCase {
    const char* name;
    SweepVariant variant;
    Parameters values;
};

void PrintTo(const WorkCase& c, std::ostream* os) { *os << c.name; }

class WorkTest : public ::testing::TestWithParam<WorkCase> {};

TEST_P(WorkTest, StaysWithinTheLiteralWritesAndTheDistinctSamples)
{
    const WorkCase& c = GetParam();
    // The literal calls write two pixels per sample; none of these sweeps fails.
    std::uint64_t literalWrites = 0;
    reference::forEachCall(c.variant, c.values, [&](const PlotCall& call) {
        std::int32_t n = 0;
        EXPECT_EQ(pointCount(figureOf(call), n), FpError::none);
        literalWrites += 2 * static_cast<std::uint64_t>(std::max(n, 0));
        return true;
    });
    const std::uint64_t distinct =
        distinctSamples([&](auto&& visit) { reference::forEachCall(c.variant, c.values, visit); });
    CountingSurface canvas;
    Drawing drawing(c.variant, c.values, {4});
    drawing.run(canvas);
    const DrawingWork work = drawing.work();
    EXPECT_EQ(drawing.error(), FpError::none);
    EXPECT_EQ(work.pixelWrites, canvas.writes);
    EXPECT_LE(canvas.writes, literalWrites);
    EXPECT_EQ(work.samplesComputed, distinct);
    EXPECT_EQ(work.halvesComputed, 0u);
    if (c.values.gravity == 0) {  // every figure written once
        EXPECT_EQ(canvas.writes, 2 * distinct);
    }
}

INSTANTIATE_TEST_SUITE_P(
    GrowingRadius, WorkTest,
    ::testing::Values(WorkCase{"normal300", V::normal, {300, 1, 1, 1, 1, 0}},
                      WorkCase{"normal800", V::normal, {800, 1, 1, 1, 1, 0}},
                      WorkCase{"normal1100Gravity1", V::normal, {1100, 1, 1, 1, 1, 1}},
                      WorkCase{"normal1400Density2", V::normal, {1400, 1, 1, 1, 2, 0}},
                      WorkCase{"normal1400Density2Gravity1", V::normal, {1400, 1, 1, 1, 2, 1}},
                      WorkCase{"reflection900", V::reflection, {900, 1, 1, 1, 1, 0}},
                      WorkCase{
                          "reflection1400Density2Gravity3", V::reflection, {1400, 1, 1, 1, 2, 3}},
                      WorkCase{"view3_900Gravity2", V::view3, {900, 1, 1, 1, 1, 2}},
                      WorkCase{"view3_1400Density2", V::view3, {1400, 1, 1, 1, 2, 0}},
                      WorkCase{"view4_900", V::view4, {900, 1, 1, 1, 1, 0}},
                      WorkCase{"view4_1400Density2Gravity1", V::view4, {1400, 1, 1, 1, 2, 1}}),
    [](const auto& info) { return info.param.name; });

// Figures too large to keep while they are written at several shifts: computed again per shift.
TEST(Engine, LargeFiguresAtSeveralShiftsMatch)
{
    const PoolFigure large{1e5, 1, 1, 1, 1};  // 628319 samples
    // About 600000 samples, failing at sample 490000 or so.
    const double radius = kFailsLate.radius;
    const PoolFigure largeFailing{radius, 1, 3, 1, radius * 6.283185307179586 / 600000};
    for (const PoolFigure& f : {large, largeFailing}) {
        std::vector<PlotCall> calls;
        for (std::int32_t shift : {5, 0, 5, 1})
            calls.push_back({shift, kLime, f.radius, f.phaseX, f.phaseY, f.degree, f.density});
        std::mt19937 random(1);
        compare(
            MemorySurface(1280, 800), MemorySurface(1280, 800),
            [&](Surface& c) { return reference::callsLiterally(calls, c); },
            [&](Surface& c) {
                Drawing drawing(calls, {3});
                return runInSlices(drawing, c, random);
            },
            // computed again for each pass: the first call's class 5, then 0, 5 and 1
            4 * distinctSamples([&](auto&& visit) {
                for (const PlotCall& c : calls)
                    visit(c);
            }),
            describe(calls, 3));
    }
    // The failing one must fail well past the first batch for the case to mean anything.
    {
        CountingSurface counter;
        EXPECT_EQ(reference::plotLiterally({5, kLime, largeFailing.radius, largeFailing.phaseX,
                                            largeFailing.phaseY, largeFailing.degree,
                                            largeFailing.density},
                                           counter),
                  FpError::invalidOp);
        EXPECT_GT(counter.writes, 2 * 100000);
    }
}

TEST(Engine, PlotFigureOfALargeFigureMatchesTheLiteralLoop)
{
    // 125664 samples: enough for PlotFigure to hand the figure to the engine.
    for (std::int32_t shift : {0, 3, 40, -1}) {
        MemorySurface expected(1280, 800), actual(1280, 800);
        const PlotCall call{shift, kRed, 20000, 3, 2, 5, 1};
        ASSERT_EQ(reference::plotLiterally(call, expected), FpError::none);
        PlotFigure(shift, actual, kRed, kCenterX, kCenterY, 20000, 3, 2, 5, 1);
        EXPECT_TRUE(same(actual, expected)) << shift;
    }
    MemorySurface expected(1280, 800), actual(1280, 800);
    const PoolFigure f = kFailsLate;
    const double density = f.radius * 6.283185307179586 / 100000;
    const PlotCall call{0, kRed, f.radius, f.phaseX, f.phaseY, f.degree, density};
    EXPECT_EQ(reference::plotLiterally(call, expected), FpError::invalidOp);
    EXPECT_THROW(PlotFigure(0, actual, kRed, kCenterX, kCenterY, f.radius, f.phaseX, f.phaseY,
                            f.degree, density),
                 platform::EInvalidOp);
    EXPECT_TRUE(same(actual, expected));
}

#if defined(__x86_64__) || defined(__i386__)
// The x87 control word's rounding decides every coordinate's bits (fistp rounds in its mode). The
// pool's threads start with the system's default; they must compute under the drawing thread's.
TEST(Engine, HelpersComputeUnderTheDrawingThreadsControlWord)
{
    struct ControlWord {
        std::uint16_t saved = 0;
        ControlWord() { asm volatile("fnstcw %0" : "=m"(saved)); }
        ~ControlWord() { set(saved); }
        static void set(std::uint16_t cw) { asm volatile("fldcw %0" : : "m"(cw)); }
    } guard;
    const auto upward = static_cast<std::uint16_t>((guard.saved & ~0x0C00u) | 0x0800u);
    // 125664 samples: 31 slots, most of them computed by the helpers.
    const PlotCall call{0, kRed, 20000, 3, 2, 5, 1};
    // Drawn first under the usual control word, which starts the pool's threads with it: a thread
    // started later would inherit the drawing thread's.
    MemorySurface nearest(1280, 800), expected(1280, 800), actual(1280, 800);
    Drawing({call}, {4}).run(nearest);
    ControlWord::set(upward);
    const FpError want = reference::plotLiterally(call, expected);
    Drawing drawing({call}, {4});
    drawing.run(actual);
    ControlWord::set(guard.saved);
    ASSERT_EQ(want, FpError::none);
    ASSERT_FALSE(same(expected, nearest)) << "rounding upward should move some pixels";
    EXPECT_TRUE(same(actual, expected));
}
#endif

TEST(Engine, DensityWrappingToZeroFailsAtOnceWithoutTheLiteralCalls)
{
    // V5 x k5 wraps to 0 at k5 = 4: the literal loops make 3 x 2^30 calls that draw nothing first.
    MemorySurface canvas(1280, 800);
    Drawing drawing(SweepVariant::normal, {1, 1, 1, 1, 1 << 30, 0}, {2});
    EXPECT_THROW(drawing.run(canvas), platform::EZeroDivide);
    EXPECT_EQ(drawing.error(), FpError::zeroDivide);
    EXPECT_EQ(drawing.callsDone(), 3.0L * (1 << 30));
    EXPECT_TRUE(same(canvas, MemorySurface(1280, 800)));
}

TEST(Engine, AnAstronomicalSweepDrawsInBoundedSlicesAndStopsWhenCancelled)
{
    // About 2^186 calls.
    const Parameters v{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 7};
    MemorySurface canvas(1280, 800);
    Drawing drawing(SweepVariant::reflection, v, {2});
    EXPECT_GT(drawing.callsTotal(), 0x1p185L);
    drawing.step(canvas, 100000);
    drawing.step(canvas, 100000);
    EXPECT_FALSE(drawing.done());
    EXPECT_GT(drawing.callsDone(), 0);
    EXPECT_LT(drawing.callsDone(), drawing.callsTotal());
    EXPECT_FALSE(same(canvas, MemorySurface(1280, 800)));
    const long double callsAtCancel = drawing.callsDone();
    drawing.cancel();
    EXPECT_TRUE(drawing.done());
    EXPECT_TRUE(drawing.cancelled());
    const MemorySurface atCancel = canvas;
    drawing.step(canvas, 100000);
    drawing.run(canvas);
    EXPECT_EQ(drawing.error(), FpError::none);
    EXPECT_EQ(drawing.callsDone(), callsAtCancel);
    EXPECT_TRUE(same(canvas, atCancel));
}

// A drawing that has ended, by itself, by a cancel or by its error, takes further steps as
// steps that write nothing: the canvas, the calls done and the error stay as its end left them.
TEST(Engine, StepsAfterTheEndWriteNothing)
{
    enum class End { ran, cancelled, failed };
    for (End end : {End::ran, End::cancelled, End::failed}) {
        SCOPED_TRACE(int(end));
        std::vector<PlotCall> calls;
        for (std::int32_t shift = 0; shift < 8; ++shift)
            calls.push_back({shift, kYellow, 1000, 1, 1, 1, 1});
        if (end == End::failed) {
            const PoolFigure late = kFailsLate;
            calls.push_back(
                {0, kRed, late.radius, late.phaseX, late.phaseY, late.degree, late.density});
        }
        MemorySurface canvas(640, 400);
        Drawing drawing(calls, {4});
        if (end == End::cancelled) {
            drawing.step(canvas, 20000);
            drawing.cancel();
            drawing.step(canvas, 20000);
        } else if (end == End::failed) {
            EXPECT_THROW(drawing.run(canvas), platform::EInvalidOp);
        } else {
            drawing.run(canvas);
        }
        ASSERT_TRUE(drawing.done());
        const MemorySurface atEnd = canvas;
        const long double callsAtEnd = drawing.callsDone();
        const FpError errorAtEnd = drawing.error();
        for (int i = 0; i < 2; ++i) {
            drawing.step(canvas, 20000);
            drawing.stepFor(canvas, std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(same(canvas, atEnd));
        EXPECT_EQ(drawing.callsDone(), callsAtEnd);
        EXPECT_EQ(drawing.error(), errorAtEnd);
    }
}

TEST(Engine, CancelFromAnotherThreadEndsARunInProgress)
{
    const Parameters v{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 1};
    MemorySurface canvas(1280, 800);
    Drawing drawing(SweepVariant::normal, v, {3});
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        drawing.cancel();
    });
    drawing.run(canvas);  // returns only once cancelled: the sweep itself never ends
    canceller.join();
    EXPECT_TRUE(drawing.cancelled());
    EXPECT_LT(drawing.callsDone(), drawing.callsTotal());
}

TEST(Engine, ProgressCountsLiteralCallsAndEndsAtTheTotal)
{
    const Parameters v{200, 2, 2, 1, 16, 1};
    MemorySurface canvas(1280, 800);
    Drawing drawing(SweepVariant::view4, v, {1});
    EXPECT_EQ(drawing.callsDone(), 0);
    int slices = 0;
    while (!drawing.done()) {
        drawing.step(canvas, 50);
        ++slices;
        EXPECT_LE(drawing.callsDone(), drawing.callsTotal());
    }
    EXPECT_GT(slices, 10);
    EXPECT_EQ(drawing.callsDone(), 200.0L * 2 * 2 * 16 * 16);
    EXPECT_EQ(drawing.callsTotal(), 200.0L * 2 * 2 * 16 * 16);
}

// A slice that has passed before the step begins (a thread preempted past it): every call still
// does some work, so a window stepping slice by slice ends, with the literal picture. A sweep
// with stretches that draw nothing, and one streamed call, whose calls done stay 0 throughout.
TEST(Engine, EveryTimedStepMakesProgressEvenWithNoTimeLeft)
{
    struct Case {
        const char* name;
        std::vector<PlotCall> calls;  // empty: the sweep
    };
    const Parameters v{60, 1, 1, 3, 12, 9};
    for (const Case& c : {Case{"sweep", {}}, Case{"streamed", {{2, kLime, 60000, 3, 2, 5, 1}}}}) {
        SCOPED_TRACE(c.name);
        MemorySurface expected(1280, 800), canvas(1280, 800);
        std::unique_ptr<Drawing> d;
        if (c.calls.empty()) {
            reference::sweepLiterally(V::normal, v, expected);
            d = std::make_unique<Drawing>(V::normal, v, DrawingOptions{3});
        } else {
            reference::callsLiterally(c.calls, expected);
            d = std::make_unique<Drawing>(c.calls, DrawingOptions{3});
        }
        int steps = 0;
        while (!d->done()) {
            const long double calls = d->callsDone();
            const double fraction = d->fractionDone();
            const std::uint64_t writes = d->work().pixelWrites;
            d->stepFor(canvas, std::chrono::nanoseconds(0));
            ASSERT_TRUE(d->done() || d->callsDone() > calls || d->fractionDone() > fraction
                        || d->work().pixelWrites > writes)
                << "step " << steps << " did nothing";
            ASSERT_LT(++steps, 1000000);
        }
        EXPECT_GT(steps, 1);
        EXPECT_EQ(d->callsDone(), d->callsTotal());
        EXPECT_TRUE(same(canvas, expected));
    }
}

TEST(Engine, RunSweepMatchesTheLiteralLoops)
{
    // The window's entry point, on the start values and at Gravity 3.
    for (const Parameters& v : {Parameters{}, Parameters{40, 1, 2, 2, 16, 3}}) {
        MemorySurface expected(1280, 800), actual(1280, 800);
        reference::sweepLiterally(SweepVariant::view3, v, expected);
        runSweep(SweepVariant::view3, v, actual);
        EXPECT_TRUE(same(actual, expected));
    }
}

TEST(Progress, ASingleCallCountsItsSamplesAndASweepItsCalls)
{
    // 314159 samples in one call.
    MemorySurface canvas(1280, 800);
    Drawing single({liveCall({50000, 1, 1, 1, 1, 0})}, {2});
    double before = single.fractionDone();
    EXPECT_EQ(before, 0);
    int partial = 0;
    while (!single.done()) {
        single.step(canvas, 20000);
        const double now = single.fractionDone();
        EXPECT_GE(now, before);
        partial += now > 0 && now < 1;
        before = now;
    }
    EXPECT_GT(partial, 5);
    EXPECT_EQ(single.fractionDone(), 1);

    Drawing sweep(V::normal, {300, 1, 2, 1, 16, 0}, {2});
    while (!sweep.done()) {
        sweep.step(canvas, 2000);
        EXPECT_EQ(sweep.fractionDone(), double(sweep.callsDone() / sweep.callsTotal()));
    }
    EXPECT_EQ(sweep.fractionDone(), 1);
    Drawing empty(V::normal, {0, 1, 1, 1, 1, 0});
    EXPECT_EQ(empty.fractionDone(), 1);
}

}  // namespace
}  // namespace figures
