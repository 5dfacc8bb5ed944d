/*
 * Picks each tick's action by comparing the six texts and the canvas version with those that
 * drawn() and hold() recorded.
 */
#include "window/live_view.h"

#include <algorithm>

LiveView::Tick LiveView::next(const Texts& texts, std::uint64_t canvasVersion)
{
    // Tested before the empty check, so a view held with an empty input rests instead of blanking.
    if (held_ && texts == heldTexts_)
        return Tick::rest;
    held_ = false;
    if (std::any_of(texts.begin(), texts.end(), [](const QString& text) { return text.isEmpty(); }))
        return Tick::blank;
    if (drawn_ && texts == drawnTexts_ && canvasVersion == drawnVersion_)
        return Tick::rest;
    return Tick::figure;
}

void LiveView::drawn(const Texts& texts, std::uint64_t canvasVersion)
{
    drawnTexts_ = texts;
    drawnVersion_ = canvasVersion;
    drawn_ = true;
}

void LiveView::hold(const Texts& texts)
{
    held_ = true;
    stopped_ = false;
    heldTexts_ = texts;
}

void LiveView::holdStopped(const Texts& texts)
{
    hold(texts);
    stopped_ = true;
}
