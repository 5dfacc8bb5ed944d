/*
 * Replays a recipe's steps on a canvas in slices of time. drawFor runs the steps that draw no
 * figure until startNext leaves a Drawing in drawing_, then advances that one until it is done or
 * throws; finish books its calls and any error and frees the place for the next step. An error
 * thus ends its own step, not the replay. The canvas is allocated once at its full extent, and
 * resizing changes only the part in view.
 */
#include "figure/recipe.h"

#include "figure/recipe_internal.h"
#include "platform/errors.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <memory>
#include <string>
#include <utility>

namespace figures {

static_assert(kBlack == 0, "a canvas's zeroed pages are black");

void RecipeCanvas::Free::operator()(Color* p) const { std::free(p); }

RecipeCanvas::RecipeCanvas(std::int32_t extentWidth, std::int32_t extentHeight)
    : stride_(extentWidth), extentHeight_(extentHeight), width_(extentWidth), height_(extentHeight)
{
    // calloc takes a large block from the system's zeroed pages without writing it.
    const std::size_t count =
        static_cast<std::size_t>(std::max(extentWidth, 0)) * std::max(extentHeight, 0);
    // At least one element is asked for, because calloc may return null for none, which would pass
    // for a lack of memory.
    pixels_.reset(static_cast<Color*>(std::calloc(std::max<std::size_t>(count, 1), sizeof(Color))));
    if (!pixels_)
        throw std::bad_alloc();
}

void RecipeCanvas::resize(std::int32_t width, std::int32_t height)
{
    // The stride stays, so pixels keep their places and those cut off come back when the canvas
    // grows again.
    width_ = std::clamp(width, 0, stride_);
    height_ = std::clamp(height, 0, extentHeight_);
}

void RecipeCanvas::fill(Color color)
{
    if (color == kBlack && allBlack_)
        return;
    // A black fill does not raise the flag again: it covers only the visible part, and colour may
    // remain outside it.
    allBlack_ = false;
    for (std::int32_t y = 0; y < height_; ++y) {
        auto* row = pixels_.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_);
        std::fill(row, row + width_, color);
    }
}

RecipeReplay::RecipeReplay(const Recipe& recipe, RecipeCanvas& canvas, DrawingOptions options)
    : steps_(recipe.steps()), canvas_(canvas), options_(options)
{
    for (const RecipeStep& step : steps_) {
        if (step.stopped)
            callsTotal_ += static_cast<long double>(step.stopped->calls);
        else if (const auto variant = sweepOf(step.kind))
            callsTotal_ += sweepCallCount(step.values);
        else if (step.kind == StepKind::live)
            callsTotal_ += 1;
    }
}

RecipeReplay::~RecipeReplay() = default;

void RecipeReplay::startNext()
{
    // next_ already points past the step while it is drawn, which is why finish records next_ - 1.
    const RecipeStep& step = steps_[next_++];
    switch (step.kind) {
    case StepKind::canvas: canvas_.resize(step.width, step.height); break;
    case StepKind::clear:
    case StepKind::blank: canvas_.fill(kBlack); break;
    default: {
        DrawingOptions options = options_;
        options.stop = step.stopped;
        if (const auto variant = sweepOf(step.kind))
            drawing_ = std::make_unique<Drawing>(*variant, step.values, options);
        else
            drawing_ = std::make_unique<Drawing>(std::vector{liveCall(step.values)}, options);
        break;
    }
    }
}

bool RecipeReplay::drawFor(std::chrono::nanoseconds slice)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + slice;
    // Clears, blankings and canvas changes are pieces of work too, each of them up to a whole
    // canvas's memory: a recipe of thousands of them returns to its caller between them.
    while (!drawing_ && next_ < steps_.size()) {
        startNext();
        if (!drawing_ && Clock::now() >= end)
            return !done();
    }
    if (!drawing_)
        return false;
    try {
        // Starting the step may have used up the slice, so the time left is kept from going
        // negative.
        drawing_->stepFor(canvas_, std::max(end - Clock::now(), Clock::duration::zero()));
    } catch (const platform::Exception& e) {
        finish(platform::withFullStop(e.what()));
        return !done();
    }
    if (drawing_->done())
        finish(std::nullopt);
    return !done();
}

void RecipeReplay::run()
{
    while (drawFor(std::chrono::seconds(1))) {
    }
}

void RecipeReplay::finish(std::optional<std::string> error)
{
    if (error)
        errors_.push_back({next_ - 1, std::move(*error)});
    // A step cut short by an error counts in full too; the total must be read before the drawing
    // is let go.
    callsBefore_ += drawing_->callsTotal();
    drawing_.reset();
}

long double RecipeReplay::callsDone() const
{
    if (!drawing_)
        return callsBefore_;
    // With 100 calls before it and a drawing of 40 calls half done, this gives 120.
    return callsBefore_ + drawing_->fractionDone() * drawing_->callsTotal();
}

}  // namespace figures
