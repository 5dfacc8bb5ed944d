#include "window/sliced_drawing.h"

#include "platform/application.h"
#include "platform/spinedit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QShortcutEvent>

#include <algorithm>
#include <QMouseEvent>

namespace {

// Progress bar steps: a sweep's call count may exceed 2^64, so the bar shows a fraction.
constexpr int kProgressSteps = 1000;

// What the form's controls are given while no drawing runs, and how a drawing holds it back.
enum class InputKind { none, keys, pointer, drag };

InputKind inputKind(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::Shortcut:  // a mnemonic
        return InputKind::keys;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease: return InputKind::pointer;
    // A drag needs its answer at once and cannot be handed on later: it is refused, which the
    // pointer shows.
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: return InputKind::drag;
    default: return InputKind::none;
    }
}

// A click handed on later is not the window system's, so Qt does not move the focus for it: the
// first control from the one clicked outwards that takes the focus on a click takes it.
void giveClickFocus(QWidget* clicked)
{
    for (QWidget* w = clicked; w; w = w->parentWidget()) {
        if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
            w->setFocus(Qt::MouseFocusReason);
            return;
        }
        if (w->isWindow())
            return;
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
    qApp->installEventFilter(this);
}

SlicedDrawing::~SlicedDrawing()
{
    qApp->removeEventFilter(this);
    if (shown_)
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
    if (drawing_.get() != started || shown_)
        return;
    // Longer than a slice: now it shows.
    shown_ = true;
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

void SlicedDrawing::stop(HeldInput held)
{
    if (running())
        end({true, nullptr, drawing_->shown()}, held);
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
        drawing_->stepFor(surface_, kSlice);
    } catch (...) {
        end({false, std::current_exception(), {}});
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

void SlicedDrawing::end(End how, HeldInput held)
{
    stepTimer_.stop();
    if (shown_) {
        shown_ = false;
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
    if (held == HeldInput::now)
        handleHeldInput();
    else
        QTimer::singleShot(0, this, [this] { handleHeldInput(); });
}

void SlicedDrawing::hold(QWidget* target, const QEvent& event)
{
    const bool toFocus = inputKind(event.type()) == InputKind::keys
                         && event.type() != QEvent::Shortcut;
    // The pointer's moves come together into the last, as a window system's queue keeps them.
    if (event.type() == QEvent::MouseMove && !held_.empty()
        && held_.back().event->type() == QEvent::MouseMove && held_.back().target == target) {
        held_.back().event.reset(event.clone());
        return;
    }
    // A release comes with its held press, past the cap too, so that no button or arrow stays
    // down; one whose press was refused goes with it.
    bool pressHeld = false;
    if (event.type() == QEvent::KeyRelease) {
        const int key = static_cast<const QKeyEvent&>(event).key();
        const auto down = std::find(keysDown_.begin(), keysDown_.end(), key);
        pressHeld = down != keysDown_.end();
        if (pressHeld)
            keysDown_.erase(down);
    } else if (event.type() == QEvent::MouseButtonRelease) {
        const Qt::MouseButton button = static_cast<const QMouseEvent&>(event).button();
        pressHeld = buttonsDown_.testFlag(button);
        buttonsDown_.setFlag(button, false);
    }
    if (held_.size() >= kMaxHeldInput && !pressHeld) {
        if (platform::Application)
            platform::Application->Beep();
        return;
    }
    if (event.type() == QEvent::KeyPress)
        keysDown_.push_back(static_cast<const QKeyEvent&>(event).key());
    else if (event.type() == QEvent::MouseButtonPress)
        buttonsDown_.setFlag(static_cast<const QMouseEvent&>(event).button());
    held_.push_back({target, std::unique_ptr<QEvent>(event.clone()), toFocus});
}

void SlicedDrawing::handleHeldInput()
{
    // A control's handler may start a drawing that ends at once and comes back here: the
    // outer loop goes on with the rest, in order.
    if (handingHeld_)
        return;
    handingHeld_ = true;
    const auto started = std::chrono::steady_clock::now();
    while (!running() && !held_.empty()) {
        if (std::chrono::steady_clock::now() - started > kSlice) {
            QTimer::singleShot(0, this, [this] { handleHeldInput(); });
            break;
        }
        Held input = std::move(held_.front());
        held_.pop_front();
        QWidget* target = input.target.data();
        if (input.toFocus) {
            QWidget* focused = QApplication::focusWidget();
            if (focused && (focused == &form_ || form_.isAncestorOf(focused)))
                target = focused;
        }
        if (!target)
            continue;
        if (input.event->type() == QEvent::MouseButtonPress)
            giveClickFocus(target);
        // What Qt sends on for it (a copy to the parent of a control that ignores it) passes too.
        ++handing_;
        platform::dispatch([&] { QCoreApplication::sendEvent(target, input.event.get()); });
        --handing_;
    }
    handingHeld_ = false;
    if (!running() && held_.empty())
        resumeLiveTimer();
}

bool SlicedDrawing::eventFilter(QObject* watched, QEvent* event)
{
    if (handing_ > 0)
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
    if (widget == bar_ && inputKind(event->type()) == InputKind::pointer) {
        if (event->type() == QEvent::MouseButtonPress && running()
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            stop();
        return true;
    }
    switch (inputKind(event->type())) {
    case InputKind::none: return false;
    case InputKind::drag: event->ignore(); return true;
    case InputKind::keys:
        if (event->type() == QEvent::KeyPress
            && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && running()) {
            stop();
            return true;
        }
        break;
    case InputKind::pointer: break;
    }
    hold(widget, *event);
    return true;
}
