// The engine against the literal reference: random sweeps and random call sequences, the
// shortcuts on their own, slices, progress and cancelling.

#include "figure/engine.h"

#include "figure/engine/cut.h"
#include "figure/engine/plan.h"
#include "figure/engine/pool.h"
#include "figure/engine/ring.h"
#include "figure/engine/write.h"
#include "platform/errors.h"
#include "recording_surface.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace figures {
namespace {

using reference::Outcome;
using V = SweepVariant;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
constexpr int kSlowdown = 2;  // sanitized builds run the same cases, fewer of them
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kSlowdown = 2;
#else
constexpr int kSlowdown = 1;
#endif
#else
constexpr int kSlowdown = 1;
#endif

// A canvas without edges, so that pixels far off the window are compared too.
class SparseSurface final : public Surface {
public:
    void setPixel(std::int32_t x, std::int32_t y, Color color) override
    {
        pixels[{x, y}] = color;
        ++writes;
    }
    void fill(Color color) override
    {
        pixels.clear();
        background = color;
    }
    std::int32_t width() const override { return INT32_MAX; }
    std::int32_t height() const override { return INT32_MAX; }

    std::map<std::pair<std::int32_t, std::int32_t>, Color> pixels;
    Color background = kBlack;
    std::uint64_t writes = 0;
};

// Counts the pixel writes made through it and passes them on to another surface, if any.
class CountingSurface final : public Surface {
public:
    explicit CountingSurface(Surface* inner = nullptr) : inner_(inner) {}
    void setPixel(std::int32_t x, std::int32_t y, Color color) override
    {
        ++writes;
        if (inner_)
            inner_->setPixel(x, y, color);
    }
    void fill(Color color) override
    {
        if (inner_)
            inner_->fill(color);
    }
    std::int32_t width() const override { return inner_ ? inner_->width() : 1280; }
    std::int32_t height() const override { return inner_ ? inner_->height() : 800; }

    std::uint64_t writes = 0;

private:
    Surface* inner_;
};

bool same(const SparseSurface& a, const SparseSurface& b)
{
    return a.pixels == b.pixels && a.background == b.background;
}

bool same(const MemorySurface& a, const MemorySurface& b)
{
    return a.width() == b.width() && a.height() == b.height() && a.colors() == b.colors();
}

const char* name(FpError e)
{
    return e == FpError::none ? "none" : e == FpError::invalidOp ? "EInvalidOp" : "EZeroDivide";
}

// What the engine left: the outcome the literal calls are compared with, and its work.
struct Drawn {
    Outcome outcome;
    DrawingWork work;
};

// Runs a drawing to its end in slices of random size, as a window would.
Drawn runInSlices(Drawing& drawing, Surface& canvas, std::mt19937& random)
{
    Outcome out;
    long double before = 0;
    while (!drawing.done()) {
        try {
            drawing.step(canvas, std::uniform_int_distribution<std::uint64_t>(1, 20000)(random));
        } catch (const platform::EZeroDivide&) {
            out.error = FpError::zeroDivide;
        } catch (const platform::EInvalidOp&) {
            out.error = FpError::invalidOp;
        }
        EXPECT_GE(drawing.callsDone(), before);
        before = drawing.callsDone();
    }
    EXPECT_EQ(drawing.error(), out.error);
    EXPECT_FALSE(drawing.cancelled());
    out.callsDone = drawing.callsDone();
    return {out, drawing.work()};
}

// The samples of the distinct figures among calls, which forEach(visit) lists in order: a run
// of consecutive calls that differ only in their shift draws one figure.
template <class ForEach>
std::uint64_t distinctSamples(ForEach&& forEach)
{
    std::uint64_t samples = 0;
    bool first = true;
    PlotCall previous{};
    forEach([&](const PlotCall& c) {
        PlotCall figure = c;
        figure.shift = previous.shift;
        if (first || !(figure == previous)) {
            std::int32_t n = 0;
            if (pointCount(figureOf(c), n) == FpError::none && n > 0)
                samples += static_cast<std::uint64_t>(n);
        }
        first = false;
        previous = c;
        return true;
    });
    return samples;
}

std::string describe(SweepVariant variant, const Parameters& v, unsigned threads)
{
    std::ostringstream s;
    s << "variant " << int(variant) << " values " << v.radius << "," << v.phaseX << "," << v.phaseY
      << "," << v.degree << "," << v.density << "," << v.gravity << " threads " << threads;
    return s.str();
}

std::string describe(const std::vector<PlotCall>& calls, unsigned threads)
{
    std::ostringstream s;
    s << std::hexfloat << "threads " << threads << " calls:";
    for (const PlotCall& c : calls)
        s << " {" << c.shift << " " << c.color << " " << c.radius << " " << c.phaseX << " "
          << c.phaseY << " " << c.degree << " " << c.density << "}";
    return s.str();
}

// The same pixels, error and calls as the literal calls, never more pixel writes, and, for a
// drawing that runs to its end, no sample computed beyond maxSamples (half samples counting
// half). Both canvas kinds: the window-sized memory canvas takes the engine's direct path, the
// sparse one the virtual path and every pixel off the window.
template <class Canvas, class Reference, class Engine>
void compare(Canvas expected, Canvas actual, Reference&& runReference, Engine&& runEngine,
             std::uint64_t maxSamples, const std::string& what)
{
    CountingSurface counted(&expected);
    const Outcome want = runReference(counted);
    const Drawn got = runEngine(actual);
    ASSERT_EQ(name(got.outcome.error), std::string(name(want.error))) << what;
    ASSERT_EQ(got.outcome.callsDone, want.callsDone) << what;
    ASSERT_TRUE(same(actual, expected)) << "pixels differ: " << what;
    ASSERT_LE(got.work.pixelWrites, counted.writes) << what;
    if constexpr (std::is_same_v<Canvas, SparseSurface>) {
        ASSERT_EQ(got.work.pixelWrites, actual.writes) << what;
    }
    if (want.error == FpError::none) {
        ASSERT_LE(2 * got.work.samplesComputed + got.work.halvesComputed, 2 * maxSamples) << what;
    }
}

// Case by case, alternating the two canvas kinds.
template <class Reference, class Engine>
void compareOnCanvas(bool windowSized, Reference&& reference, Engine&& engine,
                     std::uint64_t maxSamples, const std::string& what)
{
    if (windowSized)
        compare(MemorySurface(1280, 800), MemorySurface(1280, 800), reference, engine, maxSamples,
                what);
    else
        compare(SparseSurface(), SparseSurface(), reference, engine, maxSamples, what);
}

Parameters randomSweep(std::mt19937& random, bool wideDensity)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    static const std::int32_t kGravities[] = {
        0,   0,   0,   1,   -1,  2,   3,   7,   31,  32,   33,        63,       64,
        100, 127, 128, 200, 255, 256, 257, -32, -33, -128, INT32_MIN, INT32_MAX};
    Parameters v;
    // Mostly positive bounds, now and then zero or negative.
    auto bound = [&](int hi) { return pick(0, 9) == 0 ? pick(-2, 0) : pick(1, hi); };
    v.radius = bound(9);
    v.phaseX = bound(3);
    v.phaseY = bound(2);
    v.degree = bound(3);
    v.density = bound(7);
    if (wideDensity) {
        // Past 256 passes, so that the shift classes repeat within one k6 loop.
        v.radius = pick(18, 30);
        v.phaseX = v.phaseY = v.degree = 1;
        v.density = pick(250, 300);
    }
    const int g = pick(0, int(std::size(kGravities)));
    v.gravity = g == int(std::size(kGravities)) ? std::int32_t(random()) : kGravities[g];
    return v;
}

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

// Figures beyond what a sweep reaches with small values: non-integer arguments, zero phases and
// densities, and the errors that come only at a particular sample.
struct PoolFigure {
    double radius, phaseX, phaseY, degree, density;
};

constexpr PoolFigure kFailsAtSample1{2, 1, 0x1.6c6cbc45dc8dep+5, 29, 6};  // cotangent of 0
constexpr PoolFigure kOverflowsAtSample1{0x1p30, -0x1.0c152382d7366p+0, 1, 1, 0x1p30};
// 10000 samples; the tangent's coordinate leaves the 64-bit range at sample 8180.
constexpr PoolFigure kFailsLate{0x1.1c37937e08p+53, 1, 3, 1, 0x1.6dbac1cf8ae58p+42};
constexpr PoolFigure kSeveralChunks{1000, 1, 1, 1, 1};  // 6283 samples

// The figure PlotFigure draws for p, at another density if given.
Figure figureOf(const PoolFigure& p, double density)
{
    return {kCenterX, kCenterY, p.radius, p.phaseX, p.phaseY, p.degree, density};
}
Figure figureOf(const PoolFigure& p) { return figureOf(p, p.density); }

PoolFigure randomFigure(std::mt19937& random)
{
    auto real = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    auto whole = [&](int lo, int hi) {
        return double(std::uniform_int_distribution<int>(lo, hi)(random));
    };
    switch (random() % 20) {
    case 0: return kFailsAtSample1;
    case 1: return kOverflowsAtSample1;
    case 2: return kFailsLate;
    case 3: return kSeveralChunks;
    case 4: return {whole(-20, 20), whole(-3, 3), whole(-3, 3), whole(-3, 3), whole(-2, 2)};
    case 5: return {real(-40, 40), real(-3, 3), real(-3, 3), real(-4, 4), real(-20, 20)};
    default: return {whole(-40, 40), whole(1, 3), whole(1, 3), whole(-3, 3), whole(-16, 16)};
    }
}

std::vector<PlotCall> randomCalls(std::mt19937& random)
{
    static const Color kColors[] = {kRed, kBlue, kLime, kYellow, kWhite};
    static const std::int32_t kShifts[] = {0,   1,   2,   5,    31,        32,       33,  40,
                                           63,  64,  127, 128,  129,       255,      256, -1,
                                           -31, -32, -33, -128, INT32_MIN, INT32_MAX};
    std::vector<PlotCall> calls;
    const int runs = 1 + int(random() % 12);
    for (int r = 0; r < runs; ++r) {
        const PoolFigure f = randomFigure(random);
        const Color color = kColors[random() % std::size(kColors)];
        // Long runs, past 256 shifts, only of the small figures: the literal calls are slow.
        const bool large = f.radius >= 1000;
        const int length = !large && random() % 8 == 0 ? 300 : 1 + int(random() % (large ? 3 : 6));
        const std::int32_t step = kShifts[random() % std::size(kShifts)];
        const bool pattern = random() % 2 == 0;  // a k6 loop's shifts, or arbitrary ones
        for (int k = 1; k <= length; ++k) {
            const std::int32_t shift = pattern
                                           ? std::int32_t(std::uint32_t(step) * std::uint32_t(k))
                                           : kShifts[random() % std::size(kShifts)];
            calls.push_back({shift, color, f.radius, f.phaseX, f.phaseY, f.degree, f.density});
        }
    }
    return calls;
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
        class Counter final : public Surface {
        public:
            void setPixel(std::int32_t, std::int32_t, Color) override { ++writes; }
            void fill(Color) override {}
            std::int32_t width() const override { return 0; }
            std::int32_t height() const override { return 0; }
            long writes = 0;
        } counter;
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

// A surface with a direct path whose rows are padded, in either pixel format, which checks that
// every pixel written directly lies inside a rectangle reported during the same step and that the
// padding stays untouched (allReported).
class BufferSurface final : public Surface {
public:
    BufferSurface(std::int32_t width, std::int32_t height, PixelFormat format) : format_(format)
    {
        resize(width, height);
    }
    // Black where the picture was not before, which is kept as far as it fits, as the window's
    // canvas does when it grows.
    void resize(std::int32_t width, std::int32_t height)
    {
        std::vector<std::uint32_t> bits(std::size_t(width + 3) * std::size_t(height), kPadding);
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x)
                bits[std::size_t(y * (width + 3) + x)] = x < width_ && y < height_
                                                             ? bits_[std::size_t(y * stride_ + x)]
                                                             : pixelValue(kBlack, format_);
        width_ = width;
        height_ = height;
        stride_ = width + 3;
        bits_ = std::move(bits);
        seen_ = bits_;
    }
    void setPixel(std::int32_t x, std::int32_t y, Color color) override
    {
        if (x >= 0 && x < width_ && y >= 0 && y < height_)
            bits_[std::size_t(y * stride_ + x)] = seen_[std::size_t(y * stride_ + x)] =
                pixelValue(color, format_);
    }
    void fill(Color) override {}
    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_; }
    PixelBuffer pixels() override { return {bits_.data(), width_, height_, stride_, format_}; }
    void pixelsChanged(const PixelRect& rect) override
    {
        ++reports;
        EXPECT_TRUE(rect.left >= 0 && rect.left < rect.right && rect.right <= width_
                    && rect.top >= 0 && rect.top < rect.bottom && rect.bottom <= height_);
        for (std::int32_t y = rect.top; y < rect.bottom; ++y)
            for (std::int32_t x = rect.left; x < rect.right; ++x)
                seen_[std::size_t(y * stride_ + x)] = bits_[std::size_t(y * stride_ + x)];
    }

    // After a step: every change has been reported, and the padding is untouched.
    bool allReported() const { return seen_ == bits_; }
    Color color(std::int32_t x, std::int32_t y) const
    {
        const std::uint32_t v = bits_[std::size_t(y * stride_ + x)];
        return format_ == PixelFormat::color ? v : platform::fromQRgb(v);
    }

    int reports = 0;

private:
    static constexpr std::uint32_t kPadding = 0x12345678;
    std::int32_t width_ = 0, height_ = 0, stride_ = 0;
    PixelFormat format_;
    std::vector<std::uint32_t> bits_;
    std::vector<std::uint32_t> seen_;  // bits_ as far as reported
};

// Whether canvas holds expected's pixels, and where it first does not.
::testing::AssertionResult samePixels(const BufferSurface& canvas, const MemorySurface& expected)
{
    for (std::int32_t y = 0; y < canvas.height(); ++y)
        for (std::int32_t x = 0; x < canvas.width(); ++x)
            if (canvas.color(x, y) != expected.pixel(x, y))
                return ::testing::AssertionFailure()
                       << "at " << x << "," << y << ": " << std::hex << canvas.color(x, y)
                       << " where the literal calls leave " << expected.pixel(x, y);
    return ::testing::AssertionSuccess();
}

// Writes are shared between threads from a drawing's first write, not only in huge drawings,
// while this lives.
struct SharingFromTheFirstWrite {
    SharingFromTheFirstWrite() { engine::shareWritesAfterForTesting(1); }
    ~SharingFromTheFirstWrite() { engine::shareWritesAfterForTesting(0); }
    SharingFromTheFirstWrite(const SharingFromTheFirstWrite&) = delete;
    SharingFromTheFirstWrite& operator=(const SharingFromTheFirstWrite&) = delete;
};

// The rectangle reported is worked out from the range of the samples' coordinates, not pixel by
// pixel: figures small and large (kept whole, cached across slots, streamed), shifts small,
// negative (by 31, 30 ...) and beyond 63, and coordinates far off the canvas.
struct DirectCase {
    const char* name;
    std::vector<PlotCall> calls;  // empty: the sweep
    SweepVariant variant;
    Parameters values;
};

void PrintTo(const DirectCase& c, std::ostream* os) { *os << c.name; }

class DirectPathTest : public ::testing::TestWithParam<DirectCase> {};

TEST_P(DirectPathTest, WritesBothFormatsAndReportsEveryChangeOncePerStep)
{
    const DirectCase& c = GetParam();
    auto drawing = [&] {
        return c.calls.empty() ? std::make_unique<Drawing>(c.variant, c.values, DrawingOptions{2})
                               : std::make_unique<Drawing>(c.calls, DrawingOptions{2});
    };
    MemorySurface expected(1280, 800);
    if (c.calls.empty())
        reference::sweepLiterally(c.variant, c.values, expected);
    else
        reference::callsLiterally(c.calls, expected);
    CountingSurface counted;
    drawing()->run(counted);
    for (PixelFormat format : {PixelFormat::color, PixelFormat::rgb32}) {
        BufferSurface canvas(1280, 800, format);
        const auto d = drawing();
        int steps = 0;
        while (!d->done()) {
            const int before = canvas.reports;
            d->step(canvas, 1000);
            ++steps;
            ASSERT_LE(canvas.reports, before + 1);
            ASSERT_TRUE(canvas.allReported()) << "after step " << steps;
        }
        // Several steps, each reporting what it wrote.
        EXPECT_GE(steps, 3);
        EXPECT_GE(canvas.reports, 3);
        EXPECT_EQ(d->work().pixelWrites, counted.writes);
        ASSERT_TRUE(samePixels(canvas, expected));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Surfaces, DirectPathTest,
    ::testing::Values(DirectCase{"view4Gravity1", {}, V::view4, {120, 2, 1, 2, 8, 1}},
                      DirectCase{"reflectionGravity1", {}, V::reflection, {100, 1, 2, 1, 8, 1}},
                      DirectCase{"normalGravity9", {}, V::normal, {60, 1, 1, 3, 12, 9}},
                      // 6283 samples, cached across slots, at shifts 0, 1, 3, 70 (every coordinate
                      // 0), 33 and -2 (by 30).
                      DirectCase{"cached",
                                 {{0, kRed, 1000, 1, 1, 1, 1},
                                  {1, kRed, 1000, 1, 1, 1, 1},
                                  {3, kRed, 1000, 1, 1, 1, 1},
                                  {70, kRed, 1000, 1, 1, 1, 1},
                                  {33, kRed, 1000, 1, 1, 1, 1},
                                  {-2, kRed, 1000, 1, 1, 1, 1},
                                  {2, kLime, 1000, 3, 2, 5, 1}},
                                 V::normal,
                                 {}},
                      // 6.3 x 10^5 samples, streamed slot by slot at each of its shifts.
                      DirectCase{
                          "streamed",
                          {{0, kYellow, 100000, 3, 2, 2, 1}, {2, kYellow, 100000, 3, 2, 2, 1}},
                          V::normal,
                          {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Drawn in one step with threads to share the writes, so that the writes wait in batches and are
// written together: the same pixels as one after the other, up to an error late in a figure. The
// first figure is written before sharing begins; the 41 passes after it wait and are written
// shared when the three-pass figure comes (fewer passes are written at once); the failing figure
// waits too, at its first pass, and is written at its error.
TEST(DirectPath, WritesSharedBetweenThreadsKeepTheLiteralOrder)
{
    const SharingFromTheFirstWrite sharing;
    std::vector<PlotCall> calls{{0, kLime, 10, 1, 1, 1, 1}};
    for (std::int32_t shift = 0; shift <= 40; ++shift)  // 41 classes of a 6283-sample figure
        calls.push_back({shift, kYellow, 1000, 1, 1, 1, 1});
    for (std::int32_t shift : {3, 0, 1})
        calls.push_back({shift, kBlue, 1000, 2, 1, 3, 1});
    const PoolFigure late = kFailsLate;  // fails at sample 8180 of 10000
    for (std::int32_t shift : {3, 2, 1, 0})
        calls.push_back(
            {shift, kRed, late.radius, late.phaseX, late.phaseY, late.degree, late.density});
    MemorySurface expected(1280, 800);
    ASSERT_EQ(reference::callsLiterally(calls, expected).error, FpError::invalidOp);
    const Parameters sweep{150, 2, 2, 1, 16, 1};
    MemorySurface expectedSweep(1280, 800);
    reference::sweepLiterally(V::normal, sweep, expectedSweep);
    for (unsigned threads : {4u, 8u}) {  // three helpers at least share the writes
        for (PixelFormat format : {PixelFormat::color, PixelFormat::rgb32}) {
            BufferSurface canvas(1280, 800, format);
            Drawing drawing(calls, {threads});
            EXPECT_THROW(drawing.run(canvas), platform::EInvalidOp);
            EXPECT_EQ(drawing.callsDone(), 45);
            EXPECT_TRUE(canvas.allReported());
            EXPECT_GE(drawing.work().sharedBatches, 1u);
            BufferSurface sweepCanvas(1280, 800, format);
            Drawing sweepDrawing(V::normal, sweep, {threads});
            sweepDrawing.run(sweepCanvas);
            EXPECT_TRUE(sweepCanvas.allReported());
            EXPECT_GE(sweepDrawing.work().sharedBatches, 1u);
            ASSERT_TRUE(samePixels(canvas, expected));
            ASSERT_TRUE(samePixels(sweepCanvas, expectedSweep));
        }
    }
}

// Shared writes on canvases of odd shapes, down to none at all: the literal pixels, nothing
// written past a row's end, every change reported. The shifted coordinates land in the top rows
// and the left columns, so that even a one-pixel canvas is written.
TEST(DirectPath, WritesSharedOnCanvasesOfAnySize)
{
    const SharingFromTheFirstWrite sharing;
    std::vector<PlotCall> calls{{0, kLime, 10, 1, 1, 1, 1}};
    for (std::int32_t shift = 0; shift <= 40; ++shift)
        calls.push_back({shift, kYellow, 1000, 1, 1, 1, 1});
    for (std::int32_t shift : {3, 0, 9})
        calls.push_back({shift, kBlue, 1000, 2, 1, 3, 1});
    struct Size {
        std::int32_t width, height;
    };
    for (const Size size : {Size{0, 0}, Size{1, 1}, Size{201, 1}, Size{7, 300}, Size{3000, 2}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        MemorySurface expected(size.width, size.height);
        reference::callsLiterally(calls, expected);
        for (PixelFormat format : {PixelFormat::color, PixelFormat::rgb32}) {
            BufferSurface canvas(size.width, size.height, format);
            Drawing drawing(calls, {4});
            drawing.run(canvas);
            EXPECT_TRUE(canvas.allReported());
            if (size.height > 0) {  // a canvas without pixels may offer no buffer
                EXPECT_GE(drawing.work().sharedBatches, 1u);
            }
            ASSERT_TRUE(samePixels(canvas, expected));
        }
        if (size.width * size.height > 0) {
            EXPECT_FALSE(same(expected, MemorySurface(size.width, size.height)));
        }
    }
}

// A long run of one-sample figures, each at four shifts: two writes a pass, so the figures held,
// not the writes or the samples, bound what may wait; the batch is written whenever it holds 2^16
// of them (2^17 figures: two batches, where one would hold them all without the bound), with the
// literal pixels.
TEST(DirectPath, SharedBatchesOfTinyFiguresStayBounded)
{
    const SharingFromTheFirstWrite sharing;
    std::vector<PlotCall> calls;
    for (int f = 0; f < 1 << 17; ++f)  // 2 pi / 6 rounds to one sample
        for (std::int32_t shift = 0; shift < 4; ++shift)
            calls.push_back({shift, kBlue, 1, 1.0 + f, 3, 2, 6});
    MemorySurface expected(1280, 800);
    reference::callsLiterally(calls, expected);
    BufferSurface canvas(1280, 800, PixelFormat::rgb32);
    Drawing drawing(calls, {4});
    drawing.run(canvas);
    EXPECT_TRUE(canvas.allReported());
    EXPECT_EQ(drawing.work().samplesComputed, 1u << 17);
    EXPECT_EQ(drawing.work().pixelWrites, 2u << 19);
    EXPECT_GE(drawing.work().sharedBatches, 2u);
    ASSERT_TRUE(samePixels(canvas, expected));
}

// Figures of one sample at four shifts, a fifth of whose pixels lie beyond x = 600.
std::vector<PlotCall> smallFiguresAtFourShifts(int figures = 1 << 17)
{
    std::vector<PlotCall> calls;
    for (int f = 0; f < figures; ++f)
        for (std::int32_t shift = 0; shift < 4; ++shift)
            calls.push_back({shift, f % 3 == 0 ? kLime : kBlue, 1, 1.0 + f, 3, 2, 6});
    return calls;
}

// Shared writes onto a canvas that grows between two steps, as the window's does when it is made
// larger mid-sweep, after steps that made the batches' layers at the old size with another number
// of parts: the pixels are the literal calls' up to the first step on the small canvas, kept, and
// the rest on the large one.
TEST(DirectPath, SharedWritesGoOnOntoACanvasGrownBetweenSteps)
{
    const SharingFromTheFirstWrite sharing;
    const std::vector<PlotCall> calls = smallFiguresAtFourShifts(1 << 18);
    // Narrow enough that what a batch kept for its bands' rows on the small canvas, spare room
    // included, is short of what eight bands of the large one take.
    constexpr std::int32_t kSmallWidth = 600;
    BufferSurface canvas(kSmallWidth, 800, PixelFormat::rgb32);
    Drawing drawing(calls, {4});
    drawing.step(canvas, 4 * 40000);
    const auto before = static_cast<std::size_t>(drawing.callsDone());
    ASSERT_GT(before, 0u);
    canvas.resize(1280, 800);
    drawing.step(canvas, 4 * 70000);
    drawing.step(canvas, 4 * 101072);
    drawing.run(canvas);
    EXPECT_TRUE(canvas.allReported());
    EXPECT_GE(drawing.work().sharedBatches, 3u);

    MemorySurface small(kSmallWidth, 800);
    reference::callsLiterally({calls.begin(), calls.begin() + std::ptrdiff_t(before)}, small);
    MemorySurface expected(1280, 800);
    for (std::int32_t y = 0; y < 800; ++y)
        for (std::int32_t x = 0; x < kSmallWidth; ++x)
            expected.setPixel(x, y, small.pixel(x, y));
    reference::callsLiterally({calls.begin() + std::ptrdiff_t(before), calls.end()}, expected);
    ASSERT_TRUE(samePixels(canvas, expected));
}

// The literal calls [from, to) onto canvas.
void drawLiterally(const std::vector<PlotCall>& calls, std::size_t from, std::size_t to,
                   Surface& canvas)
{
    reference::callsLiterally({calls.begin() + std::ptrdiff_t(from),
                               calls.begin() + std::ptrdiff_t(to)},
                              canvas);
}

// A timed step, as the window's, may leave shared writes waiting for the next step: the calls it
// reports done are those the canvas shows, and the rest go onto the canvas as it is when they
// are written. Between two steps the drawing is cancelled and destroyed (the window's Esc), or
// the canvas grows, or it shrinks and grows back (losing what lay beyond).
TEST(DirectPath, TimedStepsShowTheCallsTheyReportDone)
{
    const SharingFromTheFirstWrite sharing;
    const std::vector<PlotCall> calls = smallFiguresAtFourShifts();
    constexpr std::int32_t kSmall = 600, kLarge = 1280;
    enum class Between { cancel, grow, shrinkAndGrowBack };
    for (Between between : {Between::cancel, Between::grow, Between::shrinkAndGrowBack}) {
        SCOPED_TRACE(int(between));
        BufferSurface canvas(between == Between::grow ? kSmall : kLarge, 800,
                             PixelFormat::rgb32);
        MemorySurface expected(canvas.width(), 800);
        auto drawing = std::make_unique<Drawing>(calls, DrawingOptions{4});
        drawing->stepFor(canvas, std::chrono::milliseconds(2));
        const auto before = static_cast<std::size_t>(drawing->callsDone());
        ASSERT_GT(before, 0u);
        drawLiterally(calls, 0, before, expected);
        ASSERT_TRUE(samePixels(canvas, expected)) << before << " calls done";
        if (between == Between::cancel) {
            drawing->cancel();
            drawing.reset();
            EXPECT_TRUE(canvas.allReported());
            ASSERT_TRUE(samePixels(canvas, expected)) << "after Esc";
            continue;
        }
        canvas.resize(kSmall, 800);
        canvas.resize(kLarge, 800);
        drawing->run(canvas);
        EXPECT_TRUE(canvas.allReported());
        MemorySurface rest(kLarge, 800);
        for (std::int32_t y = 0; y < 800; ++y)
            for (std::int32_t x = 0; x < kSmall; ++x)
                rest.setPixel(x, y, expected.pixel(x, y));
        drawLiterally(calls, before, calls.size(), rest);
        ASSERT_TRUE(samePixels(canvas, rest));
    }
}

// A drawing stepped in short timed steps onto a canvas resized between every two: each step's
// calls done go onto the canvas as it was at that step's end, the rest later, as a literal
// replay with the same resizes at the same calls leaves it.
TEST(DirectPath, TimedStepsOntoACanvasResizedBetweenEveryTwo)
{
    const SharingFromTheFirstWrite sharing;
    const std::vector<PlotCall> calls = smallFiguresAtFourShifts();
    const std::int32_t widths[] = {1280, 600, 1000, 1280};
    BufferSurface canvas(widths[0], 800, PixelFormat::rgb32);
    Drawing drawing(calls, {4});
    std::vector<std::size_t> done;  // after each step, whose width is widths[i % 4]
    for (std::size_t i = 0; !drawing.done(); ++i) {
        drawing.stepFor(canvas, std::chrono::microseconds(500));
        done.push_back(static_cast<std::size_t>(drawing.callsDone()));
        canvas.resize(widths[(i + 1) % 4], 800);
    }
    EXPECT_TRUE(canvas.allReported());
    EXPECT_GE(done.size(), 4u);
    BufferSurface expected(widths[0], 800, PixelFormat::rgb32);
    std::size_t from = 0;
    for (std::size_t i = 0; i < done.size(); ++i) {
        drawLiterally(calls, from, done[i], expected);
        from = done[i];
        expected.resize(widths[(i + 1) % 4], 800);
    }
    ASSERT_EQ(from, calls.size());
    for (std::int32_t y = 0; y < 800; ++y)
        for (std::int32_t x = 0; x < canvas.width(); ++x)
            ASSERT_EQ(canvas.color(x, y), expected.color(x, y)) << "at " << x << "," << y;
}

// A cancel() from another thread at any moment of a drawing stepped in timed steps, at a step's
// end included, where the helpers may be left writing: the calls done are what the canvas shows.
TEST(DirectPath, ACancelAtAnyMomentLeavesTheCallsDoneOnTheCanvas)
{
    const SharingFromTheFirstWrite sharing;
    const std::vector<PlotCall> calls = smallFiguresAtFourShifts();
    std::mt19937 random(7);
    for (int trial = 0; trial < 40 / kSlowdown; ++trial) {
        BufferSurface canvas(1280, 800, PixelFormat::rgb32);
        Drawing drawing(calls, {4});
        const int delay = std::uniform_int_distribution<int>(0, 40000)(random);
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            drawing.cancel();
        });
        while (!drawing.done())
            drawing.stepFor(canvas, std::chrono::microseconds(700));
        canceller.join();
        const auto done = static_cast<std::size_t>(drawing.callsDone());
        MemorySurface expected(1280, 800);
        drawLiterally(calls, 0, done, expected);
        ASSERT_TRUE(samePixels(canvas, expected))
            << "trial " << trial << ", cancelled after " << delay << " us: " << done
            << " calls done";
        EXPECT_TRUE(canvas.allReported());
    }
}

// As the window's canvas: a picture larger than what shows, kept where it is hidden when the
// visible area narrows and shown again when it widens.
class KeepingSurface final : public Surface {
public:
    KeepingSurface(std::int32_t width, std::int32_t height)
        : full_(width), bits_(std::size_t(width) * std::size_t(height), 0), width_(width),
          height_(height)
    {
    }
    void show(std::int32_t width) { width_ = width; }
    void setPixel(std::int32_t x, std::int32_t y, Color color) override
    {
        if (x >= 0 && x < width_ && y >= 0 && y < height_)
            bits_[std::size_t(y) * full_ + std::size_t(x)] = color;
    }
    void fill(Color) override {}
    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_; }
    PixelBuffer pixels() override
    {
        return {bits_.data(), width_, height_, full_, PixelFormat::color};
    }
    Color color(std::int32_t x, std::int32_t y) const
    {
        return bits_[std::size_t(y) * full_ + std::size_t(x)];
    }

private:
    std::int32_t full_;
    std::vector<std::uint32_t> bits_;
    std::int32_t width_, height_;
};

// The window narrowed after a timed step, the drawing run to its end there, and the window
// widened again: what the first step's calls drew where the canvas was hidden shows.
TEST(DirectPath, CallsDoneBeforeTheCanvasNarrowsShowWhenItWidensAgain)
{
    const SharingFromTheFirstWrite sharing;
    const std::vector<PlotCall> calls = smallFiguresAtFourShifts();
    constexpr std::int32_t kSmall = 600, kLarge = 1280;
    KeepingSurface canvas(kLarge, 800);
    Drawing drawing(calls, {4});
    drawing.stepFor(canvas, std::chrono::milliseconds(2));
    const auto before = static_cast<std::size_t>(drawing.callsDone());
    canvas.show(kSmall);
    drawing.run(canvas);
    canvas.show(kLarge);
    MemorySurface expected(kLarge, 800);
    drawLiterally(calls, 0, before, expected);
    MemorySurface small(kSmall, 800);
    drawLiterally(calls, 0, calls.size(), small);
    for (std::int32_t y = 0; y < 800; ++y)
        for (std::int32_t x = 0; x < kLarge; ++x)
            ASSERT_EQ(canvas.color(x, y), x < kSmall ? small.pixel(x, y) : expected.pixel(x, y))
                << "at " << x << "," << y << ", " << before << " calls before narrowing";
}

// A figure failing while a batch of shared writes is written by the helpers and another fills:
// both are written before the error surfaces, with exactly the literal calls' pixels.
TEST(DirectPath, AnErrorWhileABatchIsWrittenKeepsTheLiteralPixels)
{
    const SharingFromTheFirstWrite sharing;
    std::vector<PlotCall> calls;
    const Color colours[] = {kBlue, kRed, kLime, kYellow};
    for (int f = 0; f < (1 << 16) + 5000; ++f)
        for (std::int32_t shift = 0; shift < 4; ++shift)
            calls.push_back({shift, colours[f % 4], 1, 1.0 + f, 3, 2, 6});
    for (std::int32_t shift : {3, 2, 1, 0})
        calls.push_back({shift, kRed, 0x1.1c37937e08p+53, 1, 3, 1, 0x1.6dbac1cf8ae58p+42});
    MemorySurface expected(1280, 800);
    const Outcome literal = reference::callsLiterally(calls, expected);
    ASSERT_EQ(literal.error, FpError::invalidOp);
    BufferSurface canvas(1280, 800, PixelFormat::color);
    Drawing drawing(calls, {4});
    EXPECT_THROW(drawing.run(canvas), platform::EInvalidOp);
    EXPECT_EQ(drawing.callsDone(), literal.callsDone);
    EXPECT_GE(drawing.work().sharedBatches, 1u);
    EXPECT_TRUE(canvas.allReported());
    ASSERT_TRUE(samePixels(canvas, expected));
}

// The halves a batch keeps until it is written: several stores as long as they stay within the
// batch's budget, one store of any size alone, never one more past the budget.
TEST(LayeredBatchTest, KeepsHalvesOfSeveralStoresOnlyWithinItsBudget)
{
    auto store = [](std::size_t megabytes) {
        auto s = std::make_shared<engine::HalfStore>((megabytes << 20) / sizeof(HalfSample), 0);
        s->halves[0] = {};  // the one half the batch's figures read
        return s;
    };
    const auto big = store(30), first = store(10), second = store(10), third = store(10);
    const std::uint8_t cls = 0;
    const PixelRect rect{0, 0, 1, 1};
    const engine::HalfBounds bounds;
    engine::LayeredBatch batch;
    EXPECT_TRUE(batch.fits(nullptr, 0, 1, kRed, big.get()));
    batch.halves(big, big->halves.get(), big->halves.get(), &bounds, &bounds);
    batch.add(1, &cls, 1, kRed, rect);
    EXPECT_TRUE(batch.fits(nullptr, 0, 1, kRed, big.get())) << "the store it keeps";
    EXPECT_FALSE(batch.fits(nullptr, 0, 1, kRed, first.get())) << "past the budget";

    engine::LayeredBatch small;
    small.halves(first, first->halves.get(), first->halves.get(), &bounds, &bounds);
    small.add(1, &cls, 1, kRed, rect);
    ASSERT_TRUE(small.fits(nullptr, 0, 1, kRed, second.get()));
    small.halves(second, second->halves.get(), second->halves.get(), &bounds, &bounds);
    small.add(1, &cls, 1, kRed, rect);
    EXPECT_FALSE(small.fits(nullptr, 0, 1, kRed, third.get()));
    EXPECT_TRUE(small.fits(nullptr, 0, 1, kRed, second.get()));

    // Once written, the batch keeps nothing: two stores fit again.
    std::vector<std::uint32_t> bits(4);
    engine::BufferCanvas canvas(PixelBuffer{bits.data(), 2, 2, 2, PixelFormat::rgb32});
    small.writeDirectly(canvas);
    small.halves(third, third->halves.get(), third->halves.get(), &bounds, &bounds);
    small.add(1, &cls, 1, kRed, rect);
    EXPECT_TRUE(small.fits(nullptr, 0, 1, kRed, first.get()));
}

// A batch whose merge is held while its parts are written (a timed step's last batch, written on
// between two steps) and then merged onto the canvas resized in between: exactly what it wrote
// on the canvas it was written for, as far as the new one holds it; a batch dropped instead
// leaves the canvas as it was.
TEST(LayeredBatchTest, AHeldMergeGoesOntoTheCanvasAsItIsThen)
{
    // Coloured pixels at (100, 50) and (350, 60), white ones at (450, 120) and (650, 20).
    const RawSample samples[] = {{100, 50, 250, 300}, {350, 60, 450, 200}};
    const std::uint8_t cls = 0;
    constexpr std::int32_t kWidth = 500, kHeight = 400;
    auto write = [&](engine::LayeredBatch& batch, std::int32_t width) {
        batch.samples(samples, 2);
        engine::SampleBounds bounds = engine::boundsOf(samples, 2);
        batch.add(2, &cls, 1, kBlue, engine::passRect(bounds, &cls, 1, width, kHeight));
    };
    for (std::int32_t now : {800, 300}) {
        std::vector<std::uint32_t> before(std::size_t(kWidth) * kHeight, 0);
        std::vector<std::uint32_t> after(std::size_t(now) * kHeight, 0);
        engine::Ring ring(1);
        engine::LayeredBatch batch;
        write(batch, kWidth);
        batch.start(PixelBuffer{before.data(), kWidth, kHeight, kWidth, PixelFormat::color}, 2,
                    ring);
        ASSERT_TRUE(ring.holdThen());
        batch.retarget(PixelBuffer{after.data(), now, kHeight, now, PixelFormat::color});
        const PixelRect rect = batch.settle(ring);

        std::vector<std::uint32_t> direct(std::size_t(kWidth) * kHeight, 0);
        engine::BufferCanvas canvas(
            PixelBuffer{direct.data(), kWidth, kHeight, kWidth, PixelFormat::color});
        engine::LayeredBatch reference;
        write(reference, kWidth);
        reference.writeDirectly(canvas);
        for (std::int32_t y = 0; y < kHeight; ++y)
            for (std::int32_t x = 0; x < now; ++x)
                ASSERT_EQ(after[std::size_t(y * now + x)],
                          x < kWidth ? direct[std::size_t(y * kWidth + x)] : 0u)
                    << now << ": " << x << "," << y;
        EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](auto v) { return v == 0; }));
        EXPECT_TRUE(rect.left <= 100 && rect.top <= 50 && rect.right <= std::min(now, kWidth)
                    && rect.bottom <= kHeight && rect.right > 100)
            << now;
    }
    std::vector<std::uint32_t> bits(std::size_t(kWidth) * kHeight, 0);
    engine::Ring ring(1);
    engine::LayeredBatch batch;
    write(batch, kWidth);
    batch.start(PixelBuffer{bits.data(), kWidth, kHeight, kWidth, PixelFormat::color}, 2, ring);
    ASSERT_TRUE(ring.holdThen());
    ring.dropThen();
    ring.finishTasks();
    EXPECT_FALSE(ring.tasksPending());
    EXPECT_TRUE(std::all_of(bits.begin(), bits.end(), [](auto v) { return v == 0; }));
}

// A figure put together from halves that waits in a batch too small to share is written on the
// drawing's thread: the rectangle reported holds its pixels on the canvas written to, of whatever
// size, though the batch has never written shared.
TEST(LayeredBatchTest, ReportsWhatHalvesWrittenOnItsOwnThreadWrite)
{
    auto store = std::make_shared<engine::HalfStore>(2, 2);
    store->halves[0] = {100, 300, FpError::none, FpError::none};  // x1 and x2
    store->halves[1] = {50, 400, FpError::none, FpError::none};   // y1 and y2
    const engine::HalfBounds xb{100, 100, 300, 300};
    const engine::HalfBounds yb{50, 50, 400, 400};
    const std::uint8_t cls = 0;
    const PixelRect white{500, 220, 501, 221};  // (300 + 200, 400 - 180)
    engine::LayeredBatch batch;
    for (std::int32_t size : {640, 1000}) {
        std::vector<std::uint32_t> bits(std::size_t(size) * 480, 0);
        engine::BufferCanvas canvas(PixelBuffer{bits.data(), size, 480, size, PixelFormat::color});
        batch.halves(store, &store->halves[0], &store->halves[1], &xb, &yb);
        batch.add(1, &cls, 1, kRed, engine::BufferCanvas::kNothing);
        batch.writeDirectly(canvas);
        EXPECT_EQ(bits[50 * std::size_t(size) + 100], kRed);
        PixelRect rect;
        ASSERT_TRUE(canvas.takeChanged(rect)) << size;
        EXPECT_TRUE(rect.left <= 100 && rect.top <= 50 && rect.right >= white.right
                    && rect.bottom >= white.bottom && rect.right <= size && rect.bottom <= 480)
            << size << ": " << rect.left << "," << rect.top << "," << rect.right << ","
            << rect.bottom;
    }
}

// A sweep whose writes are shared from the start, stepped in small steps: every step reports all
// it wrote, batches written shared and on the drawing's thread alike, and the picture is the
// literal loops'.
TEST(DirectPath, SharedSweepStepsReportAllTheyWrite)
{
    const SharingFromTheFirstWrite sharing;
    const Parameters values{150, 2, 2, 1, 16, 1};
    MemorySurface expected(1280, 800);
    reference::sweepLiterally(SweepVariant::normal, values, expected);
    BufferSurface canvas(1280, 800, PixelFormat::rgb32);
    Drawing drawing(SweepVariant::normal, values, {4});
    for (int steps = 0; !drawing.done(); ++steps) {
        ASSERT_LT(steps, 100000);
        // Small steps leave batches too small to share; large ones share theirs.
        drawing.step(canvas, steps % 2 == 0 ? 20000 : 1 << 22);
        ASSERT_TRUE(canvas.allReported()) << "step " << steps;
    }
    EXPECT_GE(drawing.work().sharedBatches, 1u);
    ASSERT_TRUE(samePixels(canvas, expected));
}

// Random sample sets, with coordinates near the canvas, far off it, negative (huge as 64-bit
// patterns) or where 32 bits wrap, at random sets of shift classes: every visible pixel the passes
// write lies in the rectangle, and coordinates within 300 (nine bits) give a rectangle near them,
// not the canvas.
TEST(DirectPath, PassRectangleHoldsEveryVisiblePixelWritten)
{
    std::mt19937 random(20261222);
    const std::vector<std::uint8_t> classes{0, 1, 2, 5, 9, 16, 31, 32, 33, 40, 63, kZeroClass};
    // For the trial: a multiple of 2^31 at a small shift, the side of it the coordinates lie
    // on, and which of the four coordinates lie there rather than on the canvas.
    std::int64_t near = 0;
    int nearShift = 0;
    std::int64_t below = 0;
    unsigned nearMask = 0;
    auto coordinate = [&](int regime, int c) -> std::int64_t {
        switch (regime) {
        case 0: return std::uniform_int_distribution<std::int64_t>(0, 300)(random);
        case 1: return std::uniform_int_distribution<std::int64_t>(-3000, 3000)(random);
        case 2:
            return std::uniform_int_distribution<std::int64_t>(0, std::int64_t{1} << 40)(random);
        case 3: return std::uniform_int_distribution<std::int64_t>(INT64_MIN, INT64_MAX)(random);
        default:
            // Within the white offsets of the trial's multiple of 2^31: the offsets wrap at 32
            // bits, and cutting to 32 bits wraps too.
            if ((nearMask >> c & 1) == 0)
                return std::uniform_int_distribution<std::int64_t>(0, 1000)(random);
            return (near + std::uniform_int_distribution<std::int64_t>(0, 400)(random) - below)
                   << nearShift;
        }
    };
    for (int trial = 0; trial < 5000; ++trial) {
        const int regime = trial % 5;
        near = std::uniform_int_distribution<std::int64_t>(1, 4)(random) << 31;
        nearShift = std::uniform_int_distribution<int>(0, 2)(random);
        below = random() % 2 == 0 ? 401 : 0;
        nearMask = std::uniform_int_distribution<unsigned>(1, 15)(random);
        std::vector<RawSample> samples(std::uniform_int_distribution<std::size_t>(1, 20)(random));
        for (RawSample& s : samples)
            s = {coordinate(regime, 0), coordinate(regime, 1), coordinate(regime, 2),
                 coordinate(regime, 3)};
        std::vector<std::uint8_t> passes(std::uniform_int_distribution<std::size_t>(1, 4)(random));
        for (std::uint8_t& c : passes)
            c = classes[std::uniform_int_distribution<std::size_t>(0, classes.size() - 1)(random)];
        const std::int32_t width = 1280, height = 800;
        const PixelRect r = engine::passRect(engine::boundsOf(samples.data(), samples.size()),
                                             passes.data(), passes.size(), width, height);
        auto visit = [&](std::int32_t x, std::int32_t y) {
            if (x < 0 || x >= width || y < 0 || y >= height)
                return;
            ASSERT_TRUE(x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                << "trial " << trial << ": (" << x << ", " << y << ")";
        };
        for (std::uint8_t cls : passes)
            for (const RawSample& s : samples) {
                const SamplePixels p = samplePixels(s, cls);
                visit(p.x1, p.y1);
                visit(p.x2, p.y2);
            }
        if (regime == 0) {
            // Every coordinate shifted is below 512; the white x gains 200.
            EXPECT_LE(r.right, 712) << "trial " << trial;
            EXPECT_LE(r.bottom, 512) << "trial " << trial;
        }
    }
}

TEST(DirectPath, ReportsTheRectangleBeforeAnErrorPropagates)
{
    // Sample 0 of the figure is drawn, sample 1 divides by zero.
    const PoolFigure f = kFailsAtSample1;
    BufferSurface canvas(1280, 800, PixelFormat::rgb32);
    Drawing drawing({{0, kRed, f.radius, f.phaseX, f.phaseY, f.degree, f.density}});
    EXPECT_THROW(drawing.run(canvas), platform::EZeroDivide);
    EXPECT_EQ(canvas.reports, 1);
    EXPECT_TRUE(canvas.allReported());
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

// The pool's threads: started once, shared, and optional.
class WorkerPoolTest : public ::testing::Test {
protected:
    void SetUp() override { pool.limitThreadsForTesting(-1); }  // no threads yet
    void TearDown() override
    {
        pool.limitThreadsForTesting(-1);
        pool.limitMemoryForTesting(-1);
    }
    engine::WorkerPool& pool = engine::WorkerPool::instance();
};

TEST_F(WorkerPoolTest, StartsItsThreadsOnceForEveryDrawing)
{
    const Parameters v{100, 2, 1, 2, 8, 1};
    MemorySurface expected(1280, 800);
    reference::sweepLiterally(V::normal, v, expected);
    setEngineThreads(4);
    for (int i = 0; i < 4; ++i) {
        MemorySurface canvas(1280, 800);
        Drawing(V::normal, v, {4}).run(canvas);
        ASSERT_TRUE(same(canvas, expected));
        // PlotFigure hands large figures to the same threads.
        PlotFigure(0, canvas, kRed, kCenterX, kCenterY, 20000, 3, 2, 5, 1);
    }
    setEngineThreads(0);
    EXPECT_EQ(pool.threads(), 3u);
    EXPECT_EQ(pool.threadsStarted(), 3u);
}

struct ThreadFailureCase {
    const char* name;
    int threadsThatStart;
    engine::WorkerPool::Failure failure;
    bool addressSpace = false;  // the system would start more, but their stacks leave no room
};

void PrintTo(const ThreadFailureCase& c, std::ostream* os) { *os << c.name; }

class ThreadFailureTest : public WorkerPoolTest,
                          public ::testing::WithParamInterface<ThreadFailureCase> {};

TEST_P(ThreadFailureTest, DrawsTheSamePictureWithTheThreadsThatStart)
{
    const ThreadFailureCase& c = GetParam();
    if (c.addressSpace)
        pool.limitMemoryForTesting(c.threadsThatStart);
    else
        pool.limitThreadsForTesting(c.threadsThatStart, c.failure);
    const Parameters v{100, 2, 1, 2, 8, 1};
    const PlotCall large{3, kLime, 20000, 3, 2, 5, 1};  // 125664 samples
    MemorySurface expected(1280, 800), actual(1280, 800);
    reference::sweepLiterally(V::view4, v, expected);
    reference::plotLiterally(large, expected);
    Drawing(V::view4, v, {8}).run(actual);
    Drawing({large}, {15}).run(actual);
    EXPECT_TRUE(same(actual, expected));
    EXPECT_EQ(pool.threads(), unsigned(c.threadsThatStart));
}

using Failure = engine::WorkerPool::Failure;
INSTANTIATE_TEST_SUITE_P(
    Pool, ThreadFailureTest,
    ::testing::Values(ThreadFailureCase{"noThreadSystemError", 0, Failure::systemError},
                      ThreadFailureCase{"noThreadBadAlloc", 0, Failure::badAlloc},
                      ThreadFailureCase{"twoThreadsSystemError", 2, Failure::systemError},
                      ThreadFailureCase{"oneThreadBadAlloc", 1, Failure::badAlloc},
                      ThreadFailureCase{"noRoomForAThread", 0, Failure::systemError, true},
                      ThreadFailureCase{"roomForTwoThreads", 2, Failure::systemError, true}),
    [](const auto& info) { return info.param.name; });

// A window closing during a drawing destroys it: that must not wait for the drawing. The bound
// is generous and fails only if the destructor waits for far more than the pieces in progress.
TEST_F(WorkerPoolTest, ADrawingDestroyedMidwayLetsGoAtOnce)
{
    const Parameters v{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 1};
    MemorySurface canvas(1280, 800);
    for (int i = 0; i < 3; ++i) {
        auto drawing = std::make_unique<Drawing>(V::normal, v, DrawingOptions{8});
        drawing->step(canvas, 200000);
        ASSERT_FALSE(drawing->done());
        const auto start = std::chrono::steady_clock::now();
        drawing.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    }
}

// The engine's faster arithmetic against computeSample(), sample by sample, errors included.
struct ArithmeticCase {
    const char* name;
    PoolFigure figure;
};

void PrintTo(const ArithmeticCase& c, std::ostream* os) { *os << c.name; }

class ArithmeticTest : public ::testing::TestWithParam<ArithmeticCase> {};

TEST_P(ArithmeticTest, RangesAndHalvesGiveComputeSamplesBitsAndErrors)
{
    const Figure f = figureOf(GetParam().figure);
    std::int32_t n = 0;
    ASSERT_EQ(pointCount(f, n), FpError::none);
    ASSERT_GT(n, 0);
    const auto size = static_cast<std::size_t>(n);
    std::vector<RawSample> expected(size), range(size);
    std::vector<FpError> errors(size);
    std::int32_t firstError = n;
    for (std::int32_t i = 0; i < n; ++i) {
        errors[std::size_t(i)] = computeSample(f, i, n, expected[std::size_t(i)]);
        if (errors[std::size_t(i)] != FpError::none && firstError == n)
            firstError = i;
    }
    FpError error = FpError::none;
    ASSERT_EQ(computeRange(f, n, 0, n, range.data(), error), firstError);
    if (firstError < n) {
        EXPECT_EQ(error, errors[std::size_t(firstError)]);
    }
    std::vector<HalfSample> x(size), y(size);
    computeHalves<true>(f, n, x.data());
    computeHalves<false>(f, n, y.data());
    for (std::int32_t i = 0; i < n; ++i) {
        const auto u = std::size_t(i);
        RawSample combined{};
        ASSERT_EQ(name(combineHalves(x[u], y[u], combined)), std::string(name(errors[u])))
            << "sample " << i;
        if (errors[u] != FpError::none)
            continue;
        EXPECT_TRUE(combined.x1 == expected[u].x1 && combined.y1 == expected[u].y1
                    && combined.x2 == expected[u].x2 && combined.y2 == expected[u].y2)
            << "sample " << i;
        if (i < firstError) {
            EXPECT_TRUE(range[u].x1 == expected[u].x1 && range[u].y1 == expected[u].y1
                        && range[u].x2 == expected[u].x2 && range[u].y2 == expected[u].y2)
                << "sample " << i;
        }
    }
}

constexpr double kInf = std::numeric_limits<double>::infinity();
INSTANTIATE_TEST_SUITE_P(
    Figures, ArithmeticTest,
    ::testing::Values(ArithmeticCase{"failsAtSample1", kFailsAtSample1},
                      ArithmeticCase{"overflowsAtSample1", kOverflowsAtSample1},
                      ArithmeticCase{"failsLate", kFailsLate},
                      ArithmeticCase{"severalChunks", kSeveralChunks},
                      ArithmeticCase{"lissajous", {20000, 3, 2, 5, 1}},
                      ArithmeticCase{"start", {90, 1, 1, 1, 16}},
                      ArithmeticCase{"fractional", {-90.5, -0.75, 2.5, -3.25, -1.5}},
                      ArithmeticCase{"infinitePhase", {90, kInf, 1, 1, 1}},
                      ArithmeticCase{"nanPhase", {90, 1, std::nan(""), 2, 1}}),
    [](const auto& info) { return info.param.name; });

// A group of figures put together from halves by the writer, as a sweep's figures are: figures
// that differ only in their density, each drawn by two calls, at shifts 3 and 0.
class HalvesGroupJob final : public engine::Planner {
public:
    HalvesGroupJob(const std::vector<Figure>& figures, const engine::PassList& passes)
    {
        std::size_t halves = 0;
        std::vector<engine::HalvedFigure> table;
        for (const Figure& f : figures) {
            std::int32_t n = 0;
            EXPECT_EQ(pointCount(f, n), FpError::none);
            table.push_back({double(f.density), n, std::int32_t(table.size() + 1)});
            halves += std::size_t(n);
            job_.n += n;
        }
        job_.figure = figures.front();
        job_.color = kLime;
        job_.passes = &passes;
        job_.callsAfter = 2.0L * figures.size();
        job_.halfStore = std::make_shared<engine::HalfStore>(2 * halves, 2 * figures.size());
        job_.halfStore->figures = table;
        job_.halfStore->callsPerFigure = 2;
        job_.figures = std::uint32_t(figures.size());
        job_.yHalf = std::uint32_t(halves);
        job_.ySet = std::uint32_t(figures.size());
        job_.computeX = job_.computeY = true;
    }
    Result next(engine::Job& out) override
    {
        if (given_)
            return Result::end;
        given_ = true;
        out = job_;
        return Result::job;
    }
    long double callsTotal() const override { return job_.callsAfter; }
    long double position() const override { return given_ ? job_.callsAfter : 0; }

private:
    engine::Job job_;
    bool given_ = false;
};

// The group's calls, literally and by the engine's stages, on both paths (the direct buffer,
// where halves that met no error are written without being put together first, and setPixel):
// the same pixels, error and calls completed. Returns the literal outcome.
Outcome expectHalvesGroupDrawsLiterally(const std::vector<Figure>& figures)
{
    std::vector<PlotCall> calls;
    for (const Figure& f : figures)
        for (std::int32_t shift : {3, 0})
            calls.push_back({shift, kLime, double(f.radius), double(f.phaseX), double(f.phaseY),
                             double(f.degree), double(f.density)});
    const engine::PassList passes = engine::reducePasses(3, {3, 0});
    MemorySurface expected(300, 200);
    const Outcome literal = reference::callsLiterally(calls, expected);
    testing::RecordingSurface expectedWrites;
    reference::callsLiterally(calls, expectedWrites);

    auto draw = [&](Surface& canvas) {
        engine::Cutter cutter(std::make_unique<HalvesGroupJob>(figures, passes));
        engine::Ring ring(1);
        engine::Slot slot;
        EXPECT_FALSE(cutter.cut(slot));
        engine::compute(slot);
        engine::Writer writer;
        engine::Progress progress;
        writer.begin(canvas, ring);
        try {
            writer.write(slot, cutter, progress);
            writer.end(canvas);
        } catch (const platform::Exception&) {
            writer.end(canvas, true);
        }
        return Outcome{progress.error, progress.callsDone};
    };
    MemorySurface direct(300, 200);
    EXPECT_EQ(draw(direct), literal);
    EXPECT_TRUE(direct == expected);
    testing::RecordingSurface throughSetPixel;
    EXPECT_EQ(draw(throughSetPixel), literal);
    EXPECT_TRUE(throughSetPixel.writes == expectedWrites.writes);
    return literal;
}

class HalvesWriteTest : public ::testing::TestWithParam<ArithmeticCase> {};

TEST_P(HalvesWriteTest, GiveTheLiteralPixelsAndErrorOnBothPaths)
{
    const Figure f = figureOf(GetParam().figure);
    std::int32_t n = 0;
    ASSERT_EQ(pointCount(f, n), FpError::none);
    ASSERT_GT(n, 0);
    ASSERT_LE(n, std::int32_t(engine::kChunk));
    expectHalvesGroupDrawsLiterally({f});
}

// Figures of a group are written one after the other, and the first to fail ends the drawing
// with the calls of the figures before it completed: here the second (its cotangent is 0 at
// sample 1), between one that draws and one that is never reached.
TEST(HalvesWrite, AGroupStopsAtTheFirstFigureThatFails)
{
    const PoolFigure p = kFailsAtSample1;
    auto withDensity = [&](double density) { return figureOf(p, density); };
    const Outcome failing =
        expectHalvesGroupDrawsLiterally({withDensity(12), withDensity(p.density), withDensity(4)});
    EXPECT_EQ(failing, (Outcome{FpError::zeroDivide, 2}));
    const Outcome drawing =
        expectHalvesGroupDrawsLiterally({withDensity(12), withDensity(4), withDensity(24)});
    EXPECT_EQ(drawing, (Outcome{FpError::none, 6}));
}

INSTANTIATE_TEST_SUITE_P(Figures, HalvesWriteTest,
                         ::testing::Values(ArithmeticCase{"failsAtSample1", kFailsAtSample1},
                                           ArithmeticCase{"overflowsAtSample1",
                                                          kOverflowsAtSample1},
                                           ArithmeticCase{"lissajous", {300, 3, 2, 5, 1}},
                                           ArithmeticCase{"start", {90, 1, 1, 1, 16}}),
                         [](const auto& info) { return info.param.name; });

struct PassCase {
    const char* name;
    std::uint8_t first;
    std::vector<std::uint8_t> tail;
    std::vector<std::uint8_t> passes;
};

void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class ReducePassesTest : public ::testing::TestWithParam<PassCase> {};

TEST_P(ReducePassesTest, KeepsTheLastCallOfEachClassInOrder)
{
    const PassCase& c = GetParam();
    const engine::PassList p = engine::reducePasses(c.first, c.tail);
    EXPECT_EQ(p.first, c.first);
    EXPECT_EQ(std::vector<std::uint8_t>(p.cls.begin(), p.cls.begin() + p.count), c.passes);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ReducePassesTest,
    ::testing::Values(PassCase{"gravityZero", 0, std::vector<std::uint8_t>(16, 0), {0}},
                      PassCase{"allDistinct", 1, {1, 2, 3, 4}, {1, 2, 3, 4}},
                      // A, B, A leaves what B, A leaves, not what A, B leaves
                      PassCase{"returnsToTheFirst", 1, {1, 2, 1}, {2, 1}},
                      PassCase{"periodic", 3, {3, 5, 3, 5, 3}, {5, 3}},
                      PassCase{"zeroClass", 64, {64, 0, 64}, {0, 64}}),
    [](const auto& info) { return info.param.name; });

// The densities that draw, against trying every k5.
struct DensityCase {
    const char* name;
    SweepVariant variant;
    std::int32_t v5;
    std::int32_t k1;
};

void PrintTo(const DensityCase& c, std::ostream* os) { *os << c.name; }

class ActiveDensitiesTest : public ::testing::TestWithParam<DensityCase> {};

TEST_P(ActiveDensitiesTest, AreExactlyTheDensitiesThatDrawOrFail)
{
    const DensityCase& c = GetParam();
    const Parameters v{c.k1, 1, 1, 1, c.v5, 0};
    std::vector<std::int32_t> expected;
    for (std::int64_t k5 = 1; k5 <= c.v5; ++k5) {
        const PlotCall call = sweepCall(c.variant, {c.k1, 1, 1, 1, std::int32_t(k5), 1}, c.v5, 0);
        std::int32_t n = 0;
        const FpError e = pointCount({kCenterX, kCenterY, call.radius, 1, 1, 1, call.density}, n);
        if (e != FpError::none || n >= 1)
            expected.push_back(std::int32_t(k5));
        if (e != FpError::none)
            break;
    }
    std::vector<std::int32_t> actual;
    ASSERT_TRUE(engine::activeDensities(c.variant, v, c.k1, 1 << 22, actual));
    EXPECT_EQ(actual, expected);
    if (expected.size() > 1) {
        EXPECT_FALSE(engine::activeDensities(c.variant, v, c.k1, expected.size() - 1, actual));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sweeps, ActiveDensitiesTest,
    ::testing::Values(DensityCase{"start", V::normal, 16, 90},
                      DensityCase{"radiusOne", V::normal, 16, 1},
                      // odd: the small wrapped densities are found by inverting V5
                      DensityCase{"oddLarge", V::normal, 999999, 3},
                      DensityCase{"oddLargeReflected", V::reflection, 999999, 40},
                      DensityCase{"oddPastHalfRange", V::view3, (1 << 22) + 1, 7},
                      DensityCase{"evenPart", V::view4, 3 << 20, 2000},
                      // 2^30 x k5 is 0 at k5 = 4
                      DensityCase{"wrapsToZero", V::normal, 1 << 30, 1},
                      DensityCase{"wrapsToZeroLargeRadius", V::reflection, 1 << 30, 100000000},
                      DensityCase{"scanned", V::normal, 1000, 500},
                      DensityCase{"wideRadius", V::view3, 5000, 70000}),
    [](const auto& info) { return info.param.name; });

// The writes a sweep is expected to make, which decide whether they are shared from the start,
// are within a factor of two of those it makes; sweeps that would take long to look at are not
// looked at (0).
TEST(ExpectedWrites, AreAboutThoseTheSweepMakes)
{
    const struct {
        V variant;
        Parameters values;
    } sweeps[] = {
        {V::normal, {400, 2, 2, 2, 16, 1}},
        {V::reflection, {300, 3, 2, 2, 7, 5}},
        {V::view3, {120, 2, 3, 1, 40, 0}},
        {V::view4, {60, 1, 1, 3, 3, -9}},
    };
    for (const auto& sweep : sweeps) {
        const std::uint64_t expected =
            engine::sweepPlanner(sweep.variant, sweep.values)->expectedWrites();
        MemorySurface canvas(1280, 800);
        Drawing drawing(sweep.variant, sweep.values, {1});
        drawing.run(canvas);
        const auto made = double(drawing.work().pixelWrites);
        const std::string what = describe(sweep.variant, sweep.values, 1);
        EXPECT_GE(double(expected), made / 2) << what;
        EXPECT_LE(double(expected), made * 2) << what;
    }
    EXPECT_EQ(engine::sweepPlanner(V::normal, {100000, 1, 1, 1, 999999, 1})->expectedWrites(), 0u);
}

}  // namespace
}  // namespace figures
