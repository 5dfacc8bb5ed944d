/*
 * Checks the figure arithmetic against answers fixed in tables: how many samples a figure has,
 * which pixels they write, how a raw coordinate is shifted and how a value is rounded. Pixel cases
 * go through draw(), which plots one figure on a recording surface and hands back its writes in
 * order, a coloured then a white one for each sample, so sample i sits at indexes 2i and 2i + 1.
 * The lower-level cases call pointCount(), coord() and roundHalfEven() directly. Errors are tested
 * with a surface of the test's own, since the writes made before a throw must still be readable
 * afterwards.
 */
#include "figure/plot.h"

#include "platform/errors.h"
#include "recording_surface.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace figures {
namespace {

using testing::PixelWrite;
using testing::RecordingSurface;

// The tables fill this by position, so the order of the fields matters: {0, 90, 1, 1, 1, 16} is
// shift 0, radius 90, both phases 1, degree 1 and density 16. Swapping two of the doubles would
// still compile and quietly change the cases.
struct Args {
    std::int32_t shift;
    double radius, phaseX, phaseY, degree, density;
};

// Plots at the fixed centre, which the expected pixels take to be (640, 250). If PlotFigure
// throws, the local surface is lost with its writes, so this suits only figures that draw without
// an error.
std::vector<PixelWrite> draw(const Args& a, Color color = kRed)
{
    RecordingSurface surface;
    PlotFigure(a.shift, surface, color, kCenterX, kCenterY, a.radius, a.phaseX, a.phaseY, a.degree,
               a.density);
    return surface.writes;
}

// Its 35 samples make 70 writes, the number the cases built on it expect.
constexpr Args kStart{0, 90, 1, 1, 1, 16};

TEST(PointCount, ConstantIsPiRoundedToExtended)
{
    // The literal has more digits than a long double holds, so the compiler rounds it to the
    // nearest one. A kPi that had passed through double would lose low bits and differ.
    EXPECT_EQ(kPi, 3.141592653589793238462643383279502884L);
}

struct CountCase {
    const char* name;
    double radius, density;
    std::int32_t n;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// case type. Without it a failing case would be shown as raw bytes.
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class PointCountTest : public ::testing::TestWithParam<CountCase> {};

// Only radius and density vary here; centre, phases and degree are held fixed because the expected
// counts follow from those two alone.
TEST_P(PointCountTest, IsLowWordOfRoundedArcLength)
{
    const CountCase& c = GetParam();
    // A value no case expects, so a call that reported success without setting the count would be
    // caught.
    std::int32_t n = -12345;
    ASSERT_EQ(pointCount({640, 250, c.radius, 1, 1, 1, c.density}, n), FpError::none);
    EXPECT_EQ(n, c.n);
}

// The count is 2 x pi x radius / density, rounded and then cut to 32 bits. For start, 565.49 / 16
// = 35.34 gives 35; for radius2, 12.57 / 16 = 0.79 gives 1; for radius1, 0.39 gives 0. For
// wrapsPositive, -3141592654 + 2^32 = 1153374642; for wrapsNegative, 2513274123 - 2^32 =
// -1781693173. Two negative signs cancel, so mirrored has the count of start.
INSTANTIATE_TEST_SUITE_P(
    Figures, PointCountTest,
    ::testing::Values(CountCase{"start", 90, 16, 35}, CountCase{"radius2", 2, 16, 1},
                      CountCase{"radius1", 1, 16, 0}, CountCase{"negativeRadius", -1, 16, 0},
                      CountCase{"mirrored", -90, -16, 35}, CountCase{"density1", 90, 1, 565},
                      // q = -3.14e9: its low 32 bits are positive
                      CountCase{"wrapsPositive", -5e8, 1, 1153374642},
                      // q = 2.51e9 > 2^31: its low 32 bits are negative
                      CountCase{"wrapsNegative", 4e8, 1, -1781693173}),
    [](const auto& info) { return info.param.name; });

struct SampleCase {
    const char* name;
    Args args;
    std::size_t writes;  // two per sample
    // Index of the sample looked at, from 0; it must be less than writes / 2.
    std::size_t sample;
    PixelWrite coloured, white;
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

class SampleTest : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleTest, WritesColouredThenWhitePixel)
{
    const SampleCase& c = GetParam();
    const auto writes = draw(c.args);
    // This has to be an ASSERT: it ends the test on a wrong number of writes, before the indexing
    // below could run past the end of the vector.
    ASSERT_EQ(writes.size(), c.writes);
    EXPECT_EQ(writes[2 * c.sample], c.coloured);
    EXPECT_EQ(writes[2 * c.sample + 1], c.white);
}

// The coloured point is centre + radius x (sin t, cos t) with t = pi x degree x i / N. In start17,
// t = 17 pi / 35, so x = 640 + 89.9 gives 730 and y = 250 + 4.04 gives 254. Dividing by N and not
// N - 1 keeps the last sample short of the top: start34 is at x 648, not 640. In shift1 the
// coloured pair (640, 340) is halved whole to (320, 170), while the white one becomes 55 + 200 =
// 255 and 291 - 180 = 111.
INSTANTIATE_TEST_SUITE_P(
    Figures, SampleTest,
    ::testing::Values(
        SampleCase{"start0", kStart, 70, 0, {640, 340, kRed}, {310, 402, kWhite}},
        SampleCase{"start1", kStart, 70, 1, {648, 340, kRed}, {334, 390, kWhite}},
        SampleCase{"start17", kStart, 70, 17, {730, 254, kRed}, {502, 615, kWhite}},
        SampleCase{"start34", kStart, 70, 34, {648, 160, kRed}, {278, 413, kWhite}},
        // the white raw values 110 and 582 are halved before the offsets are added
        SampleCase{"shift1", {1, 90, 1, 1, 1, 16}, 70, 0, {320, 170, kRed}, {255, 111, kWhite}},
        SampleCase{"radius2", {0, 2, 1, 1, 1, 16}, 2, 0, {640, 252, kRed}, {447, 459, kWhite}},
        SampleCase{"allNegative", {0, -2, -1, -1, -1, -16}, 2, 0, {640, 248, kRed},
                   {447, 459, kWhite}},
        SampleCase{"mirrored", {0, -90, 1, 1, 1, -16}, 70, 0, {640, 160, kRed},
                   {590, 518, kWhite}}),
    [](const auto& info) { return info.param.name; });

struct NothingCase {
    const char* name;
    Args args;
};

void PrintTo(const NothingCase& c, std::ostream* os) { *os << c.name; }

class NothingDrawnTest : public ::testing::TestWithParam<NothingCase> {};

// Neither a zero nor a negative count is an error: PlotFigure returns normally with nothing
// written. An exception would escape draw() and fail the test.
TEST_P(NothingDrawnTest, WhenTheCountIsNotPositive) { EXPECT_TRUE(draw(GetParam().args).empty()); }

// The counts are 0 for countZero (6.28 / 16 = 0.39), -35 for negativeRadius and -1781693173 for
// countWrapsNegative. The zeroPhases figure has the radius and density of countZero; with 35
// samples a zero phase is an error, as the error cases further down show.
INSTANTIATE_TEST_SUITE_P(PlotFigure, NothingDrawnTest,
                         ::testing::Values(NothingCase{"countZero", {0, 1, 1, 1, 1, 16}},
                                           NothingCase{"negativeRadius", {0, -90, 1, 1, 1, 16}},
                                           // the count wraps negative
                                           NothingCase{"countWrapsNegative", {0, 4e8, 1, 1, 1, 1}},
                                           // with no sample, a zero phase raises nothing
                                           NothingCase{"zeroPhases", {0, 1, 0, 0, 1, 16}}),
                         [](const auto& info) { return info.param.name; });

// Degree multiplies the sample's angle, so at 0 all 35 samples have t = 0. The count does not
// depend on degree, so there are still 70 writes, although they land on just two pixels.
TEST(PlotFigure, DegreeZeroPutsEverySampleOnOnePixelPair)
{
    const auto writes = draw({0, 90, 1, 1, 0, 16});
    ASSERT_EQ(writes.size(), 70u);
    // Built by a lambda called on the spot so that the set can be const. Colour is left out of the
    // key: only positions are compared.
    const std::set<std::pair<int, int>> distinct = [&] {
        std::set<std::pair<int, int>> s;
        for (const auto& w : writes)
            s.insert({w.x, w.y});
        return s;
    }();
    // One position is the coloured point and the other the white one; a single sample that strayed
    // would add a third.
    EXPECT_EQ(distinct.size(), 2u);
}

// The coloured points of radius 90 round the centre: Degree counts half turns from the bottom
// point through the right-hand side.
struct CircleCase {
    const char* name;
    double degree;
    bool reachesLeft;  // false: every sample lies on the right half
};

void PrintTo(const CircleCase& c, std::ostream* os) { *os << c.name; }

class CircleTest : public ::testing::TestWithParam<CircleCase> {};

// Checks the shape and not exact pixels: the distance from the centre, then the sides reached.
// Since x follows sin t, a half turn keeps dx at 0 or above, while a full turn goes on through the
// left.
TEST_P(CircleTest, SamplesLieOnTheCircleAndTurnThroughTheRight)
{
    const CircleCase& c = GetParam();
    const auto writes = draw({0, 90, 1, 1, c.degree, 16});
    ASSERT_FALSE(writes.empty());
    bool left = false, right = false;
    // Steps over the white writes, which do not lie on this circle.
    for (std::size_t i = 0; i < writes.size(); i += 2) {
        const long dx = writes[i].x - 640, dy = writes[i].y - 250;
        // The coordinates are rounded to whole pixels, so the distance may be off from 90 by a
        // fraction of a pixel; a tolerance of 1 covers that.
        EXPECT_NEAR(std::hypot(double(dx), double(dy)), 90, 1) << "sample " << i / 2;
        if (!c.reachesLeft) {
            EXPECT_GE(dx, 0) << "sample " << i / 2;
        }
        // The threshold is 80 and not 90 because samples are spaced out and need not hit the
        // extreme point. At degree 2 they are about 10 degrees apart, so one lies within about 5
        // degrees of it, where dx is still beyond 89 in size.
        left |= dx < -80;
        right |= dx > 80;
    }
    EXPECT_TRUE(right);
    EXPECT_EQ(left, c.reachesLeft);
}

// With 35 samples the angle stops one step short of the whole turn: t reaches 34 pi / 35 at degree
// 1 and 68 pi / 35 at degree 2.
INSTANTIATE_TEST_SUITE_P(PlotFigure, CircleTest,
                         ::testing::Values(CircleCase{"startHalfTurn", 1, false},
                                           CircleCase{"degreeTwoFullTurn", 2, true}),
                         [](const auto& info) { return info.param.name; });

struct CoordCase {
    std::int64_t raw;
    std::int32_t shift;
    std::int32_t expected;
};

void PrintTo(const CoordCase& c, std::ostream* os) { *os << c.raw << " >> " << c.shift; }

class CoordTest : public ::testing::TestWithParam<CoordCase> {};

// The shift is logical over 64 bits, and the result is the low 32 bits read as signed. So -10 by
// 32 leaves 32 ones, which is -1, while by 33 a zero enters from above and leaves 0x7fffffff, or
// 2147483647.
TEST_P(CoordTest, ShiftsLogicallyByTheGravityRule)
{
    const CoordCase& c = GetParam();
    EXPECT_EQ(coord(c.raw, c.shift), c.expected);
}

// Shifts beyond 63 are not simply reduced modulo 64: 64 and 127 give 0, 128 acts as 0, 255 as 31
// and 256 as 0 again. Negative shifts fit the same cycle, so -1 acts as 255 does and -32 as 224.
INSTANTIATE_TEST_SUITE_P(
    Coord, CoordTest,
    ::testing::Values(CoordCase{-10, 1, -5}, CoordCase{640, 32, 0}, CoordCase{-10, 32, -1},
                      CoordCase{-10, 33, 2147483647}, CoordCase{640, 64, 0},
                      CoordCase{640, 127, 0}, CoordCase{-10, 127, 0}, CoordCase{-10, 128, -10},
                      CoordCase{640, 255, 0}, CoordCase{-10, 255, -1}, CoordCase{640, 256, 640},
                      CoordCase{640, -32, 640}, CoordCase{640, -1, 0}, CoordCase{-10, -1, -1},
                      CoordCase{640, -128, 640}, CoordCase{640, 0, 640},
                      // the low 32 bits of a 64-bit value
                      CoordCase{0x1'0000'0280, 0, 640}, CoordCase{0x1'0000'0500, 32, 1}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in a case name, so a minus sign
        // is spelled out: raw -10 at shift -1 becomes minus10Shiftminus1. Names must also be
        // unique, so no pair of raw and shift may appear twice. Negating v needs a value above
        // INT64_MIN, which holds for these cases.
        auto number = [](std::int64_t v) {
            return (v < 0 ? "minus" : "") + std::to_string(v < 0 ? -v : v);
        };
        return number(info.param.raw) + "Shift" + number(info.param.shift);
    });

// Every shift from -700 to 700 and the extremes, as runs of shifts worked out by hand from the
// gravity rule: a run of step 1 shifts the 64-bit pattern by first count, first count + 1, ...;
// a run of step 0 gives 0 throughout (a shift count of 64).
struct ShiftRun {
    // Both ends are included. They are 64-bit so that a loop up to INT32_MAX can step past it
    // without overflowing.
    std::int64_t first, last;
    int firstCount;
    int step;
};

// The pattern repeats every 256 shifts: from 0 to 63 the count is the shift itself, from 64 to 127
// the result is 0, and from 128 to 255 the count starts again at 0 every 32. The runs must stay in
// order and touch, which the test checks first. The first begins partway through a zero run and
// the last is cut off at 700.
constexpr ShiftRun kShiftRuns[] = {
    {-700, -641, 64, 0}, {-640, -609, 0, 1}, {-608, -577, 0, 1},  {-576, -545, 0, 1},
    {-544, -513, 0, 1},  {-512, -449, 0, 1}, {-448, -385, 64, 0}, {-384, -353, 0, 1},
    {-352, -321, 0, 1},  {-320, -289, 0, 1}, {-288, -257, 0, 1},  {-256, -193, 0, 1},
    {-192, -129, 64, 0}, {-128, -97, 0, 1},  {-96, -65, 0, 1},    {-64, -33, 0, 1},
    {-32, -1, 0, 1},     {0, 63, 0, 1},      {64, 127, 64, 0},    {128, 159, 0, 1},
    {160, 191, 0, 1},    {192, 223, 0, 1},   {224, 255, 0, 1},    {256, 319, 0, 1},
    {320, 383, 64, 0},   {384, 415, 0, 1},   {416, 447, 0, 1},    {448, 479, 0, 1},
    {480, 511, 0, 1},    {512, 575, 0, 1},   {576, 639, 64, 0},   {640, 671, 0, 1},
    {672, 700, 0, 1}};

// These follow the same cycle of 256. INT32_MIN is a multiple of 256, so its count is 0, and 64
// above it the result is 0. INT32_MAX is 255 modulo 256, so its count is 31; 200 below that is 55,
// which is the count itself.
constexpr ShiftRun kExtremeShifts[] = {{INT32_MIN, INT32_MIN, 0, 1},
                                       {INT32_MIN + 64, INT32_MIN + 64, 64, 0},
                                       {INT32_MAX, INT32_MAX, 31, 1},
                                       {INT32_MAX - 200, INT32_MAX - 200, 55, 1}};

// A raw value and the low 32 bits of its 64-bit pattern shifted right by 0 ... 63.
struct ShiftedRaw {
    std::int64_t raw;
    // Indexed by shift count, with no entry for 64; the test must handle that count before it
    // looks here.
    std::uint32_t byCount[64];
};

// The values are chosen to tell a 64-bit logical shift from its near misses. For -1, count 33
// gives 0x7fffffff, where an arithmetic shift would keep all ones. For 0x1'0000'0280, count 1
// gives 0x80000140, because bit 32 moves down into bit 31; cutting to 32 bits first would lose it.
// INT64_MIN shows 0 up to count 31 and its top bit from count 32 on.
constexpr ShiftedRaw kShiftedRaws[] = {
    {0, {0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0,
         0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0,
         0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0,
         0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0}},
    {1, {0x1, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0,
         0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0,
         0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0,
         0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0}},
    {-1, {0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
          0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
          0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
          0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
          0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0x7fffffff, 0x3fffffff,
          0x1fffffff, 0xfffffff,  0x7ffffff,  0x3ffffff,  0x1ffffff,  0xffffff,   0x7fffff,
          0x3fffff,   0x1fffff,   0xfffff,    0x7ffff,    0x3ffff,    0x1ffff,    0xffff,
          0x7fff,     0x3fff,     0x1fff,     0xfff,      0x7ff,      0x3ff,      0x1ff,
          0xff,       0x7f,       0x3f,       0x1f,       0xf,        0x7,        0x3,
          0x1}},
    {640, {0x280, 0x140, 0xa0, 0x50, 0x28, 0x14, 0xa, 0x5, 0x2, 0x1, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0,
           0x0,   0x0,   0x0,  0x0,  0x0,  0x0,  0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0,
           0x0,   0x0,   0x0,  0x0,  0x0,  0x0,  0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0,
           0x0,   0x0,   0x0,  0x0,  0x0,  0x0,  0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0}},
    {-10, {0xfffffff6, 0xfffffffb, 0xfffffffd, 0xfffffffe, 0xffffffff, 0xffffffff, 0xffffffff,
           0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
           0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
           0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
           0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0x7fffffff, 0x3fffffff,
           0x1fffffff, 0xfffffff,  0x7ffffff,  0x3ffffff,  0x1ffffff,  0xffffff,   0x7fffff,
           0x3fffff,   0x1fffff,   0xfffff,    0x7ffff,    0x3ffff,    0x1ffff,    0xffff,
           0x7fff,     0x3fff,     0x1fff,     0xfff,      0x7ff,      0x3ff,      0x1ff,
           0xff,       0x7f,       0x3f,       0x1f,       0xf,        0x7,        0x3,
           0x1}},
    {250, {0xfa, 0x7d, 0x3e, 0x1f, 0xf, 0x7, 0x3, 0x1, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0,
           0x0,  0x0,  0x0,  0x0,  0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0,
           0x0,  0x0,  0x0,  0x0,  0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0,
           0x0,  0x0,  0x0,  0x0,  0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0}},
    {-180, {0xffffff4c, 0xffffffa6, 0xffffffd3, 0xffffffe9, 0xfffffff4, 0xfffffffa, 0xfffffffd,
            0xfffffffe, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
            0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
            0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
            0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0x7fffffff, 0x3fffffff,
            0x1fffffff, 0xfffffff,  0x7ffffff,  0x3ffffff,  0x1ffffff,  0xffffff,   0x7fffff,
            0x3fffff,   0x1fffff,   0xfffff,    0x7ffff,    0x3ffff,    0x1ffff,    0xffff,
            0x7fff,     0x3fff,     0x1fff,     0xfff,      0x7ff,      0x3ff,      0x1ff,
            0xff,       0x7f,       0x3f,       0x1f,       0xf,        0x7,        0x3,
            0x1}},
    {0x1'0000'0280,
     {0x280,     0x80000140, 0x400000a0, 0x20000050, 0x10000028, 0x8000014, 0x400000a, 0x2000005,
      0x1000002, 0x800001,   0x400000,   0x200000,   0x100000,   0x80000,   0x40000,   0x20000,
      0x10000,   0x8000,     0x4000,     0x2000,     0x1000,     0x800,     0x400,     0x200,
      0x100,     0x80,       0x40,       0x20,       0x10,       0x8,       0x4,       0x2,
      0x1,       0x0,        0x0,        0x0,        0x0,        0x0,       0x0,       0x0,
      0x0,       0x0,        0x0,        0x0,        0x0,        0x0,       0x0,       0x0,
      0x0,       0x0,        0x0,        0x0,        0x0,        0x0,       0x0,       0x0,
      0x0,       0x0,        0x0,        0x0,        0x0,        0x0,       0x0,       0x0}},
    {INT64_MAX, {0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
                 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
                 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
                 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
                 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0x7fffffff, 0x3fffffff, 0x1fffffff,
                 0xfffffff,  0x7ffffff,  0x3ffffff,  0x1ffffff,  0xffffff,   0x7fffff,   0x3fffff,
                 0x1fffff,   0xfffff,    0x7ffff,    0x3ffff,    0x1ffff,    0xffff,     0x7fff,
                 0x3fff,     0x1fff,     0xfff,      0x7ff,      0x3ff,      0x1ff,      0xff,
                 0x7f,       0x3f,       0x1f,       0xf,        0x7,        0x3,        0x1,
                 0x0}},
    {INT64_MIN,
     {0x0,        0x0,        0x0,        0x0,        0x0,       0x0,       0x0,       0x0,
      0x0,        0x0,        0x0,        0x0,        0x0,       0x0,       0x0,       0x0,
      0x0,        0x0,        0x0,        0x0,        0x0,       0x0,       0x0,       0x0,
      0x0,        0x0,        0x0,        0x0,        0x0,       0x0,       0x0,       0x0,
      0x80000000, 0x40000000, 0x20000000, 0x10000000, 0x8000000, 0x4000000, 0x2000000, 0x1000000,
      0x800000,   0x400000,   0x200000,   0x100000,   0x80000,   0x40000,   0x20000,   0x10000,
      0x8000,     0x4000,     0x2000,     0x1000,     0x800,     0x400,     0x200,     0x100,
      0x80,       0x40,       0x20,       0x10,       0x8,       0x4,       0x2,       0x1}},
    {0x7fff'ffff,
     {0x7fffffff, 0x3fffffff, 0x1fffffff, 0xfffffff, 0x7ffffff, 0x3ffffff, 0x1ffffff, 0xffffff,
      0x7fffff,   0x3fffff,   0x1fffff,   0xfffff,   0x7ffff,   0x3ffff,   0x1ffff,   0xffff,
      0x7fff,     0x3fff,     0x1fff,     0xfff,     0x7ff,     0x3ff,     0x1ff,     0xff,
      0x7f,       0x3f,       0x1f,       0xf,       0x7,       0x3,       0x1,       0x0,
      0x0,        0x0,        0x0,        0x0,       0x0,       0x0,       0x0,       0x0,
      0x0,        0x0,        0x0,        0x0,       0x0,       0x0,       0x0,       0x0,
      0x0,        0x0,        0x0,        0x0,       0x0,       0x0,       0x0,       0x0,
      0x0,        0x0,        0x0,        0x0,       0x0,       0x0,       0x0,       0x0}},
    {-0x8000'0000LL,
     {0x80000000, 0xc0000000, 0xe0000000, 0xf0000000, 0xf8000000, 0xfc000000, 0xfe000000,
      0xff000000, 0xff800000, 0xffc00000, 0xffe00000, 0xfff00000, 0xfff80000, 0xfffc0000,
      0xfffe0000, 0xffff0000, 0xffff8000, 0xffffc000, 0xffffe000, 0xfffff000, 0xfffff800,
      0xfffffc00, 0xfffffe00, 0xffffff00, 0xffffff80, 0xffffffc0, 0xffffffe0, 0xfffffff0,
      0xfffffff8, 0xfffffffc, 0xfffffffe, 0xffffffff, 0xffffffff, 0x7fffffff, 0x3fffffff,
      0x1fffffff, 0xfffffff,  0x7ffffff,  0x3ffffff,  0x1ffffff,  0xffffff,   0x7fffff,
      0x3fffff,   0x1fffff,   0xfffff,    0x7ffff,    0x3ffff,    0x1ffff,    0xffff,
      0x7fff,     0x3fff,     0x1fff,     0xfff,      0x7ff,      0x3ff,      0x1ff,
      0xff,       0x7f,       0x3f,       0x1f,       0xf,        0x7,        0x3,
      0x1}},
    {123456789012345LL,
     {0x860ddf79, 0x4306efbc, 0x218377de, 0x10c1bbef, 0x8860ddf7, 0x44306efb, 0x2218377d,
      0x910c1bbe, 0x48860ddf, 0x244306ef, 0x12218377, 0x910c1bb,  0x48860dd,  0x8244306e,
      0xc1221837, 0xe0910c1b, 0x7048860d, 0x38244306, 0x1c122183, 0xe0910c1,  0x7048860,
      0x3824430,  0x1c12218,  0xe0910c,   0x704886,   0x382443,   0x1c1221,   0xe0910,
      0x70488,    0x38244,    0x1c122,    0xe091,     0x7048,     0x3824,     0x1c12,
      0xe09,      0x704,      0x382,      0x1c1,      0xe0,       0x70,       0x38,
      0x1c,       0xe,        0x7,        0x3,        0x1,        0x0,        0x0,
      0x0,        0x0,        0x0,        0x0,        0x0,        0x0,        0x0,
      0x0,        0x0,        0x0,        0x0,        0x0,        0x0,        0x0,
      0x0}},
};

TEST(Coord, FollowsTheGravityRuleForEveryShift)
{
    // The runs cover -700 ... 700 with no gap.
    std::int64_t next = -700;
    for (const ShiftRun& run : kShiftRuns) {
        // A gap or an overlap in the table stops the test here, so a shift missing from the runs
        // cannot pass unnoticed.
        ASSERT_EQ(run.first, next);
        next = run.last + 1;
    }
    ASSERT_EQ(next, 701);
    std::vector<ShiftRun> runs(std::begin(kShiftRuns), std::end(kShiftRuns));
    // Added only after the check for gaps, since these runs do not join on to the others.
    runs.insert(runs.end(), std::begin(kExtremeShifts), std::end(kExtremeShifts));
    for (const ShiftRun& run : runs)
        for (std::int64_t shift = run.first; shift <= run.last; ++shift) {
            // Shift 130 lies in the run from 128, so its count is 0 + 1 x 2 = 2. In a run of step
            // 0 the count stays at 64 throughout.
            const auto count = run.firstCount + run.step * int(shift - run.first);
            for (const ShiftedRaw& r : kShiftedRaws) {
                // Count 64 is tested first because it is one past the end of byCount; it stands
                // for a result of 0.
                const std::uint32_t expected = count == 64 ? 0 : r.byCount[count];
                // Compared as unsigned, the form the table is written in, so -1 matches
                // 0xffffffff. The ASSERT stops at the first mismatch and so avoids thousands of
                // repeated failures.
                ASSERT_EQ(std::uint32_t(coord(r.raw, std::int32_t(shift))), expected)
                    << r.raw << " >> " << shift;
            }
        }
}

struct RoundCase {
    const char* name;
    long double v;
    // Whether the rounded value, not v itself, lies in the range of a 64-bit signed integer.
    bool fits;
    std::int64_t rounded;
};

void PrintTo(const RoundCase& c, std::ostream* os) { *os << c.name; }

class RoundTest : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundTest, RoundsHalfEvenInto64Bits)
{
    const RoundCase& c = GetParam();
    std::int64_t r = 0;
    ASSERT_EQ(roundHalfEven(c.v, r), c.fits);
    // When the value does not fit, only the false result is checked; the 0 in those rows is a
    // filler and says nothing about what r then holds.
    if (c.fits) {
        EXPECT_EQ(r, c.rounded);
    }
}

// The cases near 2^63 need a long double with a 64-bit significand; in double, 2^63 - 1 would
// already round to 2^63. The value 2^63 - 0.5 is a tie between 2^63 - 1, which is odd, and 2^63,
// which is even, so it goes up and out of range although v is below the limit. The range is
// lopsided: -2^63 fits and 2^63 does not.
INSTANTIATE_TEST_SUITE_P(
    Round, RoundTest,
    ::testing::Values(RoundCase{"half", 0.5L, true, 0}, RoundCase{"oneAndHalf", 1.5L, true, 2},
                      RoundCase{"twoAndHalf", 2.5L, true, 2},
                      RoundCase{"minusTwoAndHalf", -2.5L, true, -2},
                      RoundCase{"minusThreeAndHalf", -3.5L, true, -4},
                      RoundCase{"belowHalf", 2.4999L, true, 2},
                      RoundCase{"largest", 0x1p63L - 1, true, INT64_MAX},
                      RoundCase{"tiesUpOutOfRange", 0x1p63L - 0.5L, false, 0},
                      RoundCase{"twoTo63", 0x1p63L, false, 0},
                      RoundCase{"smallest", -0x1p63L, true, INT64_MIN},
                      RoundCase{"belowSmallest", -0x1p63L - 1, false, 0},
                      RoundCase{"nan", __builtin_nanl(""), false, 0},
                      RoundCase{"infinity", __builtin_infl(), false, 0}),
    [](const auto& info) { return info.param.name; });

// Each error, its class and message, and what was drawn before it.
struct ErrorCase {
    const char* name;
    Args args;
    FpError error;
    std::size_t writesBefore;  // pixels written by the samples before the failing one
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class PlotFigureErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// The surface is declared outside the try block so that its writes outlive the exception and can
// be counted after the catch.
TEST_P(PlotFigureErrorTest, IsThrownAfterThePixelsOfTheSamplesBeforeIt)
{
    const ErrorCase& c = GetParam();
    RecordingSurface surface;
    try {
        PlotFigure(c.args.shift, surface, kRed, 640, 250, c.args.radius, c.args.phaseX,
                   c.args.phaseY, c.args.degree, c.args.density);
        // FAIL records the failure and returns from the test, so the checks below run only after
        // an error was caught.
        FAIL() << "no error";
    } catch (const platform::EMathError& e) {
        // Catching the common base and then testing the class lets a wrong kind of math error show
        // up as a failed expectation. An exception of another type is not caught here and fails
        // the test through GoogleTest.
        if (c.error == FpError::zeroDivide) {
            EXPECT_NE(dynamic_cast<const platform::EZeroDivide*>(&e), nullptr);
            EXPECT_STREQ(e.what(), "Floating point division by zero");
        } else {
            EXPECT_NE(dynamic_cast<const platform::EInvalidOp*>(&e), nullptr);
            EXPECT_STREQ(e.what(), "Invalid floating point operation");
        }
    }
    // An even number throughout, since a failing sample writes neither of its pixels. It also
    // guards the indexing in the loop below.
    ASSERT_EQ(surface.writes.size(), c.writesBefore);
    for (std::size_t i = 0; i < c.writesBefore; ++i)
        EXPECT_EQ(surface.writes[i].color, i % 2 == 0 ? kRed : kWhite) << "write " << i;
}

// The two density cases fail in the count, before there is a sample: 565.49 / 0 is a division by
// zero, while 0 / 0 is an invalid operation. The zero phases have a good count of 35 and fail at
// sample 0, so they write nothing either. The last two fail at sample 1, which leaves the two
// writes of sample 0. In cotangentOfExactZero, N is 12.57 / 6 = 2.09, rounded to 2, and t is 29 x
// pi x 1 / 2.
INSTANTIATE_TEST_SUITE_P(
    PlotFigureErrors, PlotFigureErrorTest,
    ::testing::Values(
        ErrorCase{"densityZero", {0, 90, 1, 1, 1, 0}, FpError::zeroDivide, 0},
        ErrorCase{"densityAndRadiusZero", {0, 0, 1, 1, 1, 0}, FpError::invalidOp, 0},
        ErrorCase{"phaseXZero", {0, 90, 0, 1, 1, 16}, FpError::invalidOp, 0},
        ErrorCase{"phaseYZero", {0, 90, 1, 0, 1, 16}, FpError::invalidOp, 0},
        // N = 2; at sample 1, t = pi * 14.5 is exactly this double, so t - PhaseY is exactly 0:
        // sample 0 is drawn, sample 1 is not.
        ErrorCase{
            "cotangentOfExactZero", {0, 2, 1, 0x1.6c6cbc45dc8dep+5, 29, 6}, FpError::zeroDivide, 2},
        // N = 6; at sample 1, t - PhaseX lies within 2^-53 of pi/2, so Radius x tan(...) exceeds
        // 2^63: sample 1 fails in its third formula, and neither of its pixels is written.
        ErrorCase{"coordinateBeyond64Bits",
                  {0, 0x1p30, -0x1.0c152382d7366p+0, 1, 1, 0x1p30},
                  FpError::invalidOp,
                  2}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace figures
