// A recipe drawn as a film: every frame against the literal loops stopped at its count.

#include "figure/recipe_film.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace figures {
namespace {

using V = SweepVariant;

constexpr std::int32_t kWidth = 900, kHeight = 520;

// One step as the test draws it literally.
struct Literal {
    enum Kind { sweep, live, clear } kind;
    V variant = V::normal;
    Parameters values{};
    std::optional<DrawingStop> stopped{};  // a sweep's calls and samples of the next, no passes
};

// The units each step counts: a sweep's calls (and one for a stop's part of a call), a live
// figure one.
std::uint64_t unitsOf(const Literal& s)
{
    if (s.kind == Literal::live)
        return 1;
    if (s.kind == Literal::clear)
        return 0;
    if (s.stopped)
        return s.stopped->calls + (s.stopped->samples > 0);
    const Parameters& v = s.values;
    return std::uint64_t(v.radius) * v.phaseX * v.phaseY * v.degree * v.density * v.density;
}

// The canvas after the first `units` units of the steps, with `fraction` of N of the live
// figure's samples after them; a clear waits for the next call, so a frame shows what the calls
// before it drew, unless all is set (the end).
MemorySurface literally(const std::vector<Literal>& steps, std::uint64_t units,
                        std::uint64_t fraction, std::uint64_t n, bool all)
{
    MemorySurface canvas(kWidth, kHeight);
    std::uint64_t u = 0;
    bool clearWaits = false;
    auto beforeCall = [&] {
        if (clearWaits)
            canvas.fill(kBlack);
        clearWaits = false;
    };
    for (const Literal& s : steps) {
        if (s.kind == Literal::clear) {
            clearWaits = true;
            continue;
        }
        const bool whole = all || u < units;
        if (s.kind == Literal::live) {
            const PlotCall call = liveCall(s.values);
            std::int32_t samples = 0;
            if (whole) {
                beforeCall();
                if (reference::plotLiterally(call, canvas) != FpError::none)
                    return canvas;  // the film ends at the error
                ++u;
                continue;
            }
            if (reference::pointCountOf(call, samples) == FpError::none) {
                const auto limit = std::int32_t(fraction * std::uint64_t(samples) / n);
                if (limit > 0) {
                    beforeCall();
                    reference::plotLiterally(call, canvas, limit);
                }
            }
            break;
        }
        if (!whole)
            break;
        const std::uint64_t calls = s.stopped ? s.stopped->calls : unitsOf(s);
        std::uint64_t index = 0;
        bool failed = false, short_ = false;
        reference::forEachCall(s.variant, s.values, [&](const PlotCall& c) {
            if (index == calls) {
                if (s.stopped && s.stopped->samples > 0) {
                    if (!all && u >= units) {
                        short_ = true;
                        return false;
                    }
                    beforeCall();
                    reference::plotLiterally(c, canvas, s.stopped->samples);
                    ++u;
                }
                return false;
            }
            if (!all && u >= units) {
                short_ = true;
                return false;
            }
            beforeCall();
            ++index;
            ++u;
            failed = reference::plotLiterally(c, canvas) != FpError::none;
            return !failed;
        });
        if (failed)
            return canvas;
        if (short_)
            break;
    }
    if (all)
        beforeCall();
    return canvas;
}

Recipe recipeOf(const std::vector<Literal>& steps)
{
    Recipe recipe;
    recipe.addCanvas(kWidth, kHeight);
    for (const Literal& s : steps) {
        switch (s.kind) {
        case Literal::sweep: recipe.addSweep(s.variant, s.values, s.stopped); break;
        case Literal::live: recipe.addLive(s.values); break;
        case Literal::clear: recipe.addClear(); break;
        }
    }
    return recipe;
}

::testing::AssertionResult sameFrame(const RecipeCanvas& canvas, const MemorySurface& expected)
{
    int differing = 0, firstX = -1, firstY = -1;
    for (std::int32_t y = 0; y < kHeight; ++y)
        for (std::int32_t x = 0; x < kWidth; ++x)
            if (canvas.pixel(x, y) != expected.pixel(x, y) && differing++ == 0) {
                firstX = x;
                firstY = y;
            }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << differing << " pixels differ, the first at " << firstX << "," << firstY;
}

// Takes every frame of the steps' film and checks it against the literal steps at its count;
// the frames the film has.
std::uint32_t checkFilm(const std::vector<Literal>& steps, std::uint32_t frames, bool stopAtError,
                        unsigned threads)
{
    const Recipe recipe = recipeOf(steps);
    std::uint64_t total = 0;
    for (const Literal& s : steps)
        total += unitsOf(s);
    RecipeCanvas canvas(kWidth, kHeight);
    RecipeFilm film(recipe, canvas, frames, stopAtError, DrawingOptions{threads});
    EXPECT_EQ(film.width(), kWidth);
    EXPECT_EQ(film.height(), kHeight);
    std::vector<MemorySurface> distinct;
    for (;;) {
        const auto progress = film.drawFor(std::chrono::milliseconds(2));
        if (progress == RecipeFilm::Progress::done)
            break;
        if (progress != RecipeFilm::Progress::frame)
            continue;
        const std::uint64_t k = film.framesShown();
        const bool last = k == frames;
        const MemorySurface expected =
            literally(steps, k * total / frames, k * total % frames, frames, last);
        EXPECT_TRUE(sameFrame(canvas, expected)) << "frame " << k << " of " << frames;
        if (distinct.empty() || !(distinct.back() == expected))
            distinct.push_back(expected);
    }
    // The frames show the drawing unfold, not one picture again and again.
    EXPECT_GE(distinct.size(), std::min<std::size_t>(3, film.frames()));
    return film.frames();
}

const Parameters kSweep{6, 2, 1, 2, 3, 1};  // 216 calls, Gravity shifting every k6 pass

TEST(RecipeFilm, FramesOfASweepAreTheLiteralPrefixes)
{
    // 7 frames do not divide 216 calls; 300 frames are more than the calls.
    for (const std::uint32_t frames : {7u, 300u})
        for (const unsigned threads : {1u, 3u})
            EXPECT_EQ(checkFilm({{Literal::sweep, V::normal, kSweep}}, frames, true, threads),
                      frames);
}

TEST(RecipeFilm, StepsFollowEachOtherAndAClearShowsOnlyBeforeTheNextCall)
{
    const std::vector<Literal> steps{{Literal::sweep, V::view4, kSweep},
                                     {Literal::clear},
                                     {Literal::sweep, V::reflection, {5, 1, 2, 1, 4, 0}},
                                     {Literal::live, V::normal, {120, 1, 1, 1, 2, 3}},
                                     {Literal::clear}};
    // 2 frames: one at the end of the first sweep, and the last, black after the final clear.
    for (const std::uint32_t frames : {2u, 9u})
        for (unsigned threads : {1u, 2u})
            EXPECT_EQ(checkFilm(steps, frames, true, threads), frames) << threads;
}

TEST(RecipeFilm, ALiveFigureUnfoldsByItsSamples)
{
    // 1885 samples, and a figure of one sample a frame shows nothing more of.
    for (const std::uint32_t frames : {6u, 100u})
        EXPECT_EQ(checkFilm({{Literal::live, V::normal, {300, 1, 1, 1, 1, 0}}}, frames, true, 2),
                  frames);
}

TEST(RecipeFilm, AReplayedRecipeWithAStoppedStep)
{
    // A sweep stopped after 150 calls and 2 samples of the next, as the window records it.
    const std::vector<Literal> steps{
        {Literal::live, V::normal, {200, 1, 1, 1, 4, 0}},
        {Literal::sweep, V::view4, kSweep, DrawingStop{150, 2}},
        {Literal::sweep, V::normal, {4, 1, 1, 1, 2, 0}},
    };
    const std::string text = recipeOf(steps).text();
    auto parsed = parseRecipe(text);
    ASSERT_TRUE(std::holds_alternative<Recipe>(parsed));
    ASSERT_EQ(std::get<Recipe>(parsed), recipeOf(steps));
    for (const std::uint32_t frames : {5u, 160u})
        EXPECT_EQ(checkFilm(steps, frames, false, 3), frames);
}

TEST(RecipeFilm, AnErrorEndsTheFilmOnTheCanvasItLeft)
{
    const std::vector<Literal> steps{
        {Literal::sweep, V::normal, kSweep},
        {Literal::live, V::normal, {90, 0, 1, 1, 16, 0}},  // PhaseX 0: 0/0 at sample 0
        {Literal::sweep, V::view4, kSweep},
    };
    // Frames at 108.25 units and at 216.5, half the live figure's samples: its error makes
    // that frame the last.
    EXPECT_EQ(checkFilm(steps, 4, true, 2), 2u);

    // A replay goes on past the error, as the window did.
    const Recipe recipe = recipeOf(steps);
    RecipeCanvas canvas(kWidth, kHeight);
    RecipeFilm film(recipe, canvas, 4, false, DrawingOptions{2});
    while (film.drawFor(std::chrono::milliseconds(5)) != RecipeFilm::Progress::done) {
    }
    EXPECT_EQ(film.frames(), 4u);
    ASSERT_EQ(film.errors().size(), 1u);
    EXPECT_EQ(film.errors()[0].step, 2u);
    EXPECT_EQ(film.errors()[0].message, "Invalid floating point operation.");
    MemorySurface expected(kWidth, kHeight);
    reference::sweepLiterally(V::normal, kSweep, expected);
    reference::sweepLiterally(V::view4, kSweep, expected);
    EXPECT_TRUE(sameFrame(canvas, expected));
}

}  // namespace
}  // namespace figures
