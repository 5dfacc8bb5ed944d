// The planner's reductions on their own: the passes of a run, the densities that draw, and the
// writes a sweep is expected to make.

#include "engine_support.h"

namespace figures {
namespace {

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
