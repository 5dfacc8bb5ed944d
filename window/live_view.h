#pragma once
// What the live view last did, which tells each tick whether it has anything to do. A tick for
// the texts the view is held at does nothing (Esc on a live figure in slices, an undo or an opened
// picture holds it there); texts of any other kind release the hold, and so does Clear, but for
// the hold of Esc. With an input empty the tick blanks the canvas. Otherwise it draws the texts'
// figure, unless that figure has been drawn to its end (at once, or in slices) for the same texts
// onto a canvas untouched since: the same pixels would be written again. The view knows texts
// and canvas versions only (platform::TCanvas::Version()); the window reads the values and draws.

#include <QString>

#include <array>
#include <cstdint>

class LiveView {
public:
    using Texts = std::array<QString, 6>;
    enum class Tick { rest, blank, figure };

    // What a tick for texts does on the canvas at canvasVersion; other texts than the held ones
    // release the hold.
    Tick next(const Texts& texts, std::uint64_t canvasVersion);
    // A figure is being drawn at once, over what the view knew it had drawn.
    void forget() { drawn_ = false; }
    // The figure of texts has been drawn to its end (or to an error the tick drops), leaving the
    // canvas at canvasVersion.
    void drawn(const Texts& texts, std::uint64_t canvasVersion);
    // Holds the view at texts until they change (after an undo, a redo or an opened picture);
    // Clear releases it.
    void hold(const Texts& texts);
    // The same for a live figure Esc stopped, which Clear leaves resting.
    void holdStopped(const Texts& texts);
    // The next tick draws, whatever the texts (after a sweep).
    void release() { held_ = false; }
    // Clear: releases the hold, but for that of a stopped figure.
    void cleared() { held_ = held_ && stopped_; }

private:
    Texts drawnTexts_;
    std::uint64_t drawnVersion_ = 0;
    bool drawn_ = false;
    Texts heldTexts_;
    bool held_ = false;
    bool stopped_ = false;  // the hold is a stopped figure's
};
