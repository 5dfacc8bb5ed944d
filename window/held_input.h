#pragma once
// Mouse and key input held back from a window's controls while the window is busy, and handed to
// them later in the order it came, as a window busy in a handler would handle the input waiting in
// its queue. Keys go to the control that has the focus when they are handed on, as typed-ahead
// keys do; the pointer's events go to the control they were aimed at, a press giving it the focus
// as a click does, and its moves come together into the last. At most kMaxHeld events are held;
// beyond it the input is refused with a beep, but for the release of a held press, so that no key
// or button stays down. Handing on stops as soon as the window is busy again (a control's handler
// started a drawing), and after a slice of time the rest goes on from the event loop, so that the
// window keeps answering.

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class HeldInput final : public QObject {
public:
    // What a window's controls are given, and how a busy window holds it back: keys and the
    // pointer's events are held, a drag (which needs its answer at once) is refused.
    enum class Kind { none, keys, pointer, drag };
    static Kind kindOf(QEvent::Type type);

    static constexpr std::size_t kMaxHeld = 10000;

    // busy says whether the window is busy again; allHandedOn runs when the last held event has
    // been handed on with the window not busy.
    HeldInput(QWidget& window, std::chrono::nanoseconds slice, std::function<bool()> busy,
              std::function<void()> allHandedOn);

    // Holds a copy of event, aimed at target.
    void hold(QWidget* target, const QEvent& event);
    // Hands the held input on now, or from the event loop once the caller is done.
    void handOn();
    void handOnLater();
    // Drops what is held.
    void clear() { held_.clear(); }
    bool empty() const { return held_.empty(); }
    std::size_t size() const { return held_.size(); }
    // An event is being handed on: it, and what Qt sends on for it, must pass every filter.
    bool handingOn() const { return handing_ > 0; }

private:
    struct Held {
        QPointer<QWidget> target;
        std::unique_ptr<QEvent> event;
        bool toFocus = false;
    };

    QWidget& window_;
    std::chrono::nanoseconds slice_;
    std::function<bool()> busy_;
    std::function<void()> allHandedOn_;
    std::deque<Held> held_;
    // The keys and buttons whose presses were held and whose releases have not come yet.
    std::vector<int> keysDown_;
    Qt::MouseButtons buttonsDown_;
    int handing_ = 0;  // held events being handed to their controls
    bool handingOn_ = false;
};
