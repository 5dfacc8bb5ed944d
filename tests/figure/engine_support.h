#pragma once
// What the engine's tests share: canvases that count or keep every write, the comparison with the
// literal reference, and figures beyond what a sweep reaches.

#include "figure/engine.h"

#include "figure/engine/cut.h"
#include "figure/engine/plan.h"
#include "figure/engine/pool.h"
#include "figure/engine/ring.h"
#include "figure/engine/write.h"
#include "figure/plot.h"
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

inline bool same(const SparseSurface& a, const SparseSurface& b)
{
    return a.pixels == b.pixels && a.background == b.background;
}

inline bool same(const MemorySurface& a, const MemorySurface& b)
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
inline Drawn runInSlices(Drawing& drawing, Surface& canvas, std::mt19937& random)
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

inline std::string describe(SweepVariant variant, const Parameters& v, unsigned threads)
{
    std::ostringstream s;
    s << "variant " << int(variant) << " values " << v.radius << "," << v.phaseX << "," << v.phaseY
      << "," << v.degree << "," << v.density << "," << v.gravity << " threads " << threads;
    return s.str();
}

inline std::string describe(const std::vector<PlotCall>& calls, unsigned threads)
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

inline Parameters randomSweep(std::mt19937& random, bool wideDensity)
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
inline Figure figureOf(const PoolFigure& p, double density)
{
    return {kCenterX, kCenterY, p.radius, p.phaseX, p.phaseY, p.degree, density};
}
inline Figure figureOf(const PoolFigure& p) { return figureOf(p, p.density); }

inline PoolFigure randomFigure(std::mt19937& random)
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

inline std::vector<PlotCall> randomCalls(std::mt19937& random)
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

}  // namespace
}  // namespace figures
