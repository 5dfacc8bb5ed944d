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

struct Args {
    std::int32_t shift;
    double radius, phaseX, phaseY, degree, density;
};

std::vector<PixelWrite> draw(const Args& a, Color color = kRed)
{
    RecordingSurface surface;
    PlotFigure(a.shift, surface, color, kCenterX, kCenterY, a.radius, a.phaseX, a.phaseY, a.degree,
               a.density);
    return surface.writes;
}

constexpr Args kStart{0, 90, 1, 1, 1, 16};

TEST(PointCount, ConstantIsPiRoundedToExtended)
{
    EXPECT_EQ(kPi, 3.141592653589793238462643383279502884L);
}

struct CountCase {
    const char* name;
    double radius, density;
    std::int32_t n;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class PointCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(PointCountTest, IsLowWordOfRoundedArcLength)
{
    const CountCase& c = GetParam();
    std::int32_t n = -12345;
    ASSERT_EQ(pointCount({640, 250, c.radius, 1, 1, 1, c.density}, n), FpError::none);
    EXPECT_EQ(n, c.n);
}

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
    std::size_t sample;
    PixelWrite coloured, white;
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

class SampleTest : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleTest, WritesColouredThenWhitePixel)
{
    const SampleCase& c = GetParam();
    const auto writes = draw(c.args);
    ASSERT_EQ(writes.size(), c.writes);
    EXPECT_EQ(writes[2 * c.sample], c.coloured);
    EXPECT_EQ(writes[2 * c.sample + 1], c.white);
}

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

TEST(PlotFigure, NonPositiveCountDrawsNothing)
{
    EXPECT_TRUE(draw({0, 1, 1, 1, 1, 16}).empty());
    EXPECT_TRUE(draw({0, -90, 1, 1, 1, 16}).empty());
    EXPECT_TRUE(draw({0, 4e8, 1, 1, 1, 1}).empty());  // the count wraps negative
    // With no sample, a zero phase raises nothing.
    EXPECT_TRUE(draw({0, 1, 0, 0, 1, 16}).empty());
}

TEST(PlotFigure, DegreeZeroPutsEverySampleOnOnePixelPair)
{
    const auto writes = draw({0, 90, 1, 1, 0, 16});
    ASSERT_EQ(writes.size(), 70u);
    const std::set<std::pair<int, int>> distinct = [&] {
        std::set<std::pair<int, int>> s;
        for (const auto& w : writes)
            s.insert({w.x, w.y});
        return s;
    }();
    EXPECT_EQ(distinct.size(), 2u);
}

TEST(PlotFigure, DegreeTwoGoesRoundTheFullCircle)
{
    const auto writes = draw({0, 90, 1, 1, 2, 16});
    bool left = false, right = false;
    for (std::size_t i = 0; i < writes.size(); i += 2) {
        const long dx = writes[i].x - 640, dy = writes[i].y - 250;
        EXPECT_NEAR(std::hypot(double(dx), double(dy)), 90, 1) << "sample " << i / 2;
        left |= dx < -80;
        right |= dx > 80;
    }
    EXPECT_TRUE(left && right);
}

TEST(PlotFigure, EverySampleOfTheStartFigureLiesOnTheRightHalfCircle)
{
    const auto writes = draw(kStart);
    for (std::size_t i = 0; i < writes.size(); i += 2) {
        const long dx = writes[i].x - 640, dy = writes[i].y - 250;
        EXPECT_GE(dx, 0);
        EXPECT_NEAR(std::hypot(double(dx), double(dy)), 90, 1) << "sample " << i / 2;
    }
}

struct CoordCase {
    std::int64_t raw;
    std::int32_t shift;
    std::int32_t expected;
};

void PrintTo(const CoordCase& c, std::ostream* os) { *os << c.raw << " >> " << c.shift; }

class CoordTest : public ::testing::TestWithParam<CoordCase> {};

TEST_P(CoordTest, ShiftsLogicallyByTheGravityRule)
{
    const CoordCase& c = GetParam();
    EXPECT_EQ(coord(c.raw, c.shift), c.expected);
}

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
        auto number = [](std::int64_t v) {
            return (v < 0 ? "minus" : "") + std::to_string(v < 0 ? -v : v);
        };
        return number(info.param.raw) + "Shift" + number(info.param.shift);
    });

// The rule in its own words, for every shift from -700 to 700 and the extremes: the count mod
// 256; 64 ... 127 give 0; 32 ... 63 shift the 64-bit pattern by the count; every other count
// shifts it by the count mod 32; the result is the low 32 bits.
TEST(Coord, FollowsTheGravityRuleForEveryShift)
{
    auto rule = [](std::int64_t raw, std::int64_t shift) {
        const std::int64_t c = ((shift % 256) + 256) % 256;
        const auto bits = static_cast<std::uint64_t>(raw);
        const std::uint64_t shifted = c >= 64 && c <= 127  ? 0
                                      : c >= 32 && c <= 63 ? bits >> c
                                                           : bits >> (c % 32);
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(shifted & 0xFFFF'FFFF));
    };
    const std::int64_t raws[] = {0,
                                 1,
                                 -1,
                                 640,
                                 -10,
                                 250,
                                 -180,
                                 0x1'0000'0280,
                                 INT64_MAX,
                                 INT64_MIN,
                                 0x7fff'ffff,
                                 -0x8000'0000LL,
                                 123456789012345LL};
    std::vector<std::int64_t> shifts;
    for (std::int64_t shift = -700; shift <= 700; ++shift)
        shifts.push_back(shift);
    for (std::int64_t shift : {INT32_MIN, INT32_MIN + 64, INT32_MAX, INT32_MAX - 200})
        shifts.push_back(shift);
    for (std::int64_t shift : shifts)
        for (std::int64_t raw : raws)
            ASSERT_EQ(coord(raw, std::int32_t(shift)), rule(raw, shift)) << raw << " >> " << shift;
}

struct RoundCase {
    const char* name;
    long double v;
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
    if (c.fits) {
        EXPECT_EQ(r, c.rounded);
    }
}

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

TEST_P(PlotFigureErrorTest, IsThrownAfterThePixelsOfTheSamplesBeforeIt)
{
    const ErrorCase& c = GetParam();
    RecordingSurface surface;
    try {
        PlotFigure(c.args.shift, surface, kRed, 640, 250, c.args.radius, c.args.phaseX,
                   c.args.phaseY, c.args.degree, c.args.density);
        FAIL() << "no error";
    } catch (const platform::EMathError& e) {
        if (c.error == FpError::zeroDivide) {
            EXPECT_NE(dynamic_cast<const platform::EZeroDivide*>(&e), nullptr);
            EXPECT_STREQ(e.what(), "Floating point division by zero");
        } else {
            EXPECT_NE(dynamic_cast<const platform::EInvalidOp*>(&e), nullptr);
            EXPECT_STREQ(e.what(), "Invalid floating point operation");
        }
    }
    ASSERT_EQ(surface.writes.size(), c.writesBefore);
    for (std::size_t i = 0; i < c.writesBefore; ++i)
        EXPECT_EQ(surface.writes[i].color, i % 2 == 0 ? kRed : kWhite) << "write " << i;
}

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
