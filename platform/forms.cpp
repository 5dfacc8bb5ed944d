#include "platform/forms.h"

#include "platform/application.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <algorithm>

namespace platform {

TColor clInfoBk()
{
    return fromQRgb(QToolTip::palette().color(QPalette::Inactive, QPalette::ToolTipBase).rgb());
}

void setBounds(QWidget& control, int left, int top, int width, int height)
{
    control.setGeometry(left, top, width, height);
}

// --- TButton ---------------------------------------------------------------------------------

TButton::TButton(TForm* owner) : QPushButton(owner->ControlLayer())
{
    setFocusPolicy(Qt::StrongFocus);
    owner->RegisterControl(this);
    owner->RegisterButton(this);
    connect(this, &QAbstractButton::clicked, this, [this] {
        dispatch([this] {
            if (OnClick)
                OnClick(this);
        });
    });
}

void TButton::SetCaption(const QString& caption)
{
    setText(caption);
    // Qt would grab the mnemonic as a shortcut and, with three V buttons, cycle the focus among
    // them; the form resolves mnemonics itself.
    setShortcut(QKeySequence());
    mnemonic_ = QChar();
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&')
            continue;
        if (caption[i + 1] != u'&') {
            mnemonic_ = caption[i + 1].toUpper();
            break;
        }
        ++i;
    }
}

void TButton::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

// --- TPanel ----------------------------------------------------------------------------------

TPanel::TPanel(TForm* owner) : QLabel(owner->ControlLayer())
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
    owner->RegisterControl(this);
}

void TPanel::SetCaption(const QString& caption)
{
    setText(caption);
    if (labelled_)
        SetLabelled(labelled_);
}

void TPanel::SetLabelled(QWidget* control)
{
    labelled_ = control;
    setBuddy(control);
    control->setAccessibleName(text());
    if (QWidget* proxy = control->focusProxy())
        proxy->setAccessibleName(text());
}

// --- TTimer ----------------------------------------------------------------------------------

TTimer::TTimer(TForm* owner) : QObject(owner)
{
    timer_.setInterval(1000);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        dispatch([this] {
            if (OnTimer)
                OnTimer(this);
        });
    });
    timer_.start();
}

void TTimer::SetEnabled(bool enabled)
{
    suspended_ = false;
    if (enabled && !timer_.isActive())
        timer_.start();
    else if (!enabled)
        timer_.stop();
}

void TTimer::Suspend()
{
    if (!timer_.isActive())
        return;
    timer_.stop();
    suspended_ = true;
}

void TTimer::Resume()
{
    if (!suspended_)
        return;
    suspended_ = false;
    timer_.start();
}

// --- TForm -----------------------------------------------------------------------------------

TForm::TForm()
    : Canvas(new TCanvas(this)),
      layer_(new QWidget(this)),
      hbar_(new QScrollBar(Qt::Horizontal, this)),
      vbar_(new QScrollBar(Qt::Vertical, this))
{
    // The canvas covers the whole client area, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    layer_->setFocusPolicy(Qt::NoFocus);
    for (QScrollBar* bar : {hbar_, vbar_}) {
        bar->setFocusPolicy(Qt::NoFocus);
        bar->hide();
        connect(bar, &QScrollBar::valueChanged, this, [this] { updateScrolling(); });
    }
    Canvas->SetClientSize(width(), height());
    watchScreen(QGuiApplication::primaryScreen());
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this](QScreen* screen) {
        watchScreen(screen);
        fillWorkArea();
    });
}

TForm::~TForm() { delete Canvas; }

void TForm::SetDesignedBounds(int left, int top, int width, int height)
{
    move(left, top);
    resize(width, height);
    // A hidden form hears of its size only when shown; the canvas is drawn on before that.
    Canvas->SetClientSize(width, height);
}

void TForm::RegisterControl(QWidget* control)
{
    controls_.push_back(control);
}

void TForm::DoCreate()
{
    QWidget* previous = nullptr;
    for (QWidget* control : controls_) {
        QWidget* target = control->focusProxy() ? control->focusProxy() : control;
        if (!(target->focusPolicy() & Qt::TabFocus))
            continue;
        if (previous)
            QWidget::setTabOrder(previous, target);
        else
            target->setFocus(Qt::OtherFocusReason);  // the first control is the active one
        previous = target;
    }
    updateScrolling();
    dispatch([this] {
        if (OnCreate)
            OnCreate(this);
    });
}

TButton* TForm::MnemonicTarget(const QKeyEvent& event) const
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const bool alt = modifiers == Qt::AltModifier || modifiers == (Qt::AltModifier | Qt::ShiftModifier);
    const bool buttonFocused = dynamic_cast<TButton*>(QApplication::focusWidget()) != nullptr;
    if (!alt && !(modifiers == Qt::NoModifier && buttonFocused))
        return nullptr;
    const int key = event.key();
    const bool letterOrDigit = (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
    if (!letterOrDigit)
        return nullptr;
    const QChar letter(static_cast<char16_t>(key));
    for (TButton* button : buttons_)
        if (button->Mnemonic() == letter && button->isVisible() && button->isEnabled())
            return button;
    return nullptr;
}

void TForm::keyPressEvent(QKeyEvent* event)
{
    if (TButton* button = MnemonicTarget(*event)) {
        button->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm::paintEvent(QPaintEvent* event)
{
    // A window manager announces its frame without moving the window, and the frame's first
    // paint exposes the window; the fit waits until the paint is over.
    if (!fitted_.isNull() && frameMargins() != fittedMargins_)
        QTimer::singleShot(0, this, [this] { refitForFrame(); });
    QPainter painter(this);
    Canvas->Paint(painter, event->rect());
}

void TForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Canvas->SetClientSize(width(), height());
    updateScrolling();
    refitForFrame();
}

void TForm::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    refitForFrame();
}

void TForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shownOnce_ || event->spontaneous())
        return;
    shownOnce_ = true;
    // Another screen may have another pixel ratio, and so the canvas another size in blocks.
    if (QWindow* window = windowHandle())
        connect(window, &QWindow::screenChanged, this, [this] {
            Canvas->SetClientSize(width(), height());
            update();
        });
    fillWorkArea();
}

void TForm::watchScreen(QScreen* screen)
{
    disconnect(screenConnection_);
    if (screen)
        screenConnection_ = connect(screen, &QScreen::availableGeometryChanged, this,
                                    [this] { fillWorkArea(); });
}

QMargins TForm::frameMargins() const
{
    // The window's own answer: the widget's copy is brought up to date only when it moves.
    const QWindow* window = windowHandle();
    return window ? window->frameMargins() : QMargins();
}

void TForm::fillWorkArea()
{
    // Before the first show the designed bounds hold; a minimised window is left alone.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!shownOnce_ || !screen || isMinimized())
        return;
    // A Wayland client can neither place its window nor learn the work area; the compositor
    // fits a maximised window, its frame included, to the room there is.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    // On X11 the window manager adds its frame only once the window is mapped: until then the
    // margins are zero, and refitForFrame() fits again when they arrive.
    fittedMargins_ = frameMargins();
    fitted_ = screen->availableGeometry().marginsRemoved(fittedMargins_);
    setGeometry(fitted_);
}

void TForm::refitForFrame()
{
    if (fitted_.isNull() || isMinimized() || isMaximized() || isFullScreen()
        || size() != fitted_.size())
        return;
    // Moving the window keeps its frame; only the window manager changes the margins.
    if (frameMargins() != fittedMargins_)
        fillWorkArea();
}

void TForm::updateScrolling()
{
    int layoutWidth = 0;
    int layoutHeight = 0;
    for (const QWidget* control : controls_) {
        layoutWidth = std::max(layoutWidth, control->geometry().right() + 1);
        layoutHeight = std::max(layoutHeight, control->geometry().bottom() + 1);
    }
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    bool needH = width() < layoutWidth;
    bool needV = height() < layoutHeight;
    needV = needV || (needH && height() - extent < layoutHeight);
    needH = needH || (needV && width() - extent < layoutWidth);
    const int viewWidth = std::max(width() - (needV ? extent : 0), 0);
    const int viewHeight = std::max(height() - (needH ? extent : 0), 0);

    const QSignalBlocker blockH(hbar_);
    const QSignalBlocker blockV(vbar_);
    hbar_->setRange(0, needH ? layoutWidth - viewWidth : 0);
    hbar_->setPageStep(std::max(viewWidth, 1));
    hbar_->setSingleStep(8);
    hbar_->setGeometry(0, height() - extent, viewWidth, extent);
    hbar_->setVisible(needH);
    vbar_->setRange(0, needV ? layoutHeight - viewHeight : 0);
    vbar_->setPageStep(std::max(viewHeight, 1));
    vbar_->setSingleStep(8);
    vbar_->setGeometry(width() - extent, 0, extent, viewHeight);
    vbar_->setVisible(needV);
    layer_->setGeometry(-hbar_->value(), -vbar_->value(), std::max(layoutWidth, viewWidth),
                        std::max(layoutHeight, viewHeight));
}

}  // namespace platform
