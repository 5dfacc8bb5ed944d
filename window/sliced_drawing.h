#pragma once
// The window's drawing in progress: an engine Drawing stepped from the event loop in slices of
// about kSlice, so that the window keeps repainting and answering. While it runs, a progress bar
// shows in the button column, the pointer is busy, the form's controls take no mouse or key input
// and the live-view timer is held; Esc, a click on the progress bar or closing the window stops it
// between slices, keeping what it has drawn.

#include "figure/engine.h"
#include "platform/forms.h"
#include "window/canvas_surface.h"

#include <QObject>
#include <QProgressBar>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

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
    };
    using OnEnd = std::function<void(const End& end)>;

    SlicedDrawing(platform::TForm& form, platform::TTimer& liveTimer);
    ~SlicedDrawing() override;

    // Draws the first slice at once; a drawing that does not end there goes on from the event
    // loop. onEnd runs when it has ended, whatever it throws going to the default error report.
    // Nothing starts while a drawing runs.
    void start(std::unique_ptr<figures::Drawing> drawing, OnEnd onEnd);
    bool running() const { return drawing_ != nullptr; }
    // Ends the running drawing, keeping its pixels.
    void stop();

    QProgressBar* progressBar() const { return bar_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void slice();
    void showProgress();
    void end(End how);

    platform::TForm& form_;
    platform::TTimer& liveTimer_;
    CanvasSurface surface_;
    QProgressBar* bar_;
    QTimer stepTimer_;
    std::unique_ptr<figures::Drawing> drawing_;
    OnEnd onEnd_;
    bool liveTimerHeld_ = false;
    bool shown_ = false;  // bar, busy pointer and input filter are in place
};
