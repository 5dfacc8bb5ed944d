#include "window/canvas_recipe.h"

#include <stdexcept>

void CanvasRecipe::dropIfCanvasTrimmed()
{
    // A replay keeps every pixel a shrink hides; once the canvas has let some go, a recipe could
    // no longer tell what a larger window shows.
    const std::uint64_t trims = trims_();
    if (trims != trimsSeen_) {
        trimsSeen_ = trims;
        drop();
    }
}

void CanvasRecipe::drop()
{
    recipe_.reset();
    steps_ = 0;
}

void CanvasRecipe::add(const figures::RecipeStep& step, QSize canvas)
{
    dropIfCanvasTrimmed();
    if (!recipe_)
        return;
    // The steps of states undone go once a new change comes.
    if (recipe_->steps().size() > steps_)
        recipe_->truncate(steps_);
    try {
        // The canvas it was drawn on first (the recipe keeps one canvas step for sizes one after
        // another, and none for the size it has).
        recipe_->addCanvas(canvas.width(), canvas.height());
        recipe_->add(step);
    } catch (const std::invalid_argument&) {
        // A canvas beyond what a recipe can hold: the pictures from now on carry none.
        drop();
        return;
    }
    // Past the limits of a recipe's text, no picture could carry it: it goes rather than grow
    // for as long as the window is used.
    if (!recipe_->fits()) {
        drop();
        return;
    }
    steps_ = recipe_->steps().size();
}

void CanvasRecipe::startDrawing(const figures::RecipeStep& step, QSize canvas)
{
    running_ = step;
    runningCanvas_ = canvas;
}

void CanvasRecipe::endDrawing(bool changedCanvas, std::optional<figures::DrawingStop> stopped)
{
    if (!running_)
        return;
    figures::RecipeStep step = *running_;
    running_.reset();
    if (!changedCanvas)
        return;
    step.stopped = stopped;
    add(step, runningCanvas_);
}

QByteArray CanvasRecipe::text(std::optional<figures::DrawingStop> running, QSize canvas)
{
    dropIfCanvasTrimmed();
    if (!recipe_)
        return {};
    figures::Recipe recipe = *recipe_;
    recipe.truncate(steps_);
    try {
        // A drawing in progress, at the size it draws at, as far as the canvas shows it.
        if (running && running_) {
            figures::RecipeStep step = *running_;
            step.stopped = *running;
            recipe.addCanvas(runningCanvas_.width(), runningCanvas_.height());
            recipe.add(step);
        }
        // It ends at the size of the picture saved.
        recipe.addCanvas(canvas.width(), canvas.height());
    } catch (const std::invalid_argument&) {
        return {};
    }
    return recipe.fits() ? QByteArray::fromStdString(recipe.text()) : QByteArray();
}

CanvasHistory::RecipeMark CanvasRecipe::mark()
{
    dropIfCanvasTrimmed();
    return {recipe_, steps_};
}

void CanvasRecipe::restore(const CanvasHistory::RecipeMark& mark)
{
    recipe_ = mark.recipe;
    steps_ = mark.steps;
}

void CanvasRecipe::replace(const std::optional<figures::Recipe>& recipe)
{
    drop();
    if (recipe) {
        recipe_ = std::make_shared<figures::Recipe>(*recipe);
        steps_ = recipe_->steps().size();
    }
}
