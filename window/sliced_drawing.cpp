#include "window/sliced_drawing.h"

#include "platform/application.h"
#include "platform/spinedit.h"

#include <QCoreApplication>
#include <QApplication>
#include <QKeyEvent>
#include <QShortcutEvent>

#include <QMouseEvent>

namespace {

// Progress bar steps: a sweep's call count may exceed 2^64, so the bar shows a fraction.
constexpr int kProgressSteps = 1000;

}  // namespace

SlicedDrawing::SlicedDrawing(platform::TForm& form, platform::TTimer& liveTimer)
    : form_(form), liveTimer_(liveTimer), surface_(*form.Canvas),
      bar_(new QProgressBar(form.ControlLayer())),
      held_(
          form, kSlice, [this] { return running(); }, [this] { resumeLiveTimer(); })
{
    bar_->setObjectName(QStringLiteral("ProgressBar"));
    bar_->setGeometry(kProgressBounds);
    bar_->setFocusPolicy(Qt::NoFocus);
    bar_->setRange(0, kProgressSteps);
    bar_->setAccessibleName(QCoreApplication::translate("SlicedDrawing", "Drawing progress"));
    bar_->setToolTip(
        QCoreApplication::translate("SlicedDrawing", "Click to stop the drawing (Esc)"));
    bar_->hide();
    // A zero interval: the next slice comes as soon as the events that arrived meanwhile (paints,
    // keys, the window system's) have been handled.
    stepTimer_.setInterval(0);
    connect(&stepTimer_, &QTimer::timeout, this, [this] { slice(); });
    qApp->installEventFilter(this);
}

SlicedDrawing::~SlicedDrawing()
{
    qApp->removeEventFilter(this);
    if (progressShown_)
        QApplication::restoreOverrideCursor();
}

void SlicedDrawing::start(std::unique_ptr<figures::Drawing> drawing, OnEnd onEnd)
{
    if (running())
        return;
    drawing_ = std::move(drawing);
    // Drawn at the canvas's size as it starts, as a replay of its recipe draws it, whatever
    // resizes come while it runs.
    const platform::TRect clip = form_.Canvas->ClipRect();
    surface_.FixSize(QSize(clip.Right, clip.Bottom));
    const figures::Drawing* const started = drawing_.get();
    onEnd_ = std::move(onEnd);
    // Still held, when held input started this drawing.
    liveTimerHeld_ = liveTimerHeld_ || liveTimer_.Enabled();
    liveTimer_.SetEnabled(false);
    slice();
    // It ended in its first slice; or it ended, and the error report's modal loop started
    // another drawing, which has shown itself.
    if (drawing_.get() != started || progressShown_)
        return;
    // Longer than a slice: now it shows.
    progressShown_ = true;
    showProgress();
    bar_->show();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // An arrow held down would go on stepping its input under the drawing, and its release is
    // input the drawing holds off.
    for (QWidget* child : form_.findChildren<QWidget*>()) {
        if (auto* input = dynamic_cast<platform::TSpinEdit*>(child))
            input->ReleaseArrow();
        // Qt moves the focus to a clicked control before any filter sees the click.
        if (child->focusPolicy() & Qt::ClickFocus) {
            clickFocusHeld_.emplace_back(child);
            child->setFocusPolicy(Qt::FocusPolicy(child->focusPolicy() & ~Qt::ClickFocus));
        }
    }
    stepTimer_.start();
}

void SlicedDrawing::stop(HandOn handOn)
{
    if (running())
        end({true, nullptr, drawing_->shown()}, handOn);
}

void SlicedDrawing::resumeLiveTimer()
{
    if (liveTimerHeld_)
        liveTimer_.SetEnabled(true);
    liveTimerHeld_ = false;
}

void SlicedDrawing::slice()
{
    try {
        drawing_->stepFor(surface_, slice_);
    } catch (...) {
        end({false, std::current_exception(), {}});
        return;
    }
    if (drawing_->done())
        end({});
    else if (progressShown_)
        showProgress();
}

void SlicedDrawing::showProgress()
{
    bar_->setValue(static_cast<int>(drawing_->fractionDone() * kProgressSteps));
}

void SlicedDrawing::end(End how, HandOn handOn)
{
    stepTimer_.stop();
    if (progressShown_) {
        progressShown_ = false;
        QApplication::restoreOverrideCursor();
        bar_->hide();
        for (const QPointer<QWidget>& control : clickFocusHeld_) {
            if (control)
                control->setFocusPolicy(Qt::FocusPolicy(control->focusPolicy() | Qt::ClickFocus));
        }
        clickFocusHeld_.clear();
    }
    // The workers stop before anything else draws.
    if (how.stopped)
        drawing_->cancel();
    drawing_.reset();
    // The live view ticks again (behind an error report too), but only after the held input:
    // the keys typed meanwhile come before the next tick.
    if (held_.empty())
        resumeLiveTimer();
    // The report may run a modal loop in which the live view starts a drawing of its own: nothing
    // of this one may be touched afterwards.
    const OnEnd onEnd = std::move(onEnd_);
    onEnd_ = nullptr;
    if (onEnd)
        platform::dispatch([&] { onEnd(how); });
    if (handOn == HandOn::now)
        held_.handOn();
    else
        held_.handOnLater();
}

bool SlicedDrawing::eventFilter(QObject* watched, QEvent* event)
{
    if (held_.handingOn())
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!holdingInput() || !widget || (widget != &form_ && !form_.isAncestorOf(widget)))
        return false;
    if (event->type() == QEvent::Close && widget == &form_) {
        // Nothing held matters to a window that goes away.
        held_.clear();
        stop();
        return false;
    }
    // The mouse's Esc: a click on the progress bar. The bar's own pointer events are not held.
    if (widget == bar_ && HeldInput::kindOf(event->type()) == HeldInput::Kind::pointer) {
        if (event->type() == QEvent::MouseButtonPress && running()
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            stop();
        return true;
    }
    switch (HeldInput::kindOf(event->type())) {
    case HeldInput::Kind::none: return false;
    case HeldInput::Kind::drag: event->ignore(); return true;
    case HeldInput::Kind::keys:
        if (event->type() == QEvent::KeyPress
            && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && running()) {
            stop();
            return true;
        }
        break;
    case HeldInput::Kind::pointer: break;
    }
    held_.hold(widget, *event);
    return true;
}
