#include "window/sliced_drawing.h"

#include "platform/application.h"
#include "platform/spinedit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

// Progress bar steps: a sweep's call count may exceed 2^64, so the bar shows a fraction.
constexpr int kProgressSteps = 1000;

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease: return true;
    default: return false;
    }
}

}  // namespace

SlicedDrawing::SlicedDrawing(platform::TForm& form, platform::TTimer& liveTimer)
    : form_(form), liveTimer_(liveTimer), surface_(*form.Canvas),
      bar_(new QProgressBar(form.ControlLayer()))
{
    bar_->setObjectName(QStringLiteral("ProgressBar"));
    bar_->setGeometry(kProgressBounds);
    bar_->setFocusPolicy(Qt::NoFocus);
    bar_->setRange(0, kProgressSteps);
    bar_->setAccessibleName(QStringLiteral("Drawing progress"));
    bar_->setToolTip(QStringLiteral("Click to stop the drawing (Esc)"));
    bar_->hide();
    // A zero interval: the next slice comes as soon as the events that arrived meanwhile (paints,
    // keys, the window system's) have been handled.
    stepTimer_.setInterval(0);
    connect(&stepTimer_, &QTimer::timeout, this, [this] { slice(); });
}

SlicedDrawing::~SlicedDrawing()
{
    if (shown_) {
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
    }
}

void SlicedDrawing::start(std::unique_ptr<figures::Drawing> drawing, OnEnd onEnd)
{
    if (running())
        return;
    drawing_ = std::move(drawing);
    const figures::Drawing* const started = drawing_.get();
    onEnd_ = std::move(onEnd);
    liveTimerHeld_ = liveTimer_.Enabled();
    liveTimer_.SetEnabled(false);
    slice();
    // It ended in its first slice; or it ended, and the error report's modal loop started
    // another drawing, which has shown itself.
    if (drawing_.get() != started || shown_)
        return;
    // Longer than a slice: now it shows.
    shown_ = true;
    showProgress();
    bar_->show();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    qApp->installEventFilter(this);
    // An arrow held down would go on stepping its input under the drawing, and its release is
    // input the drawing holds off.
    for (QWidget* child : form_.findChildren<QWidget*>()) {
        if (auto* input = dynamic_cast<platform::TSpinEdit*>(child))
            input->ReleaseArrow();
    }
    stepTimer_.start();
}

void SlicedDrawing::stop()
{
    if (running())
        end({true, nullptr});
}

void SlicedDrawing::slice()
{
    try {
        drawing_->stepFor(surface_, kSlice);
    } catch (...) {
        end({false, std::current_exception()});
        return;
    }
    if (drawing_->done())
        end({});
    else if (shown_)
        showProgress();
}

void SlicedDrawing::showProgress()
{
    bar_->setValue(static_cast<int>(drawing_->fractionDone() * kProgressSteps));
}

void SlicedDrawing::end(End how)
{
    stepTimer_.stop();
    if (shown_) {
        shown_ = false;
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
        bar_->hide();
    }
    // The workers stop before anything else draws.
    if (how.stopped)
        drawing_->cancel();
    drawing_.reset();
    if (liveTimerHeld_)
        liveTimer_.SetEnabled(true);
    // The report may run a modal loop in which the live view starts a drawing of its own: nothing
    // of this one may be touched afterwards.
    const OnEnd onEnd = std::move(onEnd_);
    onEnd_ = nullptr;
    if (onEnd)
        platform::dispatch([&] { onEnd(how); });
}

bool SlicedDrawing::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!running() || !widget || (widget != &form_ && !form_.isAncestorOf(widget)))
        return false;
    if (event->type() == QEvent::Close && widget == &form_) {
        stop();
        return false;
    }
    if (!isInput(event->type()))
        return false;
    if (event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        stop();
    // The mouse's Esc: a click on the progress bar.
    if (event->type() == QEvent::MouseButtonPress && widget == bar_
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        stop();
    return true;
}
