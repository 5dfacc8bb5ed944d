// libFuzzer's entry: any bytes go to the recipe parser, which must answer within its limits; a
// text it takes must write out to a text it takes again, to the same steps and the same text.

#include "figure/recipe.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = figures::parseRecipe(text);
    if (const auto* error = std::get_if<figures::RecipeError>(&parsed)) {
        if (error->line == 0 || error->message.empty())
            std::abort();
        return 0;
    }
    const figures::Recipe& recipe = std::get<figures::Recipe>(parsed);
    if (!recipe.fits() || recipe.steps().empty())
        std::abort();
    const std::string written = recipe.text();
    const auto again = figures::parseRecipe(written);
    const auto* read = std::get_if<figures::Recipe>(&again);
    if (!read || read->steps() != recipe.steps() || read->text() != written)
        std::abort();
    return 0;
}
