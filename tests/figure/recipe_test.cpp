// The recipe: its text, the parser against bad and oversized texts, and the replay against the
// literal calls on a canvas that keeps what a shrink hides.

#include "figure/recipe.h"

#include "reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace figures {
namespace {

using V = SweepVariant;

// One of every step, and drawings stopped early.
Recipe everyStep()
{
    // Every drawing step here must fit, since the add methods throw on a stop beyond the drawing.
    // The second canvas size stays a step of its own because drawings lie between it and the
    // first.
    Recipe r;
    r.addCanvas(1280, 800);
    r.addLive({90, 1, 1, 1, 16, 0});
    r.addSweep(V::normal, {90, 1, 1, 1, 16, 0});
    // The extremes of a 32-bit integer and a negative radius go in as values, so the text has to
    // carry signs and all ten digits without loss.
    r.addSweep(V::reflection, {-5, 2147483647, -2147483648, 0, 3, 1});
    r.addSweep(V::view3, {4, 2, 2, 2, 2, 7}, DrawingStop{17, 0});
    r.addCanvas(640, 480);
    // 89 * 256 calls are those of radii 1 to 89 at Density 16, which makes 16 x 16 calls for each
    // radius, so the stop lies 12 samples into the first call of radius 90.
    r.addSweep(V::view4, {90, 1, 1, 1, 16, 0}, DrawingStop{89 * 256, 12});
    r.addLive({400, 1, 1, 1, 16, 0}, DrawingStop{0, 100});
    // Gravity 1 is what gives this run several passes: the stop is two full passes and 3 samples
    // of the next. Passes count only from the first call of a run, and 22784 is one.
    r.addSweep(V::normal, {90, 1, 1, 1, 16, 1}, DrawingStop{89 * 256, 3, 2});
    r.addClear();
    r.addBlank();
    return r;
}

// The two counts after "stopped" are calls and samples. A third, the passes, is written only when
// it is not zero: {22784, 3, 2} gives three numbers, {22784, 12} only two.
constexpr const char* kEveryStep = "Figures recipe 1\n"
                                   "canvas 1280 800\n"
                                   "live 90 1 1 1 16 0\n"
                                   "normal 90 1 1 1 16 0\n"
                                   "reflection -5 2147483647 -2147483648 0 3 1\n"
                                   "view3 4 2 2 2 2 7 stopped 17 0\n"
                                   "canvas 640 480\n"
                                   "view4 90 1 1 1 16 0 stopped 22784 12\n"
                                   "live 400 1 1 1 16 0 stopped 0 100\n"
                                   "normal 90 1 1 1 16 1 stopped 22784 3 2\n"
                                   "clear\n"
                                   "blank\n";

// Steps and text are both compared after the round trip, so a value that the parser loses and one
// that the writer loses each show up.
TEST(Recipe, TextHasOneStepALineAndParsesBackToTheSameSteps)
{
    const Recipe recipe = everyStep();
    EXPECT_EQ(recipe.text(), kEveryStep);
    EXPECT_TRUE(recipe.fits());
    const auto parsed = parseRecipe(recipe.text());
    // The streamed std::get runs only when the assertion fails. On a parsed recipe it would throw,
    // since the variant then holds no RecipeError.
    ASSERT_TRUE(std::holds_alternative<Recipe>(parsed)) << std::get<RecipeError>(parsed).text();
    EXPECT_EQ(std::get<Recipe>(parsed).steps(), recipe.steps());
    EXPECT_EQ(std::get<Recipe>(parsed).text(), kEveryStep);
    // The last values are those of the last drawing step, although a clear and a blank follow it.
    // Gravity 1 tells that sweep from the earlier ones with 90 1 1 1 16 0.
    EXPECT_EQ(recipe.lastValues(), (Parameters{90, 1, 1, 1, 16, 1}));

    Recipe cut = recipe;
    // The count is of steps, not of lines: the heading is no step, so 3 keeps the canvas, the live
    // figure and the first sweep. The cut is made on a copy.
    cut.truncate(3);
    EXPECT_EQ(cut.text(), "Figures recipe 1\ncanvas 1280 800\nlive 90 1 1 1 16 0\n"
                          "normal 90 1 1 1 16 0\n");
    // Hand-written: blank lines, comments, runs of spaces and tabs.
    const auto loose = parseRecipe("Figures recipe 1\n# a comment\n\ncanvas  1280\t800\n  \n"
                                   "live 90 1 1 1 16 0 \n");
    ASSERT_TRUE(std::holds_alternative<Recipe>(loose)) << std::get<RecipeError>(loose).text();
    // The text is written anew from the steps, so comments, blank lines, tabs and the space after
    // the last value do not come back.
    EXPECT_EQ(std::get<Recipe>(loose).text(),
              "Figures recipe 1\ncanvas 1280 800\nlive 90 1 1 1 16 0\n");
}

// The add methods throw at the step that cannot be replayed and must leave the recipe as it was.
// The text at the end therefore lists just the accepted steps.
TEST(Recipe, StepsThatCannotBeReplayedAreRefused)
{
    Recipe r;
    // No canvas has been added yet, so even a drawing with good default values is refused.
    EXPECT_THROW(r.addLive({}), std::invalid_argument);
    EXPECT_THROW(r.addCanvas(0, 10), std::invalid_argument);
    // Each side is within its limit of 16384, but the product, 268435456, is over the 67108864
    // pixels a canvas may have.
    EXPECT_THROW(r.addCanvas(16384, 16384), std::invalid_argument);
    r.addCanvas(10, 10);
    r.addLive({});
    // 16384 x 4096 is exactly 67108864 pixels, the largest canvas accepted.
    r.addCanvas(16384, 4096);
    r.addLive({});
    // The canvas is small by itself. The limit holds for the extent of all sizes together, which
    // would become 16384 x 4097, or 67125248 pixels.
    EXPECT_THROW(r.addCanvas(10, 4097), std::invalid_argument);
    r.addCanvas(20, 20);
    // Refused in place of the size just before it, which stays.
    EXPECT_THROW(r.addCanvas(0, 1), std::invalid_argument);
    // The default figure has 35 samples, so a stop may ask for 34 at most; all 35 would be the
    // whole call, written as one call and 0 samples.
    EXPECT_THROW(r.addLive({}, DrawingStop{0, 35}), std::invalid_argument);
    // The default sweep makes 90 x 16 x 16 = 23040 calls, so this stop is one call too far.
    EXPECT_THROW(r.addSweep(V::normal, {}, DrawingStop{23041, 0}), std::invalid_argument);
    EXPECT_EQ(r.text(), "Figures recipe 1\ncanvas 10 10\nlive 90 1 1 1 16 0\ncanvas 16384 4096\n"
                        "live 90 1 1 1 16 0\ncanvas 20 20\n");
}

TEST(Recipe, OfCanvasSizesOneAfterAnotherOnlyTheLastIsKept)
{
    // A size counts as replaced only while nothing follows it: 1280 x 800 takes the place of 800 x
    // 600, but the live figure drawn on it keeps it from being replaced by 640 x 480.
    Recipe r;
    r.addCanvas(800, 600);
    r.addCanvas(1280, 800);
    r.addLive({});
    r.addCanvas(640, 480);
    r.addCanvas(700, 500);
    r.addCanvas(700, 500);
    r.addClear();
    // The size is already 700 x 500, so this adds no step even though a clear stands between the
    // two.
    r.addCanvas(700, 500);
    EXPECT_EQ(r.text(), "Figures recipe 1\ncanvas 1280 800\nlive 90 1 1 1 16 0\ncanvas 700 500\n"
                        "clear\n");
    // The extent takes the largest width and the largest height over the sizes kept, here both
    // from the first canvas, although the recipe ends on a smaller one.
    EXPECT_EQ(r.extent(), (std::pair<std::int32_t, std::int32_t>{1280, 800}));
}

// One text that must be refused, with the line, counted from 1, that the error has to name.
struct BadText {
    const char* name;
    std::string text;
    std::size_t line;
    const char* message;  // a part of it
};

const std::string kHead = "Figures recipe 1\ncanvas 1280 800\n";

const BadText kBadTexts[] = {
    {"empty", "", 1, "not a Figures recipe (it is empty)"},
    {"a PNG", "\x89PNG\r\n\x1a\n", 1, "not a Figures recipe"},
    {"another text", "hello\n", 1, "not a Figures recipe"},
    {"a later version", "Figures recipe 2\n", 1, "version \"2\" is not one this program reads"},
    {"no canvas", "Figures recipe 1\n", 2, "ends before its canvas size"},
    {"a step before the canvas", "Figures recipe 1\nlive 1 1 1 1 1 1\n", 2,
     "the first step must be the canvas's size"},
    {"unknown step", kHead + "live 90 1 1 1 16 0\nsweep 1 1 1 1 1 1\n", 4,
     "unknown step \"sweep\""},
    {"bad number", kHead + "normal 90 1 1 1 1x6 0\n", 3,
     "the density \"1x6\" is not a whole number"},
    {"hexadecimal", kHead + "normal 90 1 1 1 $10 0\n", 3, "\"$10\" is not a whole number"},
    {"a lone minus", kHead + "live - 1 1 1 16 0\n", 3, "the radius \"-\" is not a whole number"},
    {"value out of range", kHead + "live 2147483648 1 1 1 16 0\n", 3,
     "the radius \"2147483648\" is out of range"},
    {"side out of range", "Figures recipe 1\ncanvas 16385 10\n", 2,
     "the width \"16385\" is out of range (1 to 16384)"},
    {"canvas too large", "Figures recipe 1\ncanvas 16384 16384\n", 2, "has more than"},
    {"canvases together too large", "Figures recipe 1\ncanvas 16384 4096\ncanvas 4096 16384\n", 3,
     "with the canvas sizes before it, the canvas spans more than 67108864 pixels"},
    {"missing value", kHead + "view3 1 1 1 1 1\n", 3, "the line ends before the gravity"},
    {"trailing field", kHead + "clear now\n", 3, "unexpected \"now\" at the end of the step"},
    {"not stopped", kHead + "live 1 1 1 1 1 1 halted 1 2\n", 3, "unexpected \"halted\""},
    {"stopped without counts", kHead + "live 1 1 1 1 1 1 stopped 0\n", 3,
     "the line ends before the count of samples"},
    {"negative count", kHead + "live 1 1 1 1 1 1 stopped -1 0\n", 3,
     "the count of calls \"-1\" is not a whole number"},
    {"calls beyond the sweep", kHead + "normal 90 1 1 1 16 0 stopped 23041 0\n", 3,
     "beyond what the drawing draws"},
    {"samples beyond the figure", kHead + "live 90 1 1 1 16 0 stopped 0 35\n", 3,
     "beyond what the drawing draws"},
    {"passes beyond the run", kHead + "normal 90 1 1 1 16 1 stopped 22784 3 16\n", 3,
     "beyond what the drawing draws"},
    {"passes inside a run", kHead + "normal 90 1 1 1 16 1 stopped 22785 0 1\n", 3,
     "beyond what the drawing draws"},
    {"a stray word after the counts", kHead + "live 90 1 1 1 16 0 stopped 0 3 x\n", 3,
     "the count of passes \"x\" is not a whole number"},
    {"a count past 64 bits", kHead + "normal 90 1 1 1 16 0 stopped 18446744073709551616 0\n", 3,
     "out of range"},
    {"truncated", kHead + "normal 90 1 1", 3, "truncated"},
    {"a control byte", kHead + "clear\r\n", 3, "a byte that is no part of a recipe: 0x0D"},
    {"a NUL", kHead + std::string("cl\0ear\n", 7), 3, "0x00"},
    {"a long line", kHead + "live" + std::string(300, ' ') + "1\n", 3,
     "the line is longer than 200 bytes"},
};

TEST(Recipe, BadTextsAreRefusedWithTheirLine)
{
    for (const BadText& c : kBadTexts) {
        const auto parsed = parseRecipe(c.text);
        // This has to be an assertion that ends the test, because the std::get after it throws if
        // the text was parsed after all.
        ASSERT_TRUE(std::holds_alternative<RecipeError>(parsed)) << c.name;
        const RecipeError& e = std::get<RecipeError>(parsed);
        EXPECT_EQ(e.line, c.line) << c.name << ": " << e.text();
        // Only a part of the message is looked for, so the table can leave out wording that
        // several errors share. The line number is compared exactly above.
        EXPECT_NE(e.message.find(c.message), std::string::npos) << c.name << ": " << e.text();
        EXPECT_EQ(e.text(), "line " + std::to_string(c.line) + ": " + e.message);
    }
}

TEST(Recipe, TextsBeyondTheLimitsAreRefusedWhereTheyCrossThem)
{
    // The two lines of kHead count too, so with kMaxLines clears the text is two lines over, and
    // the error must name the first line past the limit, 100001.
    std::string lines = kHead;
    for (std::size_t i = 0; i < Recipe::kMaxLines; ++i)
        lines += "clear\n";
    auto parsed = parseRecipe(lines);
    ASSERT_TRUE(std::holds_alternative<RecipeError>(parsed));
    EXPECT_EQ(std::get<RecipeError>(parsed).line, Recipe::kMaxLines + 1);
    EXPECT_NE(std::get<RecipeError>(parsed).message.find("more than 100000 lines"),
              std::string::npos);

    // Exactly at the limit of lines it parses.
    std::string atLimit = kHead;
    // Starting at 2 accounts for the lines of kHead: 2 + 99998 = 100000.
    for (std::size_t i = 2; i < Recipe::kMaxLines; ++i)
        atLimit += "clear\n";
    EXPECT_TRUE(std::holds_alternative<Recipe>(parseRecipe(atLimit)));

    std::string bytes = kHead;
    const std::string comment = "#" + std::string(98, '-') + "\n";  // 100 bytes a line
    // The loop stops at the first size above the limit. That takes about 42000 lines, well below
    // the limit of lines, so only the limit of bytes can be what refuses the text.
    while (bytes.size() <= Recipe::kMaxBytes)
        bytes += comment;
    parsed = parseRecipe(bytes);
    ASSERT_TRUE(std::holds_alternative<RecipeError>(parsed));
    EXPECT_NE(std::get<RecipeError>(parsed).message.find("longer than 4194304 bytes"),
              std::string::npos);
    // The line the limit falls in: 2 lines of head, then 100 bytes a line.
    EXPECT_EQ(std::get<RecipeError>(parsed).line, 3 + (Recipe::kMaxBytes - kHead.size()) / 100);
}

// The literal program on a canvas that keeps what a shrink hides: writes and fills reach only
// the visible part.
class WindowModel final : public Surface {
public:
    // The full size given here must cover every size the model is later resized to, since full_
    // never grows. The tests pass the recipe's extent.
    WindowModel(std::int32_t w, std::int32_t h) : full_(w, h), width_(w), height_(h) {}
    // Only the visible size changes. No pixel is touched, so what a shrink hides appears again
    // when the model grows.
    void resize(std::int32_t w, std::int32_t h)
    {
        width_ = w;
        height_ = h;
    }
    void setPixel(std::int32_t x, std::int32_t y, Color color) override
    {
        if (x >= 0 && x < width_ && y >= 0 && y < height_)
            full_.setPixel(x, y, color);
    }
    void fill(Color color) override
    {
        // Written pixel by pixel over the visible part, because filling full_ as a whole would
        // erase the hidden pixels too.
        for (std::int32_t y = 0; y < height_; ++y)
            for (std::int32_t x = 0; x < width_; ++x)
                full_.setPixel(x, y, color);
    }
    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_; }
    const MemorySurface& full() const { return full_; }

private:
    MemorySurface full_;
    std::int32_t width_, height_;
};

::testing::AssertionResult sameVisible(const RecipeCanvas& canvas, const WindowModel& model)
{
    // The sizes are compared first, so the loops below can use the canvas's bounds for both.
    if (canvas.width() != model.width() || canvas.height() != model.height())
        return ::testing::AssertionFailure() << "sizes differ";
    for (std::int32_t y = 0; y < canvas.height(); ++y)
        for (std::int32_t x = 0; x < canvas.width(); ++x)
            if (canvas.pixel(x, y) != model.full().pixel(x, y))
                return ::testing::AssertionFailure() << "differ at " << x << "," << y;
    return ::testing::AssertionSuccess();
}

TEST(RecipeReplay, DrawsWhatTheLiteralStepsDrewGoingOnPastErrors)
{
    // Two steps that fail are placed between ones that draw, so a replay that stopped at an error,
    // or let it spoil the next step, would leave another picture than the model.
    const Parameters small{30, 1, 1, 2, 4, 0};
    const Parameters failing{1, 1, 1, 1, 1 << 30, 0};  // Density x 4 wraps to 0: x/0 at once
    const Parameters failingLive{90, 0, 1, 1, 16, 0};  // PhaseX 0: 0/0 at sample 0
    Recipe recipe;
    recipe.addCanvas(1000, 600);
    recipe.addLive({200, 1, 1, 1, 4, 0});
    recipe.addSweep(V::normal, failing);
    recipe.addCanvas(500, 300);  // hides the right and the bottom
    recipe.addSweep(V::reflection, small);
    recipe.addLive(failingLive);
    recipe.addCanvas(900, 600);  // shows most of them again
    recipe.addSweep(V::view4, small, DrawingStop{100, 0});
    recipe.addLive({300, 1, 1, 1, 4, 0}, DrawingStop{0, 250});
    // Wider but lower than the canvas before: the blank that follows reaches only the upper 400
    // rows, and rows 400 to 599 must keep their pixels.
    recipe.addCanvas(1000, 400);
    recipe.addBlank();
    recipe.addSweep(V::view3, small);

    // The same steps, literally.
    auto literally = [&](WindowModel& model) {
        auto resize = [&](std::int32_t w, std::int32_t h) { model.resize(w, h); };
        reference::plotLiterally(liveCall({200, 1, 1, 1, 4, 0}), model);
        // The failing sweep draws nothing: Radius 1 has no sample at any density before the
        // one that wraps to 0 (the literal loops get there only after 3 x 2^30 calls).
        resize(500, 300);
        reference::sweepLiterally(V::reflection, small, model);
        // The error comes at sample 0, so the step leaves the model as it is. The literal calls
        // simply go on after it, as the replay must.
        EXPECT_EQ(reference::plotLiterally(liveCall(failingLive), model), FpError::invalidOp);
        resize(900, 600);
        reference::sweepPrefixLiterally(V::view4, small, 100, 0, model);
        reference::plotLiterally(liveCall({300, 1, 1, 1, 4, 0}), model, 250);
        resize(1000, 400);
        model.fill(kBlack);
        reference::sweepLiterally(V::view3, small, model);
    };
    // Steps are counted from 0 with canvas sizes included: the failing sweep is the third step
    // added, index 2, and the failing live figure the sixth, index 5.
    const std::vector<std::pair<std::size_t, std::string>> errors{
        {2, "Floating point division by zero."}, {5, "Invalid floating point operation."}};
    auto errorsOf = [](const RecipeReplay& replay) {
        std::vector<std::pair<std::size_t, std::string>> out;
        for (const auto& e : replay.errors())
            out.emplace_back(e.step, e.message);
        return out;
    };

    EXPECT_EQ(recipe.extent(), (std::pair<std::int32_t, std::int32_t>{1000, 600}));
    {
        WindowModel model(1000, 600);
        literally(model);
        const auto& colors = model.full().colors();
        // Without enough pixels drawn, two black canvases would compare equal and the test would
        // show nothing.
        ASSERT_GT(colors.size() - std::size_t(std::count(colors.begin(), colors.end(), kBlack)),
                  1000u);
        RecipeCanvas canvas(1000, 600);
        RecipeReplay replay(recipe, canvas, DrawingOptions{3});
        replay.run();
        EXPECT_TRUE(replay.done());
        // A step that failed counts as done, and so does one that ended at its stop.
        EXPECT_EQ(replay.stepsDone(), recipe.steps().size());
        EXPECT_EQ(errorsOf(replay), errors);
        // The progress has to reach its total although the failing sweep ended early, so a caller
        // that shows a fraction still sees it complete.
        EXPECT_EQ(replay.callsDone(), replay.callsTotal());
        EXPECT_TRUE(sameVisible(canvas, model));
        // What stays hidden is kept as well.
        for (std::int32_t y = 0; y < 600; ++y)
            for (std::int32_t x = 0; x < 1000; ++x)
                ASSERT_EQ(canvas.pixel(x, y), model.full().pixel(x, y)) << x << "," << y;
    }
}

// A canvas starts black and is filled with black by writing nothing only while nothing was
// written to it: a pixel written either way is cleared again, and one a shrink hides is kept.
TEST(RecipeCanvas, FillingWithBlackClearsWhatWasWrittenEitherWay)
{
    // Counts within the visible size only, so the result for an 8 x 4 canvas is at most 32,
    // whatever a shrink hides.
    const auto countBlack = [](const RecipeCanvas& c) {
        std::int64_t black = 0;
        for (std::int32_t y = 0; y < c.height(); ++y)
            for (std::int32_t x = 0; x < c.width(); ++x)
                black += c.pixel(x, y) == kBlack;
        return black;
    };
    // Each way writes at least the pixel at 3, 2, which the loop then reads back. The lambdas
    // capture nothing, so they convert to plain function pointers.
    const struct {
        const char* how;
        void (*write)(RecipeCanvas&);
    } ways[] = {
        {"setPixel", [](RecipeCanvas& c) { c.setPixel(3, 2, kRed); }},
        {"pixels()", [](RecipeCanvas& c) { c.pixels().bits[2 * c.stride() + 3] = kRed; }},
        {"fill", [](RecipeCanvas& c) { c.fill(kRed); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        RecipeCanvas canvas(8, 4);
        // The first fill finds a canvas nothing was written to, the case in which no pixel needs
        // writing. The fill after the write is the one that must not be skipped.
        canvas.fill(kBlack);
        EXPECT_EQ(countBlack(canvas), 32);
        way.write(canvas);
        // Makes sure that the write arrived; otherwise the count of 32 after the second fill would
        // hold for a canvas that was never changed.
        ASSERT_EQ(canvas.pixel(3, 2), kRed);
        canvas.fill(kBlack);
        EXPECT_EQ(countBlack(canvas), 32);
    }
    RecipeCanvas canvas(8, 4);
    // The pixel lies outside the 4 x 2 canvas that follows, so the black fill must pass it by:
    // grown back, the canvas has 31 black pixels and this red one.
    canvas.setPixel(7, 3, kRed);
    canvas.resize(4, 2);
    canvas.fill(kBlack);
    canvas.resize(8, 4);
    EXPECT_EQ(canvas.pixel(7, 3), kRed);
    EXPECT_EQ(countBlack(canvas), 31);
}

// Clears, blankings and canvas changes return to the caller of drawFor() between them, as
// drawings do between their pieces: a recipe of thousands of them never holds it for long (a
// window's recipe check, an interrupt of the renderer). Counted in steps, not in time.
TEST(RecipeReplay, ASliceEndsAfterOneStepThatIsNoDrawing)
{
    // Blanks in a row are all kept, unlike canvas sizes, so the recipe has 1 + 1000 + 1 + 1 = 1003
    // steps, with the live figure last.
    Recipe recipe;
    recipe.addCanvas(64, 32);
    for (int i = 0; i < 1000; ++i)
        recipe.addBlank();
    recipe.addCanvas(16, 8);
    recipe.addLive({5, 1, 1, 1, 4, 0});
    RecipeCanvas canvas(64, 32);
    RecipeReplay replay(recipe, canvas);
    std::size_t slices = 0;
    // A budget of zero still has to finish one step that is no drawing, or the loop would never
    // end.
    while (replay.drawFor(std::chrono::nanoseconds(0))) {
        ++slices;
        // The count grows by one a slice up to 1002. The live figure may take several slices,
        // during which it stays there, and the call that completes it returns false and leaves the
        // loop.
        ASSERT_EQ(replay.stepsDone(), std::min(slices, recipe.steps().size() - 1)) << slices;
    }
    EXPECT_EQ(replay.stepsDone(), recipe.steps().size());
    // Shows that the second canvas size was applied to the canvas and not merely counted as a
    // step.
    EXPECT_EQ(canvas.width(), 16);
}

}  // namespace
}  // namespace figures
