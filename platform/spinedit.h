#pragma once
// The integer spin input: a line edit with up and down arrows. Its value is its text read by the
// string-to-integer rule (0 when the text is not a number); it has no bounds and steps wrap at
// 32 bits. The arrows, Up and Down step it by 1, Page Up and Page Down by 10, and the mouse wheel
// by 1 a notch. Typed characters other than digits, signs, the decimal separator and control
// characters are refused with a beep, and so is Enter; pasted text is not filtered. To assistive
// technology it is a spin box, with its value and the actions to step it up and down.

#include "platform/classes.h"

#include <QColor>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace platform {

class TForm;

// The one-shot timer behind an arrow's auto-repeat; tests replace it to control time.
class RepeatTimer {
public:
    virtual ~RepeatTimer() = default;
    // Calls fire once, after milliseconds, unless stopped or started again first.
    virtual void Start(int milliseconds, std::function<void()> fire) = 0;
    virtual void Stop() = 0;
};

class TSpinEdit : public QWidget {
public:
    static constexpr int kRepeatDelay = 400;     // from the press to the first repeated step
    static constexpr int kRepeatInterval = 100;  // between further steps
    static constexpr int kPageStep = 10;
    static constexpr int kWheelNotch =
        120;  // the wheel's turn for one step, in eighths of a degree

    explicit TSpinEdit(TForm* owner);
    // A stand-alone input, for tests.
    explicit TSpinEdit(QWidget* parent);
    ~TSpinEdit() override;

    std::int32_t Value() const;
    void SetValue(std::int32_t value);
    QString Text() const { return edit_->text(); }
    void SetText(const QString& text) { edit_->setText(text); }

    void SetHint(const QString& hint) { hint_ = hint; }
    QString Hint() const { return hint_; }
    void SetColor(TColor color);
    void SetFontColor(TColor color);
    // While warning is not empty the input warns: its text in color, and warning as its tooltip
    // and accessible description in place of the hint. An empty warning ends it.
    void SetWarning(const QString& warning, TColor color);
    // What the tooltip and assistive technology tell: the warning, or else the hint.
    QString Description() const { return warning_.isEmpty() ? hint_ : warning_; }

    QLineEdit* Editor() const { return edit_; }
    // The arrow buttons, the upper half stepping up; for tests.
    QWidget* Arrows() const;
    void SetRepeatTimer(std::unique_ptr<RepeatTimer> timer);

    // Adds delta to the value with 32-bit wrap.
    void Step(std::int32_t delta);
    // Lets go of an arrow held down, ending its repeat without a further step.
    void ReleaseArrow();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    class ArrowButtons;

    void build();
    bool filterKey(QKeyEvent& event);

    QLineEdit* edit_;
    ArrowButtons* arrows_;
    QString hint_;
    QString warning_;
    QColor textColor_;   // without a warning
    int wheelTurn_ = 0;  // the wheel's turn short of a notch, carried to its next events
};

}  // namespace platform
