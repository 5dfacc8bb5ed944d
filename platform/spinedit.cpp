/*
 * Joins a line edit and a pair of arrows into one integer input whose only stored value is the
 * line edit's text. Arrow clicks, stepping keys, the wheel and accessibility actions all end in
 * Step, which reads the text as a number, adds and writes it back. Keys and wheel turns meant for
 * the children come first to the input's event filter, which consumes them or lets them through.
 * Each change of the text, typed or stepped, is reported to assistive technology through one
 * textChanged connection. The hint or warning feeds both the tooltip and the accessible
 * description.
 */
#include "platform/spinedit.h"

#include "platform/application.h"
#include "platform/convert.h"
#include "platform/forms.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <limits>

namespace platform {
namespace {

constexpr int kArrowWidth = 16;
constexpr int kHintShownFor = 2500;  // milliseconds

// Fires once per Start; the repetition comes from the arrows' callback, which starts the timer
// again each time.
class QtRepeatTimer final : public RepeatTimer {
public:
    QtRepeatTimer()
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (fire_)
                fire_();
        });
    }
    void Start(int milliseconds, std::function<void()> fire) override
    {
        fire_ = std::move(fire);
        // Starting a QTimer that is already running restarts it, so a pending shot is replaced,
        // not added to.
        timer_.start(milliseconds);
    }
    void Stop() override { timer_.stop(); }

private:
    QTimer timer_;
    std::function<void()> fire_;
};

bool isAccepted(QChar c)
{
    if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-')
        return true;
    // The separator is that of the default locale at the time of the key press.
    return QLocale().decimalPoint().contains(c);
}

// What assistive technology learns of an input: what a spin box tells, its name being the
// accessible name its caption gives it. The line edit inside, which holds the focus, stays its
// child.
class SpinEditAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SpinEditAccessible(TSpinEdit* input)
        : QAccessibleWidget(input, QAccessible::SpinBox), input_(input)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast to the second base must be explicit: through void* the compiler could not
        // adjust the pointer to that base.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Value: return input_->Text();
        case QAccessible::Description: return input_->Description();
        default: return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.focusable = true;
        // The input itself never holds the focus, so its line edit's focus is given as its own, in
        // step with the Focus event that eventFilter sends.
        state.focused = input_->Editor()->hasFocus();
        return state;
    }

    // The value is the text's value; there are no bounds, so the range is the whole of 32 bits.
    QVariant currentValue() const override { return input_->Value(); }
    void setCurrentValue(const QVariant& value) override { input_->SetValue(value.toInt()); }
    QVariant maximumValue() const override { return std::numeric_limits<std::int32_t>::max(); }
    QVariant minimumValue() const override { return std::numeric_limits<std::int32_t>::min(); }
    QVariant minimumStepSize() const override { return 1; }

    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() << increaseAction() << decreaseAction();
    }
    void doAction(const QString& name) override
    {
        if (name == increaseAction())
            input_->Step(1);
        else if (name == decreaseAction())
            input_->Step(-1);
        else
            QAccessibleWidget::doAction(name);
    }
    // These must stay the keys by which filterKey steps up and down by 1.
    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == increaseAction())
            return {QStringLiteral("Up")};
        if (name == decreaseAction())
            return {QStringLiteral("Down")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    TSpinEdit* input_;
};

QAccessibleInterface* spinEditAccessible(const QString&, QObject* object)
{
    // Tested by type, not by the class name Qt passes: TSpinEdit has no Q_OBJECT, so its
    // meta-object bears QWidget's name. Null leaves other objects to other factories.
    auto* input = dynamic_cast<TSpinEdit*>(object);
    return input ? new SpinEditAccessible(input) : nullptr;
}

}  // namespace

// The up and down arrows. A click steps once on release over the pressed arrow; holding the
// button repeats, and the repeat pauses while the pointer is off that arrow.
class TSpinEdit::ArrowButtons final : public QWidget {
public:
    explicit ArrowButtons(TSpinEdit* owner)
        : QWidget(owner), owner_(owner), timer_(std::make_unique<QtRepeatTimer>())
    {
        // Without this a click could take the focus from the line edit.
        setFocusPolicy(Qt::NoFocus);
        setMouseTracking(true);
    }

    void setTimer(std::unique_ptr<RepeatTimer> timer)
    {
        // A repeat under way ends here and is not carried to the new timer; an arrow still held
        // then steps only on release.
        timer_->Stop();
        timer_ = std::move(timer);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        for (int direction : {1, -1}) {
            QStyleOptionButton panel;
            panel.initFrom(this);
            panel.rect = half(direction);
            const bool down = pressed_ == direction && over_;
            panel.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
            style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &panel, &painter, this);
            QStyleOption arrow;
            arrow.initFrom(this);
            arrow.rect = panel.rect.adjusted(3, 2, -3, -2);
            style()->drawPrimitive(direction > 0 ? QStyle::PE_IndicatorArrowUp
                                                 : QStyle::PE_IndicatorArrowDown,
                                   &arrow, &painter, this);
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // While one arrow is held, further presses are ignored, so pressed_ changes only through a
        // release.
        if (event->button() != Qt::LeftButton || pressed_ != 0)
            return;
        const int direction = arrowAt(event->position().toPoint());
        if (direction == 0)
            return;
        pressed_ = direction;
        over_ = true;
        QLineEdit* edit = owner_->edit_;
        if (!edit->hasFocus()) {
            edit->setFocus(Qt::MouseFocusReason);
            edit->selectAll();
        }
        // Held for 650 ms over the arrow, it steps at 400, 500 and 600 ms and once more on
        // release, 4 steps in all.
        timer_->Start(kRepeatDelay, [this] { repeat(); });
        update();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (pressed_ == 0)
            return;
        over_ = arrowAt(event->position().toPoint()) == pressed_;
        update();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || pressed_ == 0)
            return;
        timer_->Stop();
        const int direction = pressed_;
        // Cleared before the step: Step changes the text, and a handler of that change which calls
        // ReleaseArrow then finds nothing held.
        pressed_ = 0;
        update();
        if (arrowAt(event->position().toPoint()) == direction)
            owner_->Step(direction);
    }

public:
    // Lets go of a held arrow without its final step.
    void release()
    {
        if (pressed_ == 0)
            return;
        timer_->Stop();
        pressed_ = 0;
        update();
    }

private:
    QRect half(int direction) const
    {
        // At an odd height the lower arrow gets the spare pixel: 21 splits into 10 and 11.
        const int upper = height() / 2;
        return direction > 0 ? QRect(0, 0, width(), upper)
                             : QRect(0, upper, width(), height() - upper);
    }

    // The halves cover the whole widget, so 0 means a point outside it, as happens when a held
    // pointer is dragged away.
    int arrowAt(QPoint pos) const
    {
        if (half(1).contains(pos))
            return 1;
        if (half(-1).contains(pos))
            return -1;
        return 0;
    }

    void repeat()
    {
        // Step may run a handler that releases the arrow, after which the line at the end still
        // starts the timer; that last shot ends here.
        if (pressed_ == 0)
            return;
        if (over_)
            owner_->Step(pressed_);
        // Restarted even while the pointer is off the arrow, so that stepping resumes when it
        // comes back.
        timer_->Start(kRepeatInterval, [this] { repeat(); });
    }

    TSpinEdit* owner_;
    std::unique_ptr<RepeatTimer> timer_;
    int pressed_ = 0;  // +1 up, -1 down, 0 none
    bool over_ = false;
};

TSpinEdit::TSpinEdit(TForm* owner) : TSpinEdit(owner->ControlLayer())
{
    owner->RegisterControl(this);
}

TSpinEdit::TSpinEdit(QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), arrows_(new ArrowButtons(this))
{
    edit_->setFocusPolicy(Qt::StrongFocus);
    // The filter sees the events before the children do, which is how filterKey can keep a
    // character out of the text.
    edit_->installEventFilter(this);
    arrows_->installEventFilter(this);
    setFocusPolicy(Qt::NoFocus);
    // Giving the input the focus gives it to the line edit.
    setFocusProxy(edit_);
    // Set before textChanged is connected below, so the initial 0 is not reported as a change.
    SetValue(0);
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(spinEditAccessible);
        return true;
    }();
    (void)factoryInstalled;
    connect(edit_, &QLineEdit::textChanged, this, [this] {
        if (!QAccessible::isActive())
            return;
        QAccessibleValueChangeEvent changed(this, Value());
        QAccessible::updateAccessibility(&changed);
    });
}

TSpinEdit::~TSpinEdit() = default;

// Read from the text at each call, with nothing cached. Unreadable text stays as typed until a
// step or SetValue replaces it: "abc" counts as 0, so a step up shows 1.
std::int32_t TSpinEdit::Value() const { return strToIntDef(edit_->text().toStdString(), 0); }

void TSpinEdit::SetValue(std::int32_t value) { edit_->setText(QString::number(value)); }

void TSpinEdit::Step(std::int32_t delta)
{
    // Added as unsigned because signed overflow is undefined: 2147483647 + 1 gives -2147483648.
    const auto sum = static_cast<std::uint32_t>(Value()) + static_cast<std::uint32_t>(delta);
    SetValue(static_cast<std::int32_t>(sum));
}

void TSpinEdit::SetColor(TColor color)
{
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, toQColor(color));
    edit_->setPalette(palette);
}

void TSpinEdit::SetFontColor(TColor color)
{
    textColor_ = toQColor(color);
    // During a warning the colour is only remembered; SetWarning applies it when the warning ends.
    if (!warning_.isEmpty())
        return;
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Text, textColor_);
    edit_->setPalette(palette);
}

void TSpinEdit::SetWarning(const QString& warning, TColor color)
{
    // Saves the palette's own text colour before the first warning paints over it, unless
    // SetFontColor has already set one.
    if (!textColor_.isValid())
        textColor_ = edit_->palette().color(QPalette::Text);
    const bool changed = warning != warning_;
    warning_ = warning;
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Text, warning_.isEmpty() ? textColor_ : toQColor(color));
    edit_->setPalette(palette);
    // The colour above is applied on every call, but an unchanged text is not announced again.
    if (!changed)
        return;
    // The line edit, which holds the focus, tells it too.
    edit_->setAccessibleDescription(warning_);
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
}

QWidget* TSpinEdit::Arrows() const { return arrows_; }

void TSpinEdit::ReleaseArrow() { arrows_->release(); }

void TSpinEdit::SetRepeatTimer(std::unique_ptr<RepeatTimer> timer)
{
    arrows_->setTimer(std::move(timer));
}

bool TSpinEdit::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        if (!Description().isEmpty())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), Description(), this,
                               QRect(), kHintShownFor);
        // Counts as handled even with nothing to show, so QWidget's own tooltip handling is not
        // reached.
        return true;
    }
    return QWidget::event(event);
}

bool TSpinEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_ && event->type() == QEvent::KeyPress)
        return filterKey(*static_cast<QKeyEvent*>(event));
    // The wheel over the text or the arrows turns the input.
    if ((watched == edit_ || watched == arrows_) && event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    }
    // The spin box has the focus as far as assistive technology is concerned, as Qt's own spin
    // boxes do, although its line edit holds it.
    if (watched == edit_ && event->type() == QEvent::FocusIn && QAccessible::isActive()) {
        QAccessibleEvent focused(this, QAccessible::Focus);
        QAccessible::updateAccessibility(&focused);
    }
    return QWidget::eventFilter(watched, event);
}

// Returns true to keep the key from the line edit, false to let it edit. The order matters:
// stepping keys and Enter are taken whatever the modifiers, and only what gets past the modifier
// tests is checked as typed text.
bool TSpinEdit::filterKey(QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Up: Step(1); return true;
    case Qt::Key_Down: Step(-1); return true;
    case Qt::Key_PageUp: Step(kPageStep); return true;
    case Qt::Key_PageDown: Step(-kPageStep); return true;
    case Qt::Key_Return:
    // Application may be null, in which case Qt's own beep serves.
    case Qt::Key_Enter: Application ? Application->Beep() : QApplication::beep(); return true;
    default: break;
    }
    // Alt with a letter is a mnemonic: it goes on to the form instead of typing the letter.
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if ((modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier)) {
        // Returning true keeps the key from the line edit, while ignoring the event makes Qt offer
        // it to the parent widgets.
        event.ignore();
        return true;
    }
    // Keys with Ctrl or Meta, and control characters, are editing keys.
    if (modifiers & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    const QString text = event.text();
    // Keys such as Left or Home bring no text; Backspace and Delete may bring a control character.
    if (text.isEmpty() || text[0].unicode() < 0x20 || text[0].unicode() == 0x7F)
        return false;
    // One key event can bring several characters; a single refused one drops them all.
    for (QChar c : text)
        if (!isAccepted(c)) {
            Application ? Application->Beep() : QApplication::beep();
            return true;
        }
    return false;
}

void TSpinEdit::wheelEvent(QWheelEvent* event)
{
    // A fine wheel turns by less than a notch an event: the turn adds up until it makes one. A
    // turn the other way starts afresh.
    const int turn = event->angleDelta().y();
    if ((turn > 0 && wheelTurn_ < 0) || (turn < 0 && wheelTurn_ > 0))
        wheelTurn_ = 0;
    const qint64 total = qint64(wheelTurn_) + turn;
    // Division rounds towards zero and the remainder keeps its sign: a turn of -150 steps by -1
    // and carries -30, and a further -90 makes the next notch.
    const auto notches = static_cast<std::int32_t>(total / kWheelNotch);
    wheelTurn_ = static_cast<int>(total - qint64(notches) * kWheelNotch);
    if (notches != 0)
        Step(notches);
    // Accepted even short of a notch, so that a small turn does not go on to a parent that
    // scrolls.
    event->accept();
}

void TSpinEdit::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // In an input narrower than the arrows they take its full width, and the line edit gets 0
    // instead of a negative width. At 100 wide, the text has 84 and the arrows 16.
    const int arrows = std::min(kArrowWidth, width());
    edit_->setGeometry(0, 0, width() - arrows, height());
    arrows_->setGeometry(width() - arrows, 0, arrows, height());
}

}  // namespace platform
