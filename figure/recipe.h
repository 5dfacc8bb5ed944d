#pragma once
// The recipe of a picture: the steps that drew it (canvas sizes, live figures and sweeps with
// their six values, how far one stopped early got, Clear, blanking), their versioned text of one
// step a line (docs/recipe.md), its parser, which takes every recipe as outside input, and the
// replay that draws a recipe onto a canvas again with the engine.

#include "figure/engine.h"
#include "figure/surface.h"
#include "figure/sweeps.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace figures {

enum class StepKind : std::uint8_t { canvas, live, normal, reflection, view3, view4, clear, blank };

struct RecipeStep {
    StepKind kind = StepKind::clear;
    std::int32_t width = 0, height = 0;  // canvas: the visible size from this step on
    Parameters values;                   // live and the sweeps
    std::optional<DrawingStop> stopped;  // live and the sweeps: stopped early, having drawn this
    friend bool operator==(const RecipeStep&, const RecipeStep&) = default;
};

// A step as its line of the recipe's text says it, without the newline.
std::string stepText(const RecipeStep& step);
// The sweep a step draws, if it is one.
std::optional<SweepVariant> sweepOf(StepKind kind);
StepKind stepOf(SweepVariant variant);

class Recipe {
public:
    // The limits every recipe keeps, in its text: lines (the header included), bytes, bytes of
    // one line, the canvas's sides, and the area of its extent (the largest width by the largest
    // height).
    static constexpr std::size_t kMaxLines = 100000;
    static constexpr std::size_t kMaxBytes = std::size_t{1} << 22;
    static constexpr std::size_t kMaxLineBytes = 200;
    static constexpr std::int32_t kMaxSide = 16384;
    static constexpr std::int64_t kMaxArea = std::int64_t{1} << 26;
    static constexpr int kVersion = 1;

    // Steps are added in the order they drew; a drawing stopped early comes with its
    // Drawing::shown(). A stop must fit the drawing (stopFits), a canvas keep the limits, and
    // the first step be a canvas: anything else throws std::invalid_argument. Adding beyond
    // kMaxLines steps or kMaxBytes of text is not checked here: fits() tells.
    // A new visible size of the canvas: it replaces a size added just before, and the size the
    // canvas has adds nothing.
    void addCanvas(std::int32_t width, std::int32_t height);
    void addLive(const Parameters& values, std::optional<DrawingStop> stopped = std::nullopt);
    void addSweep(SweepVariant variant, const Parameters& values,
                  std::optional<DrawingStop> stopped = std::nullopt);
    void addClear();
    void addBlank();
    // Any of the above.
    void add(const RecipeStep& step);
    // Keeps the first count steps (the window's undo takes steps back).
    void truncate(std::size_t count);

    const std::vector<RecipeStep>& steps() const { return steps_; }
    // The largest width and the largest height of the canvas steps.
    std::pair<std::int32_t, std::int32_t> extent() const { return {extentWidth_, extentHeight_}; }
    // The values of the last live figure or sweep, if any.
    std::optional<Parameters> lastValues() const;
    // The text, one line a step after the header, each ending in a newline.
    std::string text() const;
    // Whether the text keeps the limits, so that it parses again.
    bool fits() const;

    friend bool operator==(const Recipe&, const Recipe&) = default;

private:
    std::vector<RecipeStep> steps_;
    std::size_t bytes_ = 0;  // of the text
    std::int32_t extentWidth_ = 0, extentHeight_ = 0;
};

// Why a text is no recipe: the line (from 1) and what is wrong there.
struct RecipeError {
    std::size_t line = 0;
    std::string message;
    // "line N: message"
    std::string text() const;
};

// Parses a recipe's text in time and memory proportional to its length, which must keep the
// limits; a stopped count beyond what its drawing makes is an error.
std::variant<Recipe, RecipeError> parseRecipe(std::string_view text);

// A canvas for replaying: like the window's, it keeps what a shrink hides, and shows it again when
// it grows back; what was never drawn is black. Room for every size up to the extent is taken
// at once (std::bad_alloc when there is none), as pages the system zeroes when first touched:
// a canvas's untouched pages cost nothing, and filling a canvas nothing was written to with
// black writes nothing.
class RecipeCanvas final : public Surface {
public:
    RecipeCanvas(std::int32_t extentWidth, std::int32_t extentHeight);

    // The visible size, within the extent.
    void resize(std::int32_t width, std::int32_t height);

    void setPixel(std::int32_t x, std::int32_t y, Color color) override
    {
        if (static_cast<std::uint32_t>(x) < static_cast<std::uint32_t>(width_)
            && static_cast<std::uint32_t>(y) < static_cast<std::uint32_t>(height_)) {
            pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_)
                    + static_cast<std::size_t>(x)] = color;
            allBlack_ = false;
        }
    }
    void fill(Color color) override;
    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_; }
    PixelBuffer pixels() override
    {
        allBlack_ = false;  // written through, for all the canvas knows
        return {pixels_.get(), width_, height_, stride_, PixelFormat::color};
    }
    // Row y of the visible area starts at data() + y * stride().
    const Color* data() const { return pixels_.get(); }
    std::ptrdiff_t stride() const { return stride_; }
    Color pixel(std::int32_t x, std::int32_t y) const
    {
        return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_)
                       + static_cast<std::size_t>(x)];
    }

private:
    struct Free {
        void operator()(Color* p) const;
    };
    std::unique_ptr<Color[], Free> pixels_;
    std::int32_t stride_, extentHeight_;
    std::int32_t width_, height_;
    bool allBlack_ = true;  // every pixel of the extent is black
};

// A recipe drawn again, step by step, onto a canvas the size of its extent: each drawing as the
// engine draws it, cut short where it stopped early. A step's error is recorded and the replay
// goes on with the next step, as the window went on.
class RecipeReplay {
public:
    struct StepError {
        std::size_t step;     // index in the recipe's steps
        std::string message;  // as the window shows it: "Floating point division by zero."
    };

    // The recipe must outlive the replay.
    RecipeReplay(const Recipe& recipe, RecipeCanvas& canvas, DrawingOptions options = {});
    ~RecipeReplay();

    bool done() const { return next_ == steps_.size() && !drawing_; }
    // Draws for about slice (one piece of work at least: a step that clears, blanks or resizes
    // the canvas, or a share of a drawing); false once done.
    bool drawFor(std::chrono::nanoseconds slice);
    void run();

    // Steps finished so far.
    std::size_t stepsDone() const { return next_ - (drawing_ ? 1 : 0); }
    const std::vector<StepError>& errors() const { return errors_; }
    // Literal calls of all the recipe's drawings, and those done so far with the share of the
    // drawing in progress.
    long double callsTotal() const { return callsTotal_; }
    long double callsDone() const;

private:
    // Applies the next step, or starts its drawing.
    void startNext();
    void finish(std::optional<std::string> error);

    const std::vector<RecipeStep>& steps_;
    RecipeCanvas& canvas_;
    DrawingOptions options_;
    std::size_t next_ = 0;
    std::unique_ptr<Drawing> drawing_;
    std::vector<StepError> errors_;
    long double callsTotal_ = 0;
    long double callsBefore_ = 0;
};

}  // namespace figures
