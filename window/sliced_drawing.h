#pragma once
// The window's drawing in progress: an engine Drawing stepped from the event loop in slices of
// about kSlice, so that the window keeps repainting and answering. While it runs, a progress bar
// shows in the button column, the pointer is busy and the live-view timer is held; mouse and key
// input aimed at the form's controls is held back and handled in order once the drawing ends, as a
// window busy in a handler would handle the input waiting in its queue. Esc, a click on the
// progress bar or closing the window stops it between slices, keeping what it has drawn.

#include "figure/engine.h"
#include "platform/forms.h"
#include "window/canvas_surface.h"

#include <QObject>
#include <QProgressBar>
#include <QTimer>

#include <QPointer>

#include <chrono>
#include <deque>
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
    enum class HeldInput { now, later };
    void stop(HeldInput held = HeldInput::now);
    // Whether input is held back: a drawing runs, or the input held during one is not all
    // handled yet (it is handled as soon as no drawing runs).
    bool holdingInput() const { return running() || !held_.empty(); }

    // At most this many input events are held; beyond it the input is refused with a beep.
    static constexpr std::size_t kMaxHeldInput = 10000;

    QProgressBar* progressBar() const { return bar_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void slice();
    void showProgress();
    void end(End how, HeldInput held = HeldInput::now);
    void resumeLiveTimer();
    void hold(QWidget* target, const QEvent& event);
    // Hands the held input to its controls, in order, until it is all handled or one of them
    // starts a drawing; after a slice's time the rest goes on from the event loop.
    void handleHeldInput();

    // An input event held back. Keys go to the control that has the focus when they are handled,
    // as typed-ahead keys do; the pointer's events to the control they were aimed at.
    struct Held {
        QPointer<QWidget> target;
        std::unique_ptr<QEvent> event;
        bool toFocus = false;
    };

    platform::TForm& form_;
    platform::TTimer& liveTimer_;
    CanvasSurface surface_;
    QProgressBar* bar_;
    QTimer stepTimer_;
    std::unique_ptr<figures::Drawing> drawing_;
    OnEnd onEnd_;
    bool liveTimerHeld_ = false;
    bool shown_ = false;  // bar and busy pointer are in place
    std::deque<Held> held_;
    // The keys and buttons whose presses were held and whose releases have not come yet.
    std::vector<int> keysDown_;
    Qt::MouseButtons buttonsDown_;
    // The controls that take the focus when clicked, which they do only once the click is handled.
    std::vector<QPointer<QWidget>> clickFocusHeld_;
    int handing_ = 0;  // held events being handed to their controls, which pass the filter
    bool handingHeld_ = false;
};
