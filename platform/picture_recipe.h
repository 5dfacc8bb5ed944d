#pragma once
// The name a picture's recipe goes by: the first words of the recipe's text and the keyword of
// the PNG chunk that carries it. Qt-free, for the recipe (figure/) and the picture writer alike.

namespace platform {

inline constexpr char kRecipeName[] = "Figures recipe";

}  // namespace platform
