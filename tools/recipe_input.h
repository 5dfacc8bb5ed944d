#pragma once
// The renderer's recipes: the one its --draw steps make, and the one --replay reads from a PNG
// made by Figures, a recipe's text or standard input.

#include "figure/recipe.h"
#include "tools/render_options.h"

#include <string>
#include <variant>

namespace render {

// The recipe of the command line's canvas size, values and --draw steps, in order.
figures::Recipe recipeOf(const Options& options);

// The drawing steps of recipe on one canvas of width x height.
figures::Recipe onOneCanvas(const figures::Recipe& recipe, std::int32_t width, std::int32_t height);

// The recipe in the file at path (the file system's bytes; "-" is standard input), or the message
// that says why there is none: the file names itself and a recipe's error its line. Reads at most
// a recipe's limit of text, or a PNG chunk by chunk as far as its recipe.
std::variant<figures::Recipe, std::string> readRecipe(const std::string& path);

}  // namespace render
