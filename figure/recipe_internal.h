#pragma once
// What the recipe's units share: the step names, the header, and the checks of a step against
// the limits (recipe.cpp: the steps and their text; recipe_parse.cpp: the parser;
// recipe_replay.cpp: the replay). Internal to the recipe.

#include "figure/recipe.h"
#include "platform/picture_recipe.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

// The text: a header line "Figures recipe 1", then one step a line, fields separated by spaces:
//   canvas WIDTH HEIGHT
//   live|normal|reflection|view3|view4 RADIUS PHASEX PHASEY DEGREE DENSITY GRAVITY
//       [stopped CALLS SAMPLES [PASSES]]
//   clear
//   blank
// Empty lines and lines starting with '#' are skipped. Numbers are plain decimal.

namespace figures::recipe_internal {

inline constexpr std::string_view kHeader = platform::kRecipeName;

struct Name {
    std::string_view text;
    StepKind kind;
};
inline constexpr std::array<Name, 8> kNames{{
    {"canvas", StepKind::canvas},
    {"live", StepKind::live},
    {"normal", StepKind::normal},
    {"reflection", StepKind::reflection},
    {"view3", StepKind::view3},
    {"view4", StepKind::view4},
    {"clear", StepKind::clear},
    {"blank", StepKind::blank},
}};

inline std::string_view nameOf(StepKind kind)
{
    for (const Name& n : kNames)
        if (n.kind == kind)
            return n.text;
    return {};
}

inline bool drawsFigures(StepKind kind)
{
    return kind == StepKind::live || sweepOf(kind).has_value();
}

inline bool fits(const RecipeStep& step)
{
    if (!step.stopped)
        return true;
    if (const auto variant = sweepOf(step.kind))
        return stopFits(*variant, step.values, *step.stopped);
    return stopFits(std::vector{liveCall(step.values)}, *step.stopped);
}

inline bool canvasFits(std::int32_t width, std::int32_t height)
{
    return width >= 1 && height >= 1 && width <= Recipe::kMaxSide && height <= Recipe::kMaxSide
           && std::int64_t{width} * height <= Recipe::kMaxArea;
}

// Whether a canvas step keeps the limits, its sides and the extent it makes with recipe's.
inline bool extentFits(const Recipe& recipe, const RecipeStep& step)
{
    const auto [width, height] = recipe.extent();
    return canvasFits(step.width, step.height)
           && std::int64_t{std::max(width, step.width)} * std::max(height, step.height)
                  <= Recipe::kMaxArea;
}

}  // namespace figures::recipe_internal
