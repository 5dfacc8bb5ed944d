#pragma once
// The window's drawing in progress: an engine Drawing stepped from the event loop in slices of
// about kSlice, so that the window keeps repainting and answering. While it runs, a progress bar
// shows in the button column, the pointer is busy and the live-view timer is held; mouse and key
// input aimed at the form's controls is held back (held_input.h) and handed on in order once the
// drawing ends. Esc, a click on the progress bar or closing the window stops it between slices,
// keeping what it has drawn.

#include "figure/engine.h"
#include "platform/forms.h"
#include "window/canvas_surface.h"
#include "window/held_input.h"

#include <QObject>
#include <QProgressBar>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SlicedDrawing final : public QObject {
public:
    static constexpr std::chrono::milliseconds kSlice{16};
    // The progress bar's place in the form's layout.
    static constexpr QRect kProgressBounds{904, 696, 105, 16};

    // How a drawing ended: stopped by Esc or a close, or else by itself, error holding what it
    // threw, if anything.
    struct End {
        bool stopped = false;
        std::exception_ptr error;
        // What the canvas holds of a stopped drawing.
        figures::DrawingStop shown;
    };
    using OnEnd = std::function<void(const End& end)>;

    SlicedDrawing(platform::TForm& form, platform::TTimer& liveTimer);
    ~SlicedDrawing() override;

    // Draws the first slice at once; a drawing that does not end there goes on from the event
    // loop. onEnd runs when it has ended, whatever it throws going to the default error report.
    // Nothing starts while a drawing runs.
    void start(std::unique_ptr<figures::Drawing> drawing, OnEnd onEnd);
    bool running() const { return drawing_ != nullptr; }
    // What the canvas holds of the running drawing.
    std::optional<figures::DrawingStop> shown() const
    {
        return drawing_ ? std::optional(drawing_->shown()) : std::nullopt;
    }
    // Ends the running drawing, keeping its pixels. The input held during it is handled then,
    // or with later, from the event loop once the caller is done (an undo that comes first).
    enum class HandOn { now, later };
    void stop(HandOn handOn = HandOn::now);
    // Whether input is held back: a drawing runs, or the input held during one is not all
    // handled yet (it is handled as soon as no drawing runs).
    bool holdingInput() const { return running() || !held_.empty(); }

    QProgressBar* progressBar() const { return bar_; }
    // The time each slice draws for, kSlice unless a test makes it shorter: with zero, each slice
    // does one piece of work, and a drawing of more than that goes on from the event loop on any
    // machine.
    void setSlice(std::chrono::nanoseconds slice) { slice_ = slice; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void slice();
    void showProgress();
    void end(End how, HandOn handOn = HandOn::now);
    void resumeLiveTimer();

    platform::TForm& form_;
    platform::TTimer& liveTimer_;
    CanvasSurface surface_;
    QProgressBar* bar_;
    QTimer stepTimer_;
    std::unique_ptr<figures::Drawing> drawing_;
    OnEnd onEnd_;
    bool liveTimerHeld_ = false;
    bool progressShown_ = false;  // the bar and the busy pointer are in place
    std::chrono::nanoseconds slice_ = kSlice;
    HeldInput held_;
    // The controls that take the focus when clicked, which they do only once the click is handled.
    std::vector<QPointer<QWidget>> clickFocusHeld_;
};
