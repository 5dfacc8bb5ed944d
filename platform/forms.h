#pragma once
// The form and its simple controls. A form's client area is its canvas; the controls live on a
// layer above it that scrolls when the client area is smaller than the layout, so that the
// drawing keeps its client-area coordinates whatever the scroll position.

#include "platform/canvas.h"
#include "platform/classes.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <vector>

class QScreen;
class QScrollBar;

namespace platform {

class TForm;

// The system's tooltip background colour.
TColor clInfoBk();

// Gives a control its left, top, width and height in the form's layout coordinates.
void setBounds(QWidget& control, int left, int top, int width, int height);

class TButton : public QPushButton {
public:
    explicit TButton(TForm* owner);

    // "&" marks the next letter as the mnemonic, which the form handles.
    void SetCaption(const QString& caption);
    // The mnemonic letter in upper case, or 0.
    QChar Mnemonic() const { return mnemonic_; }

    TNotifyEvent OnClick;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QChar mnemonic_;
};

// A raised panel with a centred caption; it never takes the focus.
class TPanel : public QLabel {
public:
    explicit TPanel(TForm* owner);
    void SetCaption(const QString& caption);
    // Makes the panel the label of control: assistive technology names the control (and the
    // control's focus proxy) by the caption and relates the two.
    void SetLabelled(QWidget* control);

private:
    QWidget* labelled_ = nullptr;
};

// A repeating timer; it ticks through the message loop, so a tick never interrupts a handler.
class TTimer : public QObject {
public:
    // Enabled with an interval of 1000 ms, as a new timer is.
    explicit TTimer(TForm* owner);
    void SetInterval(int milliseconds) { timer_.setInterval(milliseconds); }
    int Interval() const { return timer_.interval(); }
    void SetEnabled(bool enabled);
    bool Enabled() const { return timer_.isActive() || suspended_; }
    // Holds an enabled timer's ticks back until Resume(), for a handler that has nothing to do
    // until something it watches changes; SetEnabled ends the suspension.
    void Suspend();
    void Resume();
    bool Suspended() const { return suspended_; }

    TNotifyEvent OnTimer;

private:
    QTimer timer_;
    bool suspended_ = false;
};

class TForm : public QWidget {
public:
    TForm();
    ~TForm() override;

    TCanvas* const Canvas;
    TNotifyEvent OnCreate;

    void SetCaption(const QString& caption) { setWindowTitle(caption); }
    // The designed outer bounds, which hold until the form is first shown.
    void SetDesignedBounds(int left, int top, int width, int height);

    // The parent of the form's controls.
    QWidget* ControlLayer() const { return layer_; }
    QScrollBar* HorzScrollBar() const { return hbar_; }
    QScrollBar* VertScrollBar() const { return vbar_; }

    // Controls register here in creation order; it is also their tab order.
    void RegisterControl(QWidget* control);
    void RegisterButton(TButton* button) { buttons_.push_back(button); }

    // The button that a mnemonic key clicks, or nullptr: with Alt the first button in creation order
    // with that letter; without modifiers the same, but only while a button has the focus.
    TButton* MnemonicTarget(const QKeyEvent& event) const;

protected:
    // Runs OnCreate and sets the tab order; a derived form calls it once its controls exist.
    void DoCreate();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Fits the window, frame included, to the primary screen's work area.
    void fillWorkArea();
    // Fits it again when the window manager's frame has come or changed since the last fit, as
    // long as the user has not resized the window since.
    void refitForFrame();
    QMargins frameMargins() const;
    void watchScreen(QScreen* screen);
    void updateScrolling();

    QWidget* layer_;
    QScrollBar* hbar_;
    QScrollBar* vbar_;
    std::vector<QWidget*> controls_;
    std::vector<TButton*> buttons_;
    QMetaObject::Connection screenConnection_;
    bool shownOnce_ = false;
    // The client geometry and frame margins of the last fit; no fit yet while fitted_ is null.
    QRect fitted_;
    QMargins fittedMargins_;
};

}  // namespace platform
