// The literal reference against values worked out by hand (and with arbitrary-precision
// arithmetic where a coordinate is large), not by the program: the Gravity shift, the two pixels
// of a sample, whole small figures with their errors, and the calls of the four sweeps.

#include "recording_surface.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace figures {
namespace {

using testing::PixelWrite;
using testing::RecordingSurface;

// Written out here rather than taken from reference.h, so a wrong kRefRed or kRefWhite there makes
// the tables below disagree. Red is the low byte.
constexpr Color kR = 0x0000FF;  // clRed
constexpr Color kW = 0xFFFFFF;  // clWhite

// Each row is one value and one count, so together the rows reach all three branches of
// gravityShift and the final cut to 32 bits.
TEST(ReferenceGravity, ShiftsEachCoordinateAsTheProgramsInt64Shr)
{
    // 2^63 as a bit pattern, a lone top bit: its low 32 bits are 0, so shift 0 gives 0, and shift
    // 32 brings the bit to the sign of the result.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t value;
        // Signed, because a sweep's Gravity product can be negative. The count is its low byte:
        // -252 becomes 4, -1 becomes 255 and so shifts by 31.
        std::int32_t shift;
        std::int32_t want;
    };
    // A small negative value looks arithmetically shifted up to a count of 32, since the zeros
    // that come in lie above the 32 bits kept: -640 shr 4 is 0x0FFFFFFFFFFFFFD8, cut to 0xFFFFFFD8
    // = -40. From 33 on the zeros show. For the cut itself, 5000000000 - 2^32 = 705032704, while
    // 5000000000 shr 1 = 2500000000 has bit 31 set and turns negative.
    const Case cases[] = {
        {640, 0, 640},
        {640, 1, 320},
        {640, 9, 1},
        {640, 10, 0},
        // Logical: a negative value's sign bits come in as zeros.
        {-640, 0, -640},
        {-640, 1, -320},
        {-640, 4, -40},
        {-640, 32, -1},
        {-640, 33, 0x7FFFFFFF},
        {-640, 40, 0xFFFFFF},
        {-640, 63, 1},
        // Cut to 32 bits after the shift.
        {5000000000, 0, 705032704},
        {5000000000, 1, -1794967296},
        {0x123456789, 4, 0x12345678},
        {0x123456789, 32, 1},
        {0x123456789, 36, 0},
        {kMin, 0, 0},
        {kMin, 32, std::numeric_limits<std::int32_t>::min()},
        {kMin, 63, 1},
        {kMax, 0, -1},
        {kMax, 32, 0x7FFFFFFF},
        // 64 ... 127 clear the value.
        {-640, 64, 0},
        {-640, 100, 0},
        {-640, 127, 0},
        {0x123456789, 68, 0},
        // 128 ... 255 shift by their low five bits, 32 ... 63 of them included.
        {-640, 128, -640},
        {-640, 129, -320},
        {-640, 160, -640},
        {0x123456789, 164, 0x12345678},
        {10737418240, 159, 5},
        {10737418240, 255, 5},
        // Only the count's low byte counts.
        {640, 256, 640},
        {640, 257, 320},
        {0x123456789, 260, 0x12345678},
        {0x123456789, -252, 0x12345678},
        {10737418240, -1, 5},
        {640, -256, 640},
        {-640, 320, 0},
        {-640, std::numeric_limits<std::int32_t>::min(), -640},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reference::gravityShift(c.value, c.shift), c.want)
            << c.value << " shr " << c.shift;
}

// plotPixels is called directly with coordinates already rounded, so a failure here lies in the
// shift, the offsets or the write order and not in the trigonometry.
TEST(ReferencePixels, ColouredThenWhiteWithTheWhiteOffsetsWrapping)
{
    struct Case {
        reference::Rounded sample;
        std::int32_t shift;
        // In the order drawn. The white pixel comes second, so it wins where both fall on the same
        // place.
        std::vector<PixelWrite> want;
    };
    // The offsets are added after the shift: at shift 1, X2 = 234 gives 117 + 200 = 317, where
    // adding first would give 434 shr 1 = 217. An odd negative value rounds down, -5 to -3. In the
    // last row 2147483547 + 200 passes 2^31 - 1 and wraps to -2147483549, and -2147483600 - 180
    // wraps the other way to 2147483516.
    const Case cases[] = {
        {{640, 260, 234, 634}, 0, {{640, 260, kR}, {434, 454, kW}}},
        {{640, 260, 234, 634}, 1, {{320, 130, kR}, {317, 137, kW}}},
        {{640, 260, 234, 634}, 64, {{0, 0, kR}, {200, -180, kW}}},
        {{-5, 7, -5, 7}, 1, {{-3, 3, kR}, {197, -177, kW}}},
        {{-5, 7, 2147483547, -2147483600}, 0, {{-5, 7, kR}, {-2147483549, 2147483516, kW}}},
    };
    for (const Case& c : cases) {
        // A new surface for each case, because writes only grows.
        RecordingSurface canvas;
        reference::plotPixels(canvas, c.sample, c.shift, kR);
        EXPECT_EQ(canvas.writes, c.want) << "shift " << c.shift;
    }
}

// One plotLiterally call with its expected end. An error and some writes can both be expected, as
// the samples before a failing one stay drawn.
struct FigureCase {
    // Also used as the test's name by the lambda at the end of the table, so it must be unique and
    // made of letters, digits and underscores.
    const char* name;
    // Initialised in the order shift, colour, radius, phase X, phase Y, degree, density.
    PlotCall call;
    // The number of samples drawn at most, not the count N: N still sets the spacing of the
    // samples, so a limited figure is a prefix of the full one.
    std::int32_t limit;
    FpError error;
    std::vector<PixelWrite> writes;
};

class ReferenceFigure : public ::testing::TestWithParam<FigureCase> {};

TEST_P(ReferenceFigure, DrawsTheWorkedOutPixelsAndError)
{
    const FigureCase& c = GetParam();
    RecordingSurface canvas;
    EXPECT_EQ(reference::plotLiterally(c.call, canvas, c.limit), c.error);
    // Compared even when an error is expected, so that a sample which fails part way must not have
    // drawn its coloured pixel.
    EXPECT_EQ(canvas.writes, c.writes);
}

// The count is an int32 too, so this limit cannot cut a figure short.
constexpr std::int32_t kAll = std::numeric_limits<std::int32_t>::max();
// As a density it makes N equal to the rounded radius, since 2 * Radius * pi / (2 pi) = Radius.
constexpr double k2Pi = 6.283185307179586;  // 2 pi as a double

// Radius 2^60 with N = 2 and PhaseX 0.1: sample 1's X2 is about 9.97 x 2^60, beyond the 64-bit
// range, after sample 0 drew at Gravity 40.
const PlotCall kBigFailing{40, kR, 0x1p60, 0.1, 1, 1, 3.6220097290385613e18};
// At t = 0, X1 = 640 shr 40 = 0 and Y1 = (250 + 2^60) shr 40 = 2^20. X2 and Y2 are negative, so
// the logical shift leaves them just under 2^24: tan(-0.1) * 2^20 is about -105209, giving
// 16777216 - 105209 + 200 = 16672207.
const std::vector<PixelWrite> kBigSample0{{0, 1048576, kR}, {16672207, 16103753, kW}};

// Sample 1 of Radius10, traced: t = pi/4, so X1 = 640 + 7.07 gives 647 and Y1 = 257. tan(pi/4 - 1)
// is about -0.218, so X2 = 247.8 rounds to 248 and is drawn at 448, and Y2 = 640 - 45.9 rounds to
// 594 and is drawn at 414. Gravity 129 repeats the pixels of Gravity 1, as 129 mod 32 = 1. The
// rows without writes fail in the count or in sample 0, or have a negative count.
INSTANTIATE_TEST_SUITE_P(
    Table, ReferenceFigure,
    ::testing::Values(
        // N = Round(20 pi / 16) = 4: t = 0, pi/4, pi/2, 3pi/4.
        FigureCase{"Radius10",
                   {0, kR, 10, 1, 1, 1, 16},
                   kAll,
                   FpError::none,
                   {{640, 260, kR},
                    {434, 454, kW},
                    {647, 257, kR},
                    {448, 414, kW},
                    {650, 250, kR},
                    {456, 476, kW},
                    {647, 243, kR},
                    {496, 462, kW}}},
        FigureCase{"Radius10Gravity1",
                   {1, kR, 10, 1, 1, 1, 16},
                   kAll,
                   FpError::none,
                   {{320, 130, kR},
                    {317, 137, kW},
                    {323, 128, kR},
                    {324, 117, kW},
                    {325, 125, kR},
                    {328, 148, kW},
                    {323, 121, kR},
                    {348, 141, kW}}},
        FigureCase{"Radius10Gravity129",
                   {129, kR, 10, 1, 1, 1, 16},
                   kAll,
                   FpError::none,
                   {{320, 130, kR},
                    {317, 137, kW},
                    {323, 128, kR},
                    {324, 117, kW},
                    {325, 125, kR},
                    {328, 148, kW},
                    {323, 121, kR},
                    {348, 141, kW}}},
        FigureCase{"Radius10Gravity64",
                   {64, kR, 10, 1, 1, 1, 16},
                   kAll,
                   FpError::none,
                   {{0, 0, kR},
                    {200, -180, kW},
                    {0, 0, kR},
                    {200, -180, kW},
                    {0, 0, kR},
                    {200, -180, kW},
                    {0, 0, kR},
                    {200, -180, kW}}},
        FigureCase{"Radius10FirstTwoSamples",
                   {0, kR, 10, 1, 1, 1, 16},
                   2,
                   FpError::none,
                   {{640, 260, kR}, {434, 454, kW}, {647, 257, kR}, {448, 414, kW}}},
        // N = Round(40 pi / 16) = 8, s = i / 4, phases 2 and 3.
        FigureCase{"Radius20Phases2And3Degree2",
                   {0, kR, 20, 2, 3, 2, 16},
                   kAll,
                   FpError::none,
                   {{640, 270, kR},
                    {494, 600, kW},
                    {648, 269, kR},
                    {396, 475, kW},
                    {654, 267, kR},
                    {441, 457, kW},
                    {658, 264, kR},
                    {457, 433, kW},
                    {660, 260, kR},
                    {494, 600, kW},
                    {658, 255, kR},
                    {396, 475, kW},
                    {654, 250, kR},
                    {441, 457, kW},
                    {648, 245, kR},
                    {457, 433, kW}}},
        // N = Round(2 x 4294967298 x pi / 2pi) = 2^32 + 2, kept as 2; Y1 of sample 0 is
        // 2^32 + 252 and the white coordinates wrap.
        FigureCase{"CountAndCoordinatesCutTo32Bits",
                   {0, kR, 4294967298, 1, 1, 1, k2Pi},
                   kAll,
                   FpError::none,
                   {{640, 252, kR},
                    {1900919795, 1537200968, kW},
                    {642, 250, kR},
                    {-1537200058, -1900918885, kW}}},
        FigureCase{"CoordinateOutOfRangeAfterASample", kBigFailing, kAll, FpError::invalidOp,
                   kBigSample0},
        FigureCase{"StoppedBeforeTheFailingSample", kBigFailing, 1, FpError::none, kBigSample0},
        // N = Round(-20 pi / 16) = -4: the loop does not run, whatever the phases.
        FigureCase{"NegativeCount", {0, kR, -10, 0, 0, 1, 16}, kAll, FpError::none, {}},
        FigureCase{"ZeroDensity", {0, kR, 10, 1, 1, 1, 0}, kAll, FpError::zeroDivide, {}},
        FigureCase{"ZeroRadiusAndDensity", {0, kR, 0, 1, 1, 1, 0}, kAll, FpError::invalidOp, {}},
        FigureCase{"CountOutOfRange", {0, kR, 1e30, 1, 1, 1, 1}, kAll, FpError::invalidOp, {}},
        // t = 0 at sample 0: t / 0 is 0/0.
        FigureCase{"ZeroPhaseX", {0, kR, 10, 0, 1, 1, 16}, kAll, FpError::invalidOp, {}},
        FigureCase{"ZeroPhaseY", {0, kR, 10, 1, 0, 1, 16}, kAll, FpError::invalidOp, {}}),
    [](const ::testing::TestParamInfo<FigureCase>& info) { return info.param.name; });

// The order matters as much as the values, because later calls draw over earlier ones.
TEST(ReferenceSweeps, MakeTheButtonsCallsInLoopOrder)
{
    constexpr Color kBlue = 0xFF0000, kLime = 0x00FF00, kYellow = 0x00FFFF;
    // Radius 1, phases 1 and 1, Degree 1, Density 2, Gravity 3: k5 and k6 go through 1 and 2.
    const Parameters v{1, 1, 1, 1, 2, 3};
    struct Case {
        SweepVariant variant;
        std::vector<PlotCall> want;
    };
    // The shift changes from call to call and the density only every second one, since k6 is the
    // innermost counter. Density bounds both the k5 and the k6 loop, hence 2 * 2 = 4 calls. The
    // xor acts on the Degree after its sign is set: 1 xor 2 = 3 in view4, but -3 in view3.
    const Case cases[] = {
        {SweepVariant::normal,
         {{3, kR, 1, 1, 1, 1, 2},
          {6, kR, 1, 1, 1, 1, 2},
          {3, kR, 1, 1, 1, 1, 4},
          {6, kR, 1, 1, 1, 1, 4}}},
        {SweepVariant::reflection,
         {{-3, kBlue, -1, -1, -1, -1, -2},
          {-6, kBlue, -1, -1, -1, -1, -2},
          {-3, kBlue, -1, -1, -1, -1, -4},
          {-6, kBlue, -1, -1, -1, -1, -4}}},
        // -1 xor 2 = -3.
        {SweepVariant::view3,
         {{-3, kLime, -1, -2, -1, -3, -2},
          {-6, kLime, -1, -2, -1, -3, -2},
          {-3, kLime, -1, -2, -1, -3, -4},
          {-6, kLime, -1, -2, -1, -3, -4}}},
        {SweepVariant::view4,
         {{3, kYellow, 1, 2, 1, 3, 2},
          {6, kYellow, 1, 2, 1, 3, 2},
          {3, kYellow, 1, 2, 1, 3, 4},
          {6, kYellow, 1, 2, 1, 3, 4}}},
    };
    for (const Case& c : cases) {
        std::vector<PlotCall> calls;
        // Returning true each time lets the loops run to their end, so a surplus call would show
        // as well as a missing one.
        reference::forEachCall(c.variant, v, [&](const PlotCall& call) {
            calls.push_back(call);
            return true;
        });
        EXPECT_EQ(calls, c.want) << static_cast<int>(c.variant);
    }
}

TEST(ReferenceSweeps, CountersRunInOrderAndProductsWrapAt32Bits)
{
    // Radius 2, PhaseX 1, PhaseY 2, Degree 1, Density 1, Gravity 2^30: k3 moves fastest of the
    // three that change; V6 x 1 = 2^30 and -V6 = -2^30.
    std::vector<PlotCall> calls;
    // 2 radii times 2 values of PhaseY make four calls, the other four loops passing once.
    reference::forEachCall(SweepVariant::view3, {2, 1, 2, 1, 1, 1 << 30}, [&](const PlotCall& c) {
        calls.push_back(c);
        return true;
    });
    constexpr Color kLime = 0x00FF00;
    const std::vector<PlotCall> want{{-(1 << 30), kLime, -1, -2, -1, -3, -1},
                                     {-(1 << 30), kLime, -1, -2, -2, -3, -1},
                                     {-(1 << 30), kLime, -2, -2, -1, -3, -1},
                                     {-(1 << 30), kLime, -2, -2, -2, -3, -1}};
    EXPECT_EQ(calls, want);

    // Density 2^30 and Gravity 3 x 2^29: V6 x 2 = 3 x 2^30 wraps to -2^30. Stopping after the
    // second call ends all six loops.
    calls.clear();
    // Run to the end, k5 and k6 alone would make 2^60 passes, so the visitor has to stop the
    // sweep.
    reference::forEachCall(SweepVariant::normal, {1, 1, 1, 1, 1 << 30, 3 << 29},
                           [&](const PlotCall& c) {
                               calls.push_back(c);
                               // Tested after the push, so the second call is recorded and the
                               // false it returns prevents a third.
                               return calls.size() < 2;
                           });
    // 3 x 2^29 = 1610612736 still fits in 32 bits, so only the second shift wraps. The density
    // stays 2^30 because k5 is still 1.
    const std::vector<PlotCall> wantNormal{{3 << 29, kR, 1, 1, 1, 1, 1 << 30},
                                           {-(1 << 30), kR, 1, 1, 1, 1, 1 << 30}};
    EXPECT_EQ(calls, wantNormal);
    // And -V6 x 2 = -3 x 2^30 wraps to 2^30.
    calls.clear();
    reference::forEachCall(SweepVariant::reflection, {1, 1, 1, 1, 1 << 30, 3 << 29},
                           [&](const PlotCall& c) {
                               calls.push_back(c);
                               return calls.size() < 2;
                           });
    const std::vector<PlotCall> wantReflection{{-(3 << 29), 0xFF0000, -1, -1, -1, -1, -(1 << 30)},
                                               {1 << 30, 0xFF0000, -1, -1, -1, -1, -(1 << 30)}};
    EXPECT_EQ(calls, wantReflection);
}

}  // namespace
}  // namespace figures
