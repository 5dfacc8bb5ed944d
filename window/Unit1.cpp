#include "window/Unit1.h"

#include "figure/engine.h"
#include "figure/plot.h"
#include "figure/sweeps.h"
#include "platform/application.h"
#include "platform/convert.h"
#include "platform/errors.h"
#include "platform/picture.h"
#include "window/canvas_surface.h"
#include "window/keys.h"
#include "window/save_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QKeySequence>
#include <QMimeData>
#include <QShortcut>
#include <QUrl>

#include <utility>

using platform::setBounds;

TForm1* Form1 = nullptr;

namespace {

// The live view's blanking rectangle.
platform::TRect R;

// A control of the form, named as the form declares it.
template <class Control>
Control* newControl(TForm1* form, const char* name)
{
    auto* control = new Control(form);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

// Runs f inside the live view's error guards: the five errors the tick drops end f silently; any
// other error propagates.
template <class F>
void liveGuarded(F&& f)
{
    using namespace platform;
    try {
        try {
            try {
                try {
                    try {
                        f();
                    } catch (const EInvalidOp&) {
                    }
                } catch (const EConvertError&) {
                }
            } catch (const EAccessViolation&) {
            }
        } catch (const EDivByZero&) {
        }
    } catch (const EZeroDivide&) {
    }
}

// A stopped drawing's step says how far it got.
std::optional<figures::DrawingStop> stopAt(const SlicedDrawing::End& end)
{
    if (!end.stopped)
        return std::nullopt;
    return end.shown;
}

// The text of an input that counts as 0 is red; on the dark inputs, whose text is white, light
// red.
constexpr platform::TColor kCountsAsZeroOnDark = 0xA0A0FF;

platform::TColor infoColor() { return platform::clInfoBk(); }
template <platform::TColor color>
platform::TColor fixedColor()
{
    return color;
}

// The six inputs, in the order of their controls SpinEdit1 to SpinEdit6 (which is also the order
// of the texts the history keeps and of the values read): each with the parameter it gives, its
// caption panel and its place and colours on the form, where Density stands above Degree.
struct Input {
    TSpinEdit* TForm1::*edit;
    std::int32_t figures::Parameters::*value;
    TPanel* TForm1::*panel;
    const char* caption;  // the panel's
    const char* hint;     // the input's
    int top;
    platform::TColor (*color)();  // none: the default
    bool whiteText;
};
constexpr std::array<Input, 6> kInputs{{
    {&TForm1::SpinEdit1, &figures::Parameters::radius, &TForm1::Panel1,
     QT_TRANSLATE_NOOP("TForm1", "Radius"), QT_TRANSLATE_NOOP("TForm1", "Radius"), 8, nullptr,
     false},
    {&TForm1::SpinEdit2, &figures::Parameters::phaseX, &TForm1::Panel2,
     QT_TRANSLATE_NOOP("TForm1", "Angle Phase (X)"), QT_TRANSLATE_NOOP("TForm1", "Phase 1"), 40,
     infoColor, false},
    {&TForm1::SpinEdit3, &figures::Parameters::phaseY, &TForm1::Panel3,
     QT_TRANSLATE_NOOP("TForm1", "Angle Phase (Y)"), QT_TRANSLATE_NOOP("TForm1", "Phase 2"), 72,
     fixedColor<platform::clMoneyGreen>, false},
    {&TForm1::SpinEdit4, &figures::Parameters::degree, &TForm1::Panel5,
     QT_TRANSLATE_NOOP("TForm1", "Degree"), QT_TRANSLATE_NOOP("TForm1", "Degree"), 136,
     fixedColor<platform::clTeal>, true},
    {&TForm1::SpinEdit5, &figures::Parameters::density, &TForm1::Panel4,
     QT_TRANSLATE_NOOP("TForm1", "Density,Resolution"), QT_TRANSLATE_NOOP("TForm1", "Density"), 104,
     fixedColor<platform::clMaroon>, true},
    {&TForm1::SpinEdit6, &figures::Parameters::gravity, &TForm1::Panel6,
     QT_TRANSLATE_NOOP("TForm1", "Gravity"), QT_TRANSLATE_NOOP("TForm1", "Gravity"), 168,
     fixedColor<platform::clSkyBlue>, false},
}};

// The buttons of the right-hand column.
struct Button {
    TButton* TForm1::*button;
    void (TForm1::*click)(TObject*);
    int top;
    const char* caption;
};
constexpr std::array<Button, 5> kButtons{{
    {&TForm1::Button1, &TForm1::Button1Click, 528, QT_TRANSLATE_NOOP("TForm1", "&View Normal")},
    {&TForm1::Button3, &TForm1::Button3Click, 560, QT_TRANSLATE_NOOP("TForm1", "&View Reflection")},
    {&TForm1::Button4, &TForm1::Button4Click, 592, QT_TRANSLATE_NOOP("TForm1", "View 3")},
    {&TForm1::Button5, &TForm1::Button5Click, 624, QT_TRANSLATE_NOOP("TForm1", "&View 4")},
    {&TForm1::Button2, &TForm1::Button2Click, 664, QT_TRANSLATE_NOOP("TForm1", "&Clear")},
}};

// The texts of values, as the inputs show them.
LiveView::Texts textsOf(const figures::Parameters& values)
{
    LiveView::Texts texts;
    for (std::size_t i = 0; i < kInputs.size(); ++i)
        texts[i] = QString::number(values.*kInputs[i].value);
    return texts;
}

}  // namespace

TForm1::TForm1()
{
    SetCaption(QStringLiteral("Form1"));
    setAcceptDrops(true);
    SetDesignedBounds(192, 114, 749, 520);
    // Designed at 96 dpi in a face most systems lack; narrow sans-serif faces stand in for it, and
    // failing those the system's sans-serif.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans Condensed")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);
    createControls();
    layOutControls();
    drawing_ = std::make_unique<SlicedDrawing>(*this, *Timer1);
    saves_ = std::make_unique<PictureSaves>(*ControlLayer());
    status_ = new QLabel(ControlLayer());
    status_->setObjectName(QStringLiteral("StatusNote"));
    status_->setGeometry(8, 200, 185, 42);
    status_->setWordWrap(true);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status_->setAutoFillBackground(true);
    status_->hide();
    connectHandlers();
    addShortcuts();
    DoCreate();
}

TForm1::~TForm1() = default;

void TForm1::createControls()
{
    // In tab order, which is also the order the form resolves mnemonics in.
    Button1 = newControl<TButton>(this, "Button1");
    SpinEdit1 = newControl<TSpinEdit>(this, "SpinEdit1");
    SpinEdit2 = newControl<TSpinEdit>(this, "SpinEdit2");
    SpinEdit3 = newControl<TSpinEdit>(this, "SpinEdit3");
    SpinEdit4 = newControl<TSpinEdit>(this, "SpinEdit4");
    Button2 = newControl<TButton>(this, "Button2");
    Timer1 = newControl<TTimer>(this, "Timer1");
    SpinEdit5 = newControl<TSpinEdit>(this, "SpinEdit5");
    Panel1 = newControl<TPanel>(this, "Panel1");
    Panel2 = newControl<TPanel>(this, "Panel2");
    Panel3 = newControl<TPanel>(this, "Panel3");
    Panel4 = newControl<TPanel>(this, "Panel4");
    Panel5 = newControl<TPanel>(this, "Panel5");
    SpinEdit6 = newControl<TSpinEdit>(this, "SpinEdit6");
    Panel6 = newControl<TPanel>(this, "Panel6");
    Button3 = newControl<TButton>(this, "Button3");
    Button4 = newControl<TButton>(this, "Button4");
    Button5 = newControl<TButton>(this, "Button5");
}

void TForm1::layOutControls()
{
    for (const Input& row : kInputs) {
        TSpinEdit* input = this->*row.edit;
        setBounds(*input, 112, row.top, 81, 22);
        input->SetHint(QCoreApplication::translate("TForm1", row.hint));
        if (row.color)
            input->SetColor(row.color());
        if (row.whiteText)
            input->SetFontColor(platform::clWhite);
        TPanel* panel = this->*row.panel;
        setBounds(*panel, 8, row.top, 97, 25);
        panel->SetCaption(QCoreApplication::translate("TForm1", row.caption));
        // Each caption names the input beside it.
        panel->SetLabelled(input);
    }
    for (const Button& row : kButtons) {
        setBounds(*(this->*row.button), 904, row.top, 105, 25);
        (this->*row.button)->SetCaption(QCoreApplication::translate("TForm1", row.caption));
    }
    Timer1->SetInterval(1);
}

void TForm1::connectHandlers()
{
    for (const Button& row : kButtons)
        (this->*row.button)->OnClick = [this, click = row.click](TObject* Sender) {
            (this->*click)(Sender);
        };
    Timer1->OnTimer = [this](TObject* Sender) { Timer1Timer(Sender); };
    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
    for (std::size_t i = 0; i < kInputs.size(); ++i) {
        TSpinEdit* input = this->*kInputs[i].edit;
        // A key's edit comes just before its change.
        connect(input->Editor(), &QLineEdit::textEdited, this, [this] { keyTyped_ = true; });
        connect(input->Editor(), &QLineEdit::textChanged, this,
                [this, i] { textChanged(i, std::exchange(keyTyped_, false)); });
        // The inputs would take the window's keys (below) for their own text's undo and copy.
        input->Editor()->installEventFilter(this);
    }
    AskSavePath = [this](const QString& suggested) { return askWithFileDialog(this, suggested); };
    AskFilmPath = [this](const QString& suggested) {
        return askFilmWithFileDialog(this, suggested);
    };
    AskOpenPath = [this](const QString& suggested) {
        return askOpenWithFileDialog(this, suggested);
    };
}

void TForm1::addShortcuts()
{
    // Shortcuts, so that they work while a drawing holds off the controls' key input.
    const auto shortcut = [this](QKeySequence keys, void (TForm1::*handler)()) {
        auto* key = new QShortcut(keys, this);
        connect(key, &QShortcut::activated, this,
                [this, handler] { platform::dispatch([this, handler] { (this->*handler)(); }); });
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), &TForm1::SaveCanvas);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &TForm1::SaveFilm);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), &TForm1::Undo);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &TForm1::Redo);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), &TForm1::Redo);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_C), &TForm1::CopyCanvas);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), &TForm1::OpenPicture);
    shortcut(QKeySequence(Qt::Key_F1), &TForm1::ShowKeys);
    // As the close button does: the saves to files end first.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &QWidget::close);
    // Esc stops whatever is going on: the drawing, keeping what it has drawn, the saves and the
    // picture being opened.
    auto* stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(stop, &QShortcut::activated, this, [this] {
        drawing_->stop();
        saves_->cancelAll();
        open_.cancel();
    });
}

void TForm1::Button1Click(TObject*) { startSweep(figures::SweepVariant::normal); }

void TForm1::FormCreate(TObject*)
{
    const figures::Parameters start;
    settingTexts_ = true;
    for (const Input& row : kInputs)
        (this->*row.edit)->SetValue(start.*row.value);
    settingTexts_ = false;
}

void TForm1::Button2Click(TObject*)
{
    endMerging();
    const std::uint64_t before = Canvas->Version();
    const platform::TRect rect = Canvas->ClipRect();
    Canvas->Brush.Color = platform::clBlack;
    Canvas->FillRect(rect);
    if (Canvas->Version() != before)
        recipe_.add({figures::StepKind::clear, 0, 0, {}, std::nullopt}, canvasSize());
    // The live figure of the texts follows on the blank canvas, after an undo too.
    live_.cleared();
    Timer1->Resume();
}

void TForm1::textChanged(std::size_t input, bool edited)
{
    markCountsAsZero(input);
    Timer1->Resume();
    if (settingTexts_)
        return;
    userChanged_ = true;
    if (!edited) {
        typing_.reset();
        return;
    }
    const auto now = Clock();
    if (typing_ && typing_->input == input && now - typing_->lastKey <= kTypingPause)
        typing_->lastKey = now;
    else
        typing_ = Typing{input, now, false};
}

void TForm1::markCountsAsZero(std::size_t input)
{
    const Input& row = kInputs[input];
    TSpinEdit* edit = this->*row.edit;
    const QString text = edit->Text();
    // An empty input has a meaning of its own: the live view blanks the canvas.
    const bool zero = !text.isEmpty() && !platform::tryStrToInt(text.toStdString());
    edit->SetWarning(zero ? QCoreApplication::translate(
                         "TForm1", "Counts as 0: not a whole number from -2147483648 to 2147483647")
                          : QString(),
                     row.whiteText ? kCountsAsZeroOnDark : platform::clRed);
}

void TForm1::Timer1Timer(TObject*)
{
    // The timer is held while a drawing runs.
    if (drawing_->running())
        return;
    const std::uint64_t canvasBefore = Canvas->Version();
    const std::optional<figures::RecipeStep> drawn = liveTick(texts());
    // What changed the canvas is a step of its recipe (an error included: the replay meets it too).
    if (drawn && Canvas->Version() != canvasBefore && !drawing_->running())
        recipe_.add(*drawn, canvasSize());
    // A tick that changed nothing would be repeated exactly by the next one, until a text or the
    // canvas changes: until then the timer rests.
    if (!drawing_->running() && Canvas->Version() == canvasBefore) {
        recordStep();
        Timer1->Suspend();
        Canvas->WatchNextChange([this] { Timer1->Resume(); });
    }
}

std::optional<figures::RecipeStep> TForm1::liveTick(const Texts& current)
{
    std::optional<figures::RecipeStep> drawn;
    bool plotted = false;
    liveGuarded([&] {
        switch (live_.next(current, Canvas->Version())) {
        case LiveView::Tick::rest: return;
        case LiveView::Tick::blank:
            drawn = figures::RecipeStep{figures::StepKind::blank, 0, 0, {}, std::nullopt};
            R = Canvas->ClipRect();
            Canvas->Brush.Color = platform::clBlack;
            Canvas->FillRect(R);
            return;
        case LiveView::Tick::figure: break;
        }
        const figures::Parameters v = values();
        const figures::PlotCall call = figures::liveCall(v);
        if (figures::liveInSlices(call)) {
            startLiveInSlices(current, v, call);
            return;
        }
        live_.forget();
        plotted = true;
        drawn = figures::RecipeStep{figures::StepKind::live, 0, 0, v, std::nullopt};
        CanvasSurface canvas(*Canvas);
        figures::PlotFigure(call.shift, canvas, call.color, figures::kCenterX, figures::kCenterY,
                            call.radius, call.phaseX, call.phaseY, call.degree, call.density);
    });
    if (plotted)
        live_.drawn(current, Canvas->Version());
    return drawn;
}

void TForm1::startLiveInSlices(const Texts& current, const figures::Parameters& values,
                               const figures::PlotCall& call)
{
    const std::uint64_t canvasBefore = Canvas->Version();
    recipe_.startDrawing({figures::StepKind::live, 0, 0, values, {}}, canvasSize());
    drawing_->start(std::make_unique<figures::Drawing>(std::vector{call}),
                    [this, current, canvasBefore](const SlicedDrawing::End& end) {
                        recipe_.endDrawing(Canvas->Version() != canvasBefore, stopAt(end));
                        if (end.stopped) {
                            live_.holdStopped(current);
                            return;
                        }
                        liveGuarded([&] {
                            if (end.error)
                                std::rethrow_exception(end.error);
                        });
                        live_.drawn(current, Canvas->Version());
                    });
}

void TForm1::Button3Click(TObject*) { startSweep(figures::SweepVariant::reflection); }

void TForm1::Button4Click(TObject*) { startSweep(figures::SweepVariant::view3); }

void TForm1::Button5Click(TObject*) { startSweep(figures::SweepVariant::view4); }

void TForm1::startSweep(figures::SweepVariant variant)
{
    endMerging();
    // The first tick after a sweep draws the live figure, even one stopped by Esc before.
    live_.release();
    Timer1->Resume();
    // The values are read once, when the sweep starts; they cannot change while it runs.
    const figures::Parameters v = values();
    if (figures::sweepCallCount(v) == 0)
        return;
    const std::uint64_t canvasBefore = Canvas->Version();
    recipe_.startDrawing({figures::stepOf(variant), 0, 0, v, {}}, canvasSize());
    drawing_->start(std::make_unique<figures::Drawing>(variant, v),
                    [this, canvasBefore](const SlicedDrawing::End& end) {
                        recipe_.endDrawing(Canvas->Version() != canvasBefore, stopAt(end));
                        if (end.error)
                            std::rethrow_exception(end.error);
                    });
}

QSize TForm1::canvasSize() const
{
    const platform::TRect clip = Canvas->ClipRect();
    return {clip.Right, clip.Bottom};
}

TForm1::Texts TForm1::texts() const
{
    Texts texts;
    for (std::size_t i = 0; i < kInputs.size(); ++i)
        texts[i] = (this->*kInputs[i].edit)->Text();
    return texts;
}

void TForm1::setTexts(const Texts& texts)
{
    settingTexts_ = true;
    for (std::size_t i = 0; i < kInputs.size(); ++i)
        (this->*kInputs[i].edit)->SetText(texts[i]);
    settingTexts_ = false;
}

void TForm1::setValues(const figures::Parameters& values) { setTexts(textsOf(values)); }

figures::Parameters TForm1::values() const
{
    figures::Parameters v;
    for (const Input& row : kInputs)
        v.*row.value = (this->*row.edit)->Value();
    return v;
}

void TForm1::recordStep()
{
    if (history_.atCanvasVersion(Canvas->Version()))
        return;
    // The whole picture kept: what a shrink hid comes back with the state.
    const CanvasHistory::RecipeMark recipe = recipe_.mark();
    // What came of the window's size alone (its fitting to the screen and its frame at the start,
    // a larger window showing more of the drawing), and the keys of one run, join the newest state.
    const bool merge = history_.current() && !history_.canRedo()
                       && (!userChanged_ || (typing_ && typing_->recorded));
    const bool stepped = merge ? history_.replaceNewest(Canvas->RetainedImage(), texts(), recipe)
                               : history_.record(Canvas->RetainedImage(), texts(), recipe);
    if (typing_)
        typing_->recorded = stepped;
    userChanged_ = false;
    history_.setCanvasVersion(Canvas->Version());
    syncJournal();
}

void TForm1::endMerging()
{
    userChanged_ = true;
    typing_.reset();
}

void TForm1::restore(const CanvasHistory::State& state)
{
    showState(state);
    syncJournal();
}

void TForm1::showState(const CanvasHistory::State& state)
{
    if (!Canvas->RestorePicture(state.picture))
        throw std::bad_alloc();
    setTexts(state.texts);
    live_.hold(state.texts);
    history_.setCanvasVersion(Canvas->Version());
    recipe_.restore(state.recipe);
}

void TForm1::stopDrawing()
{
    // The input held during the drawing comes after what stopped it.
    drawing_->stop(SlicedDrawing::HandOn::later);
}

void TForm1::Undo()
{
    stopDrawing();
    recordStep();
    endMerging();
    if (const CanvasHistory::State* state = history_.undo())
        restore(*state);
}

void TForm1::Redo()
{
    stopDrawing();
    // A change since the current step is a new step, after which there is nothing to redo.
    recordStep();
    endMerging();
    if (const CanvasHistory::State* state = history_.redo())
        restore(*state);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // A file dropped on an input opens as one dropped on the canvas; text goes on to the input.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove
        || event->type() == QEvent::Drop)
        return takeDroppedFile(*static_cast<QDropEvent*>(event))
               || platform::TForm::eventFilter(watched, event);
    if (event->type() != QEvent::ShortcutOverride)
        return platform::TForm::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const auto* editor = qobject_cast<QLineEdit*>(watched);
    const bool windowsKey =
        key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)
        || (key->modifiers() == Qt::ControlModifier && key->key() == Qt::Key_Y)
        || (key->matches(QKeySequence::Copy) && editor && !editor->hasSelectedText());
    if (!windowsKey)
        return platform::TForm::eventFilter(watched, event);
    // Left unaccepted, the key goes to the window's shortcut.
    event->ignore();
    return true;
}

QDialog* TForm1::KeysWindow() const
{
    return findChild<QDialog*>(QStringLiteral("KeysWindow"), Qt::FindDirectChildrenOnly);
}

void TForm1::ShowKeys()
{
    // Made at the first F1 and raised again later; Ctrl+Q in it closes the window as in the form.
    QDialog* keys = KeysWindow();
    if (!keys) {
        keys = newKeysWindow(this);
        auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), keys);
        connect(quit, &QShortcut::activated, this, &QWidget::close);
    }
    keys->show();
    keys->raise();
    keys->activateWindow();
}
