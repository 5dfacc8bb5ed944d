// The engine's arithmetic against computeSample(), and figures put together from shared halves.

#include "engine_support.h"

namespace figures {
namespace {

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
        engine::Slot& slot = ring.toPlan();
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

// Jobs given as they are, in order.
class ListedJobs final : public engine::Planner {
public:
    explicit ListedJobs(std::vector<engine::Job> jobs) : jobs_(std::move(jobs)) {}
    Result next(engine::Job& out) override
    {
        if (next_ == jobs_.size())
            return Result::end;
        out = jobs_[next_++];
        return Result::job;
    }
    long double callsTotal() const override { return 0; }
    long double position() const override { return 0; }

private:
    std::vector<engine::Job> jobs_;
    std::size_t next_ = 0;
};

// A job of figure on its own, written in passes.
engine::Job jobOf(const Figure& figure, const engine::PassList& passes)
{
    engine::Job job;
    job.figure = figure;
    EXPECT_EQ(pointCount(figure, job.n), FpError::none);
    job.passes = &passes;
    return job;
}

// Two groups of the figures at densities (of a figure at PhaseX 1, then 2), at one t: the first
// computes its x halves and the y halves, the second its own x halves and reads those y halves.
struct GroupsSharingY {
    engine::Job computing;
    engine::Job reading;
};

GroupsSharingY groupsSharingY(const Figure& figure, const std::vector<double>& densities,
                              const engine::PassList& passes)
{
    const auto sets = std::uint32_t(densities.size());
    std::vector<engine::HalvedFigure> table;
    std::uint32_t halves = 0;
    for (double density : densities) {
        Figure f = figure;
        f.density = density;
        std::int32_t n = 0;
        EXPECT_EQ(pointCount(f, n), FpError::none);
        table.push_back({density, n, std::int32_t(table.size() + 1)});
        halves += std::uint32_t(n);
    }
    GroupsSharingY g;
    g.computing.figure = figure;
    g.computing.figure.phaseX = 1;
    g.computing.n = std::int32_t(halves);
    g.computing.passes = &passes;
    g.computing.halfStore = std::make_shared<engine::HalfStore>(3 * std::size_t(halves), 3 * sets);
    g.computing.halfStore->figures = table;
    g.computing.figures = sets;
    g.computing.yHalf = halves;
    g.computing.ySet = sets;
    g.computing.computeX = g.computing.computeY = true;
    g.reading = g.computing;
    g.reading.figure.phaseX = 2;
    g.reading.xHalf = 2 * halves;
    g.reading.xSet = 2 * sets;
    g.reading.computeY = false;
    return g;
}

// A slot that stops at an error before the halves it was to compute lets a later slot, whose
// group reads them, be computed (its visible writes are then not found): without the sets marked
// abandoned, the later slot would wait for them for ever.
TEST(HalvesWrite, ASlotStoppedByAnErrorLetsGoOfTheHalvesItWasToCompute)
{
    const engine::PassList passes = engine::reducePasses(0, {0});
    const engine::Job failing = jobOf(figureOf(kFailsAtSample1), passes);
    const GroupsSharingY groups = groupsSharingY(figureOf({500, 1, 1, 1, 1}), {1}, passes);
    const std::int32_t n = groups.computing.n;
    ASSERT_LE(failing.n + n, std::int32_t(engine::kChunk));
    ASSERT_GT(failing.n + 2 * n, std::int32_t(engine::kChunk));

    engine::Cutter cutter(
        std::make_unique<ListedJobs>(std::vector{failing, groups.computing, groups.reading}));
    engine::Ring ring(1);
    engine::Slot& stopped = ring.toPlan();
    stopped.geometry = {300, 200, 301};
    cutter.cut(stopped);
    ASSERT_EQ(stopped.segments.size(), 2u);
    ring.planned();
    engine::Slot& later = ring.toPlan();
    later.geometry = stopped.geometry;
    cutter.cut(later);
    ASSERT_EQ(later.segments.size(), 1u);

    engine::compute(stopped);
    EXPECT_EQ(stopped.errorSegment, 0);
    engine::compute(later);
    ASSERT_EQ(later.foundFrom[1] - later.foundFrom[0], 1u);
    EXPECT_FALSE(later.found[later.foundFrom[0]].there());
}

// What computing a slot fills is sized when the slot is planned, so that a pool thread computing
// it allocates nothing: a thread short of memory part way would leave a group that reads the
// halves it was to compute waiting for ever. Here a figure of its own and two groups of two
// figures, the second reading the first's y halves; each figure's visible writes are found.
TEST(HalvesWrite, APlannedSlotIsComputedWithoutAllocating)
{
    const engine::PassList passes = engine::reducePasses(0, {0});
    const engine::Job alone = jobOf(figureOf({90, 1, 1, 1, 16}), passes);
    const GroupsSharingY groups = groupsSharingY(figureOf({50, 1, 1, 1, 1}), {1, 2}, passes);

    engine::Cutter cutter(
        std::make_unique<ListedJobs>(std::vector{alone, groups.computing, groups.reading}));
    engine::Ring ring(1);
    engine::Slot& slot = ring.toPlan();
    slot.geometry = {1280, 800, 1283};
    cutter.cut(slot);
    ASSERT_EQ(slot.segments.size(), 3u);
    ring.planned();
    const void* bounds = slot.bounds.data();
    const void* found = slot.found.data();
    const void* foundFrom = slot.foundFrom.data();
    engine::compute(slot);
    EXPECT_EQ(slot.bounds.data(), bounds);
    EXPECT_EQ(slot.found.data(), found);
    EXPECT_EQ(slot.foundFrom.data(), foundFrom);
    ASSERT_EQ(slot.found.size(), 5u);
    for (const engine::FoundWrites& f : slot.found)
        EXPECT_TRUE(f.there());
}

INSTANTIATE_TEST_SUITE_P(Figures, HalvesWriteTest,
                         ::testing::Values(ArithmeticCase{"failsAtSample1", kFailsAtSample1},
                                           ArithmeticCase{"overflowsAtSample1",
                                                          kOverflowsAtSample1},
                                           ArithmeticCase{"lissajous", {300, 3, 2, 5, 1}},
                                           ArithmeticCase{"start", {90, 1, 1, 1, 16}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace figures
