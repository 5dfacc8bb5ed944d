#include "window/held_input.h"

#include "platform/application.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

namespace {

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

HeldInput::Kind HeldInput::kindOf(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::Shortcut:  // a mnemonic
        return Kind::keys;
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
    case QEvent::TabletRelease: return Kind::pointer;
    // A drag needs its answer at once and cannot be handed on later: it is refused, which the
    // pointer shows.
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: return Kind::drag;
    default: return Kind::none;
    }
}

HeldInput::HeldInput(QWidget& window, std::chrono::nanoseconds slice, std::function<bool()> busy,
                     std::function<void()> allHandedOn)
    : window_(window), slice_(slice), busy_(std::move(busy)), allHandedOn_(std::move(allHandedOn))
{
}

void HeldInput::hold(QWidget* target, const QEvent& event)
{
    const bool toFocus = kindOf(event.type()) == Kind::keys && event.type() != QEvent::Shortcut;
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
    if (held_.size() >= kMaxHeld && !pressHeld) {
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

void HeldInput::handOnLater()
{
    QTimer::singleShot(0, this, [this] { handOn(); });
}

void HeldInput::handOn()
{
    // A control's handler may start a drawing that ends at once and comes back here: the outer
    // loop goes on with the rest, in order.
    if (handingOn_)
        return;
    handingOn_ = true;
    const auto started = std::chrono::steady_clock::now();
    while (!busy_() && !held_.empty()) {
        Held input = std::move(held_.front());
        held_.pop_front();
        QWidget* target = input.target.data();
        if (input.toFocus) {
            QWidget* focused = QApplication::focusWidget();
            if (focused && (focused == &window_ || window_.isAncestorOf(focused)))
                target = focused;
        }
        if (target) {
            if (input.event->type() == QEvent::MouseButtonPress)
                giveClickFocus(target);
            // What Qt sends on for it (a copy to the parent of a control that ignores it) passes
            // too.
            ++handing_;
            platform::dispatch([&] { QCoreApplication::sendEvent(target, input.event.get()); });
            --handing_;
        }
        // One event at least each time, however short the slice.
        if (!held_.empty() && std::chrono::steady_clock::now() - started > slice_) {
            handOnLater();
            break;
        }
    }
    handingOn_ = false;
    if (!busy_() && held_.empty())
        allHandedOn_();
}
