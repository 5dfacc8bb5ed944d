/*
 * Checks how a sweep's parameters become plot calls and what those calls paint. The order and
 * number of calls come from reference::forEachCall, which calls() gathers into a vector, while
 * sweepCallCount, sweepCall, liveInSlices and runSweep are called directly. A table of cases pins
 * the arguments sweepCall makes for four variants, 32-bit wrap included. The last tests run whole
 * sweeps into memory surfaces and read pixels back, so they cover counters, arguments and drawing
 * together.
 */
#include "figure/sweeps.h"

#include "figure/plot.h"
#include "platform/errors.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <vector>

namespace figures {
namespace {

// The callback returns true to keep the enumeration going, so the vector holds the whole sweep in
// order; a callback that returns false ends it early, as the start sweep's test does after 17
// calls.
std::vector<PlotCall> calls(SweepVariant variant, const Parameters& values)
{
    std::vector<PlotCall> out;
    reference::forEachCall(variant, values, [&](const PlotCall& c) {
        out.push_back(c);
        return true;
    });
    return out;
}

TEST(Sweep, StartValuesMakeV1V2V3V4V5V5Calls)
{
    // The start values are 90, 1, 1, 1, 16 and 0, so the product is 90 x 1 x 1 x 1 x 16 x 16 =
    // 23040.
    EXPECT_EQ(calls(SweepVariant::normal, {}).size(), 23040u);
    EXPECT_EQ(sweepCallCount({}), 23040);
    // Density bounds both k5 and k6, so its 5 counts twice: 3 x 2 x 4 x 1 x 5 x 5 = 600. The last
    // value, 7, is no factor. The bounds differ from one another so that a swapped or dropped one
    // changes the product.
    const Parameters mixed{3, 2, 4, 1, 5, 7};
    EXPECT_EQ(calls(SweepVariant::view3, mixed).size(), 3u * 2 * 4 * 1 * 5 * 5);
    EXPECT_EQ(sweepCallCount(mixed), 3 * 2 * 4 * 1 * 5 * 5);
}

// The live view draws a figure in slices from 65537 samples on; one whose count fails or is not
// positive goes to PlotFigure at once, which raises or draws nothing.
TEST(LiveView, DrawsInSlicesOnlyFiguresOfMoreThan65536Samples)
{
    // The counts beside the rows match 2 x pi x radius / density, rounded: 52152 gives 327680.7 /
    // 5, or 65536, and 52153 gives 65537, the first count drawn in slices.
    const struct {
        Parameters values;
        bool inSlices;
    } cases[] = {
        {{52152, 1, 1, 1, 5, 0}, false},   // 65536 samples
        {{52153, 1, 1, 1, 5, 0}, true},    // 65537
        {{52153, 1, 1, 1, 5, 7}, true},    // the shift does not count
        {{3000000, 1, 1, 1, 1, 0}, true},  // 18849556
        {{90, 1, 1, 1, 16, 0}, false},     // the start figure
        {{90, 1, 1, 1, 0, 0}, false},      // x/0
        {{-52153, 1, 1, 1, 5, 0}, false},  // a negative count
    };
    for (const auto& c : cases)
        EXPECT_EQ(liveInSlices(liveCall(c.values)), c.inSlices)
            << c.values.radius << " " << c.values.density;
}

TEST(Sweep, ANonPositiveBoundMakesNoCall)
{
    // Each of the five bounding fields in turn takes 0, -1 and the smallest int32 while the others
    // stay at 2, so a single bad bound must be enough to empty the sweep.
    for (int bound = 0; bound < 5; ++bound) {
        for (std::int32_t value : {0, -1, INT32_MIN}) {
            Parameters p{2, 2, 2, 2, 2, 1};
            // The pointers lead into the p built afresh in this round, so a spoilt field does not
            // carry over into the next case.
            std::int32_t* fields[] = {&p.radius, &p.phaseX, &p.phaseY, &p.degree, &p.density};
            *fields[bound] = value;
            EXPECT_TRUE(calls(SweepVariant::normal, p).empty()) << bound << " " << value;
            // Plain multiplication is not enough here: density enters twice, so a density of -1
            // would give 2 x 2 x 2 x 2 x 1 = 16 although no call is made.
            EXPECT_EQ(sweepCallCount(p), 0);
        }
    }
    // Gravity sets no bound.
    EXPECT_EQ(calls(SweepVariant::normal, {1, 1, 1, 1, 1, -5}).size(), 1u);
}

TEST(Sweep, CountersRunInNestedOrderWithTheInnermostFastest)
{
    // Radius, degree and density are 2 and the rest 1, so 2 x 2 x 2 x 2 = 16 calls, density
    // counting for both k5 and k6.
    const auto c = calls(SweepVariant::normal, {2, 1, 1, 2, 2, 1});
    ASSERT_EQ(c.size(), 16u);
    // k1, k4, k5, k6 as radius, degree, density / V5, shift / V6
    std::vector<std::array<double, 4>> seen;
    // Density is V5 x k5 with V5 = 2, so halving it gives back k5; shift is V6 x k6 with V6 = 1,
    // which is k6 itself.
    for (const auto& call : c)
        seen.push_back({call.radius, call.degree, call.density / 2, double(call.shift)});
    // A call's index is 8(k1 - 1) + 4(k4 - 1) + 2(k5 - 1) + (k6 - 1), so the entries at 1, 2, 4
    // and 8 each show one counter stepping while the others are at 1.
    EXPECT_EQ(seen[0], (std::array<double, 4>{1, 1, 1, 1}));
    EXPECT_EQ(seen[1], (std::array<double, 4>{1, 1, 1, 2}));
    EXPECT_EQ(seen[2], (std::array<double, 4>{1, 1, 2, 1}));
    EXPECT_EQ(seen[4], (std::array<double, 4>{1, 2, 1, 1}));
    EXPECT_EQ(seen[8], (std::array<double, 4>{2, 1, 1, 1}));
    EXPECT_EQ(seen[15], (std::array<double, 4>{2, 2, 2, 2}));
}

// One row of the table: k, v5 and v6 go into sweepCall, and expected lists shift, colour, radius,
// the two phases, degree and density in that order.
struct VariantCase {
    const char* name;
    SweepVariant variant;
    Counters k;
    std::int32_t v5, v6;
    PlotCall expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the row's raw
// bytes.
void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

class SweepCallTest : public ::testing::TestWithParam<VariantCase> {};

TEST_P(SweepCallTest, MakesTheVariantsArguments)
{
    const VariantCase& c = GetParam();
    EXPECT_EQ(sweepCall(c.variant, c.k, c.v5, c.v6), c.expected);
}

using V = SweepVariant;
// In the "normal" row shift is 7 x 3 = 21 and density 16 x 6 = 96. The view rows' degrees fit an
// exclusive or with 2: view4 has k4 xor 2, so 4 gives 6, and view3 has -k4 xor 2, so -1 gives -3.
// In "shiftWraps", 3 x 2^30 less 2^32 is -2^30.
INSTANTIATE_TEST_SUITE_P(
    Variants, SweepCallTest,
    ::testing::Values(
        VariantCase{"normalFirst", V::normal, {1, 1, 1, 1, 1, 1}, 16, 0, {0, kRed, 1, 1, 1, 1, 16}},
        VariantCase{"normal", V::normal, {2, 3, 4, 5, 6, 7}, 16, 3, {21, kRed, 2, 3, 4, 5, 96}},
        VariantCase{"reflection",
                    V::reflection,
                    {2, 3, 4, 5, 6, 7},
                    16,
                    3,
                    {-21, kBlue, -2, -3, -4, -5, -96}},
        VariantCase{
            "view3First", V::view3, {1, 1, 1, 1, 1, 1}, 16, 0, {0, kLime, -1, -2, -1, -3, -16}},
        VariantCase{
            "view3k4is2", V::view3, {1, 1, 1, 2, 1, 1}, 16, 0, {0, kLime, -1, -2, -1, -4, -16}},
        VariantCase{
            "view3k4is3", V::view3, {1, 1, 1, 3, 1, 1}, 16, 0, {0, kLime, -1, -2, -1, -1, -16}},
        VariantCase{
            "view3k4is4", V::view3, {1, 1, 1, 4, 1, 1}, 16, 0, {0, kLime, -1, -2, -1, -2, -16}},
        VariantCase{
            "view4First", V::view4, {1, 1, 1, 1, 1, 1}, 16, 1, {1, kYellow, 1, 2, 1, 3, 16}},
        VariantCase{
            "view4k4is2", V::view4, {1, 1, 1, 2, 1, 1}, 16, 1, {1, kYellow, 1, 2, 1, 0, 16}},
        VariantCase{
            "view4k4is3", V::view4, {1, 1, 1, 3, 1, 1}, 16, 1, {1, kYellow, 1, 2, 1, 1, 16}},
        VariantCase{
            "view4k4is4", V::view4, {1, 1, 1, 4, 1, 1}, 16, 1, {1, kYellow, 1, 2, 1, 6, 16}},
        // 32-bit wrap: V5 x k5 = 2^32 is 0, -(-2^31) is -2^31, 2^30 x 2 x 2 wraps to 0
        VariantCase{"densityWrapsToZero",
                    V::normal,
                    {1, 1, 1, 1, 4, 1},
                    1 << 30,
                    0,
                    {0, kRed, 1, 1, 1, 1, 0}},
        VariantCase{"negationWraps",
                    V::reflection,
                    {1, 1, 1, 1, 1, 1},
                    INT32_MIN,
                    INT32_MIN,
                    {INT32_MIN, kBlue, -1, -1, -1, -1, double(INT32_MIN)}},
        VariantCase{"doublingWraps",
                    V::view4,
                    {1, 1 << 30, 1, 1, 1, 1},
                    1,
                    0,
                    {0, kYellow, 1, double(INT32_MIN), 1, 3, 1}},
        VariantCase{"shiftWraps",
                    V::normal,
                    {1, 1, 1, 1, 1, 3},
                    1,
                    1 << 30,
                    {-(1 << 30), kRed, 1, 1, 1, 1, 1}}),
    [](const auto& info) { return info.param.name; });

// The second bound is 0, so nothing is stored; with 1 there the vector would have to hold
// 2147483647 calls.
TEST(Sweep, LoopsEndAtTheLargestBound)
{
    // Counting up to 2147483647 must end without the counter overflowing.
    EXPECT_TRUE(calls(SweepVariant::normal, {INT32_MAX, 0, 1, 1, 1, 0}).empty());
}

TEST(Sweep, ReflectionMirrorsNormalsColouredPointsAndSharesItsWhitePoints)
{
    const Parameters start{};
    MemorySurface normal(1280, 800), reflection(1280, 800);
    runSweep(SweepVariant::normal, start, normal);
    runSweep(SweepVariant::reflection, start, reflection);
    int red = 0;
    for (int y = 0; y < 800; ++y) {
        for (int x = 0; x < 1280; ++x) {
            const Color n = normal.pixel(x, y);
            if (n == kWhite) {
                EXPECT_EQ(reflection.pixel(x, y), kWhite) << x << "," << y;
            }
            if (n == kRed) {
                ++red;
                // This is a half turn about the centre (640, 250), x to 2 x 640 - x and y to 2 x
                // 250 - y: (640, 340) goes to (640, 160).
                const int mx = 1280 - x, my = 500 - y;
                // A red pixel may lie under a white one in the other sweep.
                EXPECT_TRUE(reflection.pixel(mx, my) == kBlue || reflection.pixel(mx, my) == kWhite)
                    << x << "," << y;
            }
        }
    }
    // Without this the loop would also pass on a surface where nothing red was painted.
    EXPECT_GT(red, 1000);
}

TEST(Sweep, NormalStartsWithRadiusTwoAndEndsWithTheStartFigure)
{
    // The first pixels of the start sweep come from k1 = 2, k5 = 1, written 16 times over.
    std::vector<PlotCall> drawing;
    // Only calls with at least one sample are kept. At density 16, radius 1 gives 6.28 / 16, which
    // rounds to 0, and radius 2 gives 12.57 / 16, which rounds to 1. Radius 2 with k5 = 2 is back
    // at 0, so the 17th kept call has radius 3.
    reference::forEachCall(SweepVariant::normal, {}, [&](const PlotCall& c) {
        std::int32_t n = 0;
        pointCount({640, 250, c.radius, c.phaseX, c.phaseY, c.degree, c.density}, n);
        if (n > 0)
            drawing.push_back(c);
        return drawing.size() < 17;
    });
    ASSERT_EQ(drawing.size(), 17u);
    EXPECT_EQ(drawing[0], (PlotCall{0, kRed, 2, 1, 1, 1, 16}));
    // V6 is 0 in the start values, so the 16 steps of k6 all give shift 0 and the same call.
    EXPECT_EQ(drawing[15], drawing[0]);
    EXPECT_EQ(drawing[16].radius, 3);

    MemorySurface sweep(1280, 800);
    runSweep(SweepVariant::normal, {}, sweep);
    // Sample 0 lies radius pixels below the centre, here at 250 + 2 = 252.
    EXPECT_EQ(sweep.pixel(640, 252), kRed);
    EXPECT_EQ(sweep.pixel(447, 459), kWhite);
    EXPECT_EQ(sweep.pixel(640, 340), kRed);  // k1 = 90: the start figure's sample 0
}

TEST(Sweep, GravityOneReflectionPaintsOnlyTheOrigin)
{
    // Shift is -k6, which shifts by 31, 30, ... 16 bits.
    MemorySurface surface(1280, 800);
    runSweep(SweepVariant::reflection, {90, 1, 1, 1, 16, 1}, surface);
    // ASSERT stops at the first wrong pixel, where EXPECT could print a message for each of
    // 1024000.
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1280; ++x)
            ASSERT_EQ(surface.pixel(x, y), (x == 0 && y == 0) ? kBlue : kBlack) << x << "," << y;
}

}  // namespace
}  // namespace figures
