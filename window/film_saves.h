#pragma once
// The window's films (Ctrl+Shift+S): the canvas's recipe drawn once more as it unfolds, on a save's
// thread, each frame exact, written as pictures are.

#include "figure/recipe.h"
#include "platform/film.h"
#include "platform/picture.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>

// The film's frames and length, those figures-render gives a film by default.
inline constexpr std::uint32_t kFilmFrames = 100;
inline constexpr double kFilmSeconds = 4;

// Draws recipe as a film of kFilmFrames frames and writes it to path in format (without one, a
// device or FIFO gets a GIF and anything else is an error). percent follows the frames made.
// Cancelled, it stops between slices of the drawing with the target kept as it was. Empty, or
// the error.
QString writeFilm(const figures::Recipe& recipe, const QString& path,
                  std::optional<platform::FilmFormat> format, bool inPlace,
                  const platform::SaveCancel& cancel, std::atomic<int>& percent);
