/*
 * Builds a recipe step by step and writes it out as text, one line a step. Each way of adding a
 * step ends in add(), which checks it before storing it, while truncate() takes steps off the end.
 * Both keep a running byte count and the canvas extent in line with the steps, so fits() can judge
 * the text's size without building it. The count relies on stepText() giving the same line for a
 * step each time.
 */
#include "figure/recipe.h"

#include "figure/recipe_internal.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace figures {

using namespace recipe_internal;

std::string stepText(const RecipeStep& step)
{
    std::string line(nameOf(step.kind));
    auto number = [&](auto value) {
        line += ' ';
        line += std::to_string(value);
    };
    if (step.kind == StepKind::canvas) {
        number(step.width);
        number(step.height);
    } else if (drawsFigures(step.kind)) {
        const Parameters& v = step.values;
        for (std::int32_t value : {v.radius, v.phaseX, v.phaseY, v.degree, v.density, v.gravity})
            number(value);
        // Passes are written only when above zero: 12 calls, 5 samples and no passes end the line
        // in " stopped 12 5", with 2 passes in " stopped 12 5 2".
        if (step.stopped) {
            line += " stopped";
            number(step.stopped->calls);
            number(step.stopped->samples);
            if (step.stopped->passes > 0)
                number(static_cast<int>(step.stopped->passes));
        }
    }
    return line;
}

std::optional<SweepVariant> sweepOf(StepKind kind)
{
    switch (kind) {
    case StepKind::normal: return SweepVariant::normal;
    case StepKind::reflection: return SweepVariant::reflection;
    case StepKind::view3: return SweepVariant::view3;
    case StepKind::view4: return SweepVariant::view4;
    default: return std::nullopt;
    }
}

StepKind stepOf(SweepVariant variant)
{
    switch (variant) {
    case SweepVariant::normal: return StepKind::normal;
    case SweepVariant::reflection: return StepKind::reflection;
    case SweepVariant::view3: return StepKind::view3;
    case SweepVariant::view4: return StepKind::view4;
    }
    // Reached only by a value outside the four cases.
    return StepKind::normal;
}

void Recipe::add(const RecipeStep& step)
{
    // The checks come before any change, so a rejected step leaves the recipe as it was.
    if (steps_.empty() && step.kind != StepKind::canvas)
        throw std::invalid_argument("a recipe starts with its canvas");
    if (step.kind == StepKind::canvas && !extentFits(*this, step))
        throw std::invalid_argument("the canvas is beyond a recipe's limits");
    // Qualified because the member fits() would hide the function of that name.
    if (!recipe_internal::fits(step))
        throw std::invalid_argument("the drawing stops beyond its end");
    // The 3 is the space, the single digit of kVersion and the newline; a two-digit version would
    // need 4.
    if (steps_.empty())
        bytes_ = kHeader.size() + 3;
    bytes_ += stepText(step).size() + 1;
    steps_.push_back(step);
    if (step.kind == StepKind::canvas) {
        extentWidth_ = std::max(extentWidth_, step.width);
        extentHeight_ = std::max(extentHeight_, step.height);
    }
}

void Recipe::addCanvas(std::int32_t width, std::int32_t height)
{
    RecipeStep step;
    step.kind = StepKind::canvas;
    step.width = width;
    step.height = height;
    // A size changes nothing drawn, only what the next steps reach: of sizes one after the other
    // only the last counts, and a size the canvas has already adds nothing.
    const auto current = std::find_if(steps_.rbegin(), steps_.rend(), [](const RecipeStep& s) {
        return s.kind == StepKind::canvas;
    });
    if (current != steps_.rend() && current->width == width && current->height == height)
        return;
    if (steps_.empty() || steps_.back().kind != StepKind::canvas) {
        add(step);
        return;
    }
    // A copy, since truncate() destroys the step.
    const RecipeStep replaced = steps_.back();
    // The old size must go first, or it would still count in the extent: 100 x 16384 replacing
    // 16384 x 100 would be measured as 16384 x 16384, beyond kMaxArea.
    truncate(steps_.size() - 1);
    try {
        add(step);
    } catch (const std::invalid_argument&) {
        add(replaced);
        throw;
    }
}

void Recipe::addLive(const Parameters& values, std::optional<DrawingStop> stopped)
{
    add({StepKind::live, 0, 0, values, stopped});
}

void Recipe::addSweep(SweepVariant variant, const Parameters& values,
                      std::optional<DrawingStop> stopped)
{
    add({stepOf(variant), 0, 0, values, stopped});
}

void Recipe::addClear() { add({StepKind::clear, 0, 0, {}, std::nullopt}); }
void Recipe::addBlank() { add({StepKind::blank, 0, 0, {}, std::nullopt}); }

void Recipe::truncate(std::size_t count)
{
    while (steps_.size() > count) {
        bytes_ -= stepText(steps_.back()).size() + 1;
        steps_.pop_back();
    }
    // The header's bytes go too, as add() counts them again with the next first step.
    if (steps_.empty())
        bytes_ = 0;
    // A maximum can't be undone by subtraction, so the extent is rebuilt from the canvas steps
    // left.
    extentWidth_ = extentHeight_ = 0;
    for (const RecipeStep& step : steps_) {
        if (step.kind == StepKind::canvas) {
            extentWidth_ = std::max(extentWidth_, step.width);
            extentHeight_ = std::max(extentHeight_, step.height);
        }
    }
}

std::optional<Parameters> Recipe::lastValues() const
{
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it)
        if (drawsFigures(it->kind))
            return it->values;
    return std::nullopt;
}

std::string Recipe::text() const
{
    std::string text;
    text.reserve(bytes_);
    text += kHeader;
    text += ' ';
    text += std::to_string(kVersion);
    text += '\n';
    for (const RecipeStep& step : steps_) {
        text += stepText(step);
        text += '\n';
    }
    return text;
}

// The extra line is the header, so at most 99999 steps fit.
bool Recipe::fits() const { return steps_.size() + 1 <= kMaxLines && bytes_ <= kMaxBytes; }

}  // namespace figures
