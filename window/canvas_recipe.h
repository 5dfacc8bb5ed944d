#pragma once
// The recipe of the window's canvas, which a saved picture carries: each step that changed the
// canvas (a live figure, a sweep, Clear, a blanking), after the size of the canvas it was drawn
// at, and the drawing in progress as far as the canvas shows it. The first steps() are the
// canvas's; those beyond belong to states undone and go once a new step comes. It tells the
// canvas truly only while the canvas keeps every pixel a shrink hid: once the canvas has let some
// go (its trims counter moved), or a canvas lies beyond what a recipe holds, or the canvas holds a
// picture opened without one, there is none, until a picture with one is opened or a state that
// had one comes back.

#include "figure/recipe.h"
#include "window/canvas_history.h"

#include <QByteArray>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class CanvasRecipe {
public:
    // trims reads the canvas's counter of the times it let hidden pixels go
    // (platform::TCanvas::Trims()).
    explicit CanvasRecipe(std::function<std::uint64_t()> trims) : trims_(std::move(trims)) {}

    // A step that changed the canvas, drawn on a canvas of size canvas.
    void add(const figures::RecipeStep& step, QSize canvas);
    // A drawing starts on a canvas of size canvas: until it ends, the recipe's text ends with it.
    void startDrawing(const figures::RecipeStep& step, QSize canvas);
    // It has ended; when it changed the canvas, it is a step, stopped where stopped says.
    void endDrawing(bool changedCanvas, std::optional<figures::DrawingStop> stopped);
    // The text of the recipe for a picture of the canvas at size canvas, the drawing in progress
    // included as far as running (its Drawing::shown()) says; empty when there is no recipe or
    // it would not parse again.
    QByteArray text(std::optional<figures::DrawingStop> running, QSize canvas);
    // The recipe of the state now, for the history.
    CanvasHistory::RecipeMark mark();
    // A state of the history comes back with its recipe.
    void restore(const CanvasHistory::RecipeMark& mark);
    // A picture opened: its recipe, if it carries one, goes on; the steps before are gone.
    void replace(const std::optional<figures::Recipe>& recipe);

private:
    // Forgets the recipe if the canvas has let hidden pixels go since the last look.
    void dropIfCanvasTrimmed();
    void drop();

    std::function<std::uint64_t()> trims_;
    std::shared_ptr<figures::Recipe> recipe_ = std::make_shared<figures::Recipe>();
    std::size_t steps_ = 0;
    std::uint64_t trimsSeen_ = 0;
    std::optional<figures::RecipeStep> running_;  // the drawing in progress, and its canvas
    QSize runningCanvas_;
};
