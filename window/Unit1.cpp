#include "window/Unit1.h"

#include "figure/engine.h"
#include "figure/plot.h"
#include "figure/sweeps.h"
#include "platform/application.h"
#include "platform/errors.h"
#include "platform/picture.h"
#include "window/canvas_surface.h"
#include "window/save_dialog.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QKeySequence>
#include <QShortcut>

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

void layOutInput(TSpinEdit* input, int left, int top, const char* hint)
{
    setBounds(*input, left, top, 81, 22);
    input->SetHint(QString::fromLatin1(hint));
}

void layOutPanel(TPanel* panel, int left, int top, const char* caption)
{
    setBounds(*panel, left, top, 97, 25);
    panel->SetCaption(QString::fromLatin1(caption));
}

void layOutButton(TButton* button, int left, int top, const char* caption)
{
    setBounds(*button, left, top, 105, 25);
    button->SetCaption(QString::fromLatin1(caption));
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

// The inputs' values in the order the sweeps read them.
figures::Parameters values(const TForm1& form)
{
    figures::Parameters v;
    v.radius = form.SpinEdit1->Value();
    v.phaseX = form.SpinEdit2->Value();
    v.phaseY = form.SpinEdit3->Value();
    v.degree = form.SpinEdit4->Value();
    v.density = form.SpinEdit5->Value();
    v.gravity = form.SpinEdit6->Value();
    return v;
}

}  // namespace

TForm1::TForm1()
{
    SetCaption(QStringLiteral("Form1"));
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

    // Created in tab order, which is also the order the form resolves mnemonics in.
    Button1 = newControl<TButton>(this, "Button1");
    layOutButton(Button1, 904, 528, "&View Normal");
    SpinEdit1 = newControl<TSpinEdit>(this, "SpinEdit1");
    layOutInput(SpinEdit1, 112, 8, "Radius");
    SpinEdit2 = newControl<TSpinEdit>(this, "SpinEdit2");
    layOutInput(SpinEdit2, 112, 40, "Phase 1");
    SpinEdit2->SetColor(platform::clInfoBk());
    SpinEdit3 = newControl<TSpinEdit>(this, "SpinEdit3");
    layOutInput(SpinEdit3, 112, 72, "Phase 2");
    SpinEdit3->SetColor(platform::clMoneyGreen);
    SpinEdit4 = newControl<TSpinEdit>(this, "SpinEdit4");
    layOutInput(SpinEdit4, 112, 136, "Degree");
    SpinEdit4->SetColor(platform::clTeal);
    SpinEdit4->SetFontColor(platform::clWhite);
    Button2 = newControl<TButton>(this, "Button2");
    layOutButton(Button2, 904, 664, "&Clear");
    Timer1 = newControl<TTimer>(this, "Timer1");
    Timer1->SetInterval(1);
    SpinEdit5 = newControl<TSpinEdit>(this, "SpinEdit5");
    layOutInput(SpinEdit5, 112, 104, "Density");
    SpinEdit5->SetColor(platform::clMaroon);
    SpinEdit5->SetFontColor(platform::clWhite);
    Panel1 = newControl<TPanel>(this, "Panel1");
    layOutPanel(Panel1, 8, 8, "Radius");
    Panel2 = newControl<TPanel>(this, "Panel2");
    layOutPanel(Panel2, 8, 40, "Angle Phase (X)");
    Panel3 = newControl<TPanel>(this, "Panel3");
    layOutPanel(Panel3, 8, 72, "Angle Phase (Y)");
    Panel4 = newControl<TPanel>(this, "Panel4");
    layOutPanel(Panel4, 8, 104, "Density,Resolution");
    Panel5 = newControl<TPanel>(this, "Panel5");
    layOutPanel(Panel5, 8, 136, "Degree");
    SpinEdit6 = newControl<TSpinEdit>(this, "SpinEdit6");
    layOutInput(SpinEdit6, 112, 168, "Gravity");
    SpinEdit6->SetColor(platform::clSkyBlue);
    Panel6 = newControl<TPanel>(this, "Panel6");
    layOutPanel(Panel6, 8, 168, "Gravity");
    Button3 = newControl<TButton>(this, "Button3");
    layOutButton(Button3, 904, 560, "&View Reflection");
    Button4 = newControl<TButton>(this, "Button4");
    layOutButton(Button4, 904, 592, "View 3");
    Button5 = newControl<TButton>(this, "Button5");
    layOutButton(Button5, 904, 624, "&View 4");

    // Each caption names the input beside it.
    Panel1->SetLabelled(SpinEdit1);
    Panel2->SetLabelled(SpinEdit2);
    Panel3->SetLabelled(SpinEdit3);
    Panel4->SetLabelled(SpinEdit5);
    Panel5->SetLabelled(SpinEdit4);
    Panel6->SetLabelled(SpinEdit6);

    Button1->OnClick = [this](TObject* Sender) { Button1Click(Sender); };
    Button2->OnClick = [this](TObject* Sender) { Button2Click(Sender); };
    Button3->OnClick = [this](TObject* Sender) { Button3Click(Sender); };
    Button4->OnClick = [this](TObject* Sender) { Button4Click(Sender); };
    Button5->OnClick = [this](TObject* Sender) { Button5Click(Sender); };
    Timer1->OnTimer = [this](TObject* Sender) { Timer1Timer(Sender); };
    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };

    drawing_ = std::make_unique<SlicedDrawing>(*this, *Timer1);
    saves_ = std::make_unique<PictureSaves>(*ControlLayer());
    for (TSpinEdit* input : {SpinEdit1, SpinEdit2, SpinEdit3, SpinEdit4, SpinEdit5, SpinEdit6})
        connect(input->Editor(), &QLineEdit::textChanged, this, [this] { Timer1->Resume(); });
    AskSavePath = [this](const QString& suggested) { return askWithFileDialog(this, suggested); };
    AskOpenPath = [this](const QString& suggested) {
        return askOpenWithFileDialog(this, suggested);
    };
    // A shortcut, so that it works while a drawing holds off the controls' key input.
    auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(save, &QShortcut::activated, this,
            [this] { platform::dispatch([this] { SaveCanvas(); }); });
    const auto shortcut = [this](QKeySequence keys, void (TForm1::*handler)()) {
        auto* key = new QShortcut(keys, this);
        connect(key, &QShortcut::activated, this,
                [this, handler] { platform::dispatch([this, handler] { (this->*handler)(); }); });
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), &TForm1::Undo);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &TForm1::Redo);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), &TForm1::Redo);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_C), &TForm1::CopyCanvas);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), &TForm1::OpenPicture);
    // The inputs would take these keys for their own text's undo and copy.
    for (TSpinEdit* input : {SpinEdit1, SpinEdit2, SpinEdit3, SpinEdit4, SpinEdit5, SpinEdit6})
        input->Editor()->installEventFilter(this);
    // Esc stops whatever is going on: the drawing, keeping what it has drawn, the saves and the
    // picture being opened.
    auto* stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(stop, &QShortcut::activated, this, [this] {
        drawing_->stop();
        saves_->cancelAll();
        open_.cancel();
    });
    DoCreate();
}

TForm1::~TForm1() = default;

void TForm1::Button1Click(TObject*) { startSweep(figures::SweepVariant::normal); }

void TForm1::FormCreate(TObject*)
{
    const figures::Parameters start;
    SpinEdit1->SetValue(start.radius);
    SpinEdit2->SetValue(start.phaseX);
    SpinEdit3->SetValue(start.phaseY);
    SpinEdit4->SetValue(start.degree);
    SpinEdit5->SetValue(start.density);
    SpinEdit6->SetValue(start.gravity);
}

void TForm1::Button2Click(TObject*)
{
    const std::uint64_t before = Canvas->Version();
    const platform::TRect rect = Canvas->ClipRect();
    Canvas->Brush.Color = platform::clBlack;
    Canvas->FillRect(rect);
    if (Canvas->Version() != before)
        addRecipeStep({figures::StepKind::clear, 0, 0, {}, std::nullopt}, canvasSize());
}

void TForm1::Timer1Timer(TObject*)
{
    // The timer is held while a drawing runs.
    if (drawing_->running())
        return;
    const Texts current = texts();
    const std::uint64_t canvasBefore = Canvas->Version();
    bool plotting = false;
    bool blanking = false;
    std::optional<figures::Parameters> drawn;
    liveGuarded([&] {
        if (livePaused_ && current == pausedTexts_)
            return;
        livePaused_ = false;
        if (!current[0].isEmpty() && !current[1].isEmpty() && !current[2].isEmpty()
            && !current[3].isEmpty() && !current[4].isEmpty() && !current[5].isEmpty()) {
            if (liveValid_ && current == liveTexts_ && Canvas->Version() == liveVersion_)
                return;
            figures::Parameters v;
            v.radius = SpinEdit1->Value();
            v.phaseX = SpinEdit2->Value();
            v.phaseY = SpinEdit3->Value();
            v.degree = SpinEdit4->Value();
            v.density = SpinEdit5->Value();
            CanvasSurface canvas(*Canvas);
            v.gravity = SpinEdit6->Value();
            const figures::PlotCall call = figures::liveCall(v);
            if (figures::liveInSlices(call)) {
                const QSize size = canvasSize();
                runningStep_ = figures::RecipeStep{figures::StepKind::live, 0, 0, v, {}};
                runningSize_ = size;
                drawing_->start(std::make_unique<figures::Drawing>(std::vector{call}),
                                [this, current, v, canvasBefore, size](const SlicedDrawing::End& end) {
                                    runningStep_.reset();
                                    if (Canvas->Version() != canvasBefore)
                                        addRecipeStep({figures::StepKind::live, 0, 0, v,
                                                       stopAt(end)},
                                                      size);
                                    if (end.stopped) {
                                        livePaused_ = true;
                                        pausedTexts_ = current;
                                        return;
                                    }
                                    liveGuarded([&] {
                                        if (end.error)
                                            std::rethrow_exception(end.error);
                                    });
                                    liveDrawn(current);
                                });
                return;
            }
            liveValid_ = false;
            plotting = true;
            drawn = v;
            figures::PlotFigure(call.shift, canvas, call.color, figures::kCenterX,
                                figures::kCenterY, call.radius, call.phaseX, call.phaseY,
                                call.degree, call.density);
        } else {
            blanking = true;
            R = Canvas->ClipRect();
            Canvas->Brush.Color = platform::clBlack;
            Canvas->FillRect(R);
        }
    });
    if (plotting)
        liveDrawn(current);
    // What changed the canvas is a step of its recipe (an error included: the replay meets it too).
    if (Canvas->Version() != canvasBefore && !drawing_->running()) {
        if (drawn)
            addRecipeStep({figures::StepKind::live, 0, 0, *drawn, std::nullopt}, canvasSize());
        else if (blanking)
            addRecipeStep({figures::StepKind::blank, 0, 0, {}, std::nullopt}, canvasSize());
    }
    // A tick that changed nothing would be repeated exactly by the next one, until a text or the
    // canvas changes: until then the timer rests.
    if (!drawing_->running() && Canvas->Version() == canvasBefore) {
        recordStep();
        Timer1->Suspend();
        Canvas->WatchNextChange([this] { Timer1->Resume(); });
    }
}

void TForm1::Button3Click(TObject*) { startSweep(figures::SweepVariant::reflection); }

void TForm1::Button4Click(TObject*) { startSweep(figures::SweepVariant::view3); }

void TForm1::Button5Click(TObject*) { startSweep(figures::SweepVariant::view4); }

void TForm1::startSweep(figures::SweepVariant variant)
{
    // The first tick after a sweep draws the live figure, even one stopped by Esc before.
    livePaused_ = false;
    Timer1->Resume();
    // The values are read once, when the sweep starts; they cannot change while it runs.
    const figures::Parameters v = values(*this);
    if (figures::sweepCallCount(v) == 0)
        return;
    const std::uint64_t canvasBefore = Canvas->Version();
    const QSize size = canvasSize();
    runningStep_ = figures::RecipeStep{figures::stepOf(variant), 0, 0, v, {}};
    runningSize_ = size;
    drawing_->start(std::make_unique<figures::Drawing>(variant, v),
                    [this, variant, v, canvasBefore, size](const SlicedDrawing::End& end) {
                        runningStep_.reset();
                        if (Canvas->Version() != canvasBefore)
                            addRecipeStep({figures::stepOf(variant), 0, 0, v, stopAt(end)}, size);
                        if (end.error)
                            std::rethrow_exception(end.error);
                    });
}

std::optional<figures::DrawingStop> TForm1::stopAt(const SlicedDrawing::End& end)
{
    if (!end.stopped)
        return std::nullopt;
    return end.shown;
}

QSize TForm1::canvasSize() const
{
    const platform::TRect clip = Canvas->ClipRect();
    return {clip.Right, clip.Bottom};
}

bool TForm1::recipeStillTrue()
{
    // A replay keeps every pixel a shrink hides; once the canvas has let some go, a recipe could
    // no longer tell what a larger window shows.
    if (Canvas->Trims() != recipeTrims_) {
        recipeTrims_ = Canvas->Trims();
        recipe_.reset();
        recipeSteps_ = 0;
    }
    return recipe_ != nullptr;
}

void TForm1::addRecipeStep(const figures::RecipeStep& step, QSize canvas)
{
    if (!recipeStillTrue())
        return;
    // The steps of states undone go once a new change comes.
    if (recipe_->steps().size() > recipeSteps_)
        recipe_->truncate(recipeSteps_);
    try {
        // The canvas it was drawn on first (the recipe keeps one canvas step for sizes one after
        // another, and none for the size it has).
        recipe_->addCanvas(canvas.width(), canvas.height());
        recipe_->add(step);
    } catch (const std::invalid_argument&) {
        // A canvas beyond what a recipe can hold: the pictures from now on carry none.
        recipe_.reset();
        recipeSteps_ = 0;
        return;
    }
    recipeSteps_ = recipe_->steps().size();
}

QByteArray TForm1::recipeText()
{
    if (!recipeStillTrue())
        return {};
    figures::Recipe recipe = *recipe_;
    recipe.truncate(recipeSteps_);
    try {
        // A drawing in progress, at the size it draws at, as far as the canvas shows it.
        if (const auto running = drawing_->shown(); running && runningStep_) {
            figures::RecipeStep step = *runningStep_;
            step.stopped = *running;
            recipe.addCanvas(runningSize_.width(), runningSize_.height());
            recipe.add(step);
        }
        // It ends at the size of the picture saved.
        recipe.addCanvas(canvasSize().width(), canvasSize().height());
    } catch (const std::invalid_argument&) {
        return {};
    }
    return recipe.fits() ? QByteArray::fromStdString(recipe.text()) : QByteArray();
}

TForm1::Texts TForm1::texts() const
{
    return {SpinEdit1->Text(), SpinEdit2->Text(), SpinEdit3->Text(),
            SpinEdit4->Text(), SpinEdit5->Text(), SpinEdit6->Text()};
}

void TForm1::setTexts(const Texts& texts)
{
    const std::array inputs{SpinEdit1, SpinEdit2, SpinEdit3, SpinEdit4, SpinEdit5, SpinEdit6};
    for (std::size_t i = 0; i < inputs.size(); ++i)
        inputs[i]->SetText(texts[i]);
}

void TForm1::liveDrawn(const Texts& texts)
{
    liveTexts_ = texts;
    liveVersion_ = Canvas->Version();
    liveValid_ = true;
}

void TForm1::SaveCanvas()
{
    // What is drawn now; a drawing may go on behind the dialog.
    const QImage picture = Canvas->ClientImage();
    const QByteArray recipe = recipeText();
    const QString path = AskSavePath(suggestedSavePath());
    if (path.isEmpty())
        return;
    saves_->start(picture, path, platform::pictureFormatFor(path), recipe);
}

void TForm1::recordStep()
{
    if (historyStarted_ && Canvas->Version() == historyVersion_)
        return;
    // The whole picture kept: what a shrink hid comes back with the state.
    recipeStillTrue();
    history_.record(Canvas->RetainedImage(), texts(), {recipe_, recipeSteps_});
    historyVersion_ = Canvas->Version();
    historyStarted_ = true;
}

void TForm1::restore(const CanvasHistory::State& state)
{
    if (!Canvas->RestorePicture(state.picture))
        throw std::bad_alloc();
    setTexts(state.texts);
    livePaused_ = true;
    pausedTexts_ = state.texts;
    historyVersion_ = Canvas->Version();
    recipe_ = state.recipe.recipe;
    recipeSteps_ = state.recipe.steps;
}

void TForm1::stopDrawing()
{
    // The input held during the drawing comes after what stopped it.
    drawing_->stop(SlicedDrawing::HeldInput::later);
}

void TForm1::Undo()
{
    stopDrawing();
    recordStep();
    if (const CanvasHistory::State* state = history_.undo())
        restore(*state);
}

void TForm1::Redo()
{
    stopDrawing();
    // A change since the current step is a new step, after which there is nothing to redo.
    recordStep();
    if (const CanvasHistory::State* state = history_.redo())
        restore(*state);
}

void TForm1::CopyCanvas() { QGuiApplication::clipboard()->setImage(Canvas->ClientImage()); }

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride)
        return platform::TForm::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const auto* editor = qobject_cast<QLineEdit*>(watched);
    const bool windowsKey = key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)
                            || (key->modifiers() == Qt::ControlModifier && key->key() == Qt::Key_Y)
                            || (key->matches(QKeySequence::Copy) && editor
                                && !editor->hasSelectedText());
    if (!windowsKey)
        return platform::TForm::eventFilter(watched, event);
    // Left unaccepted, the key goes to the window's shortcut.
    event->ignore();
    return true;
}

void TForm1::OpenPicture()
{
    // A picture chosen while another is being read replaces it.
    const QString path = AskOpenPath(suggestedSavePath());
    if (path.isEmpty())
        return;
    open_.start(path, [this](const PictureOpen::Result& result) {
        platform::dispatch([&] { pictureOpened(result); });
    });
}

void TForm1::pictureOpened(const PictureOpen::Result& result)
{
    const auto cannotOpen = [&](const QString& why) {
        return platform::Exception(QStringLiteral("Cannot open %1: %2")
                                       .arg(QDir::toNativeSeparators(result.path), why)
                                       .toStdString());
    };
    if (result.picture.isNull())
        throw cannotOpen(result.error);
    stopDrawing();
    recordStep();
    // The canvas is kept as it was when its new memory cannot be had.
    if (!Canvas->RestorePicture(result.picture))
        throw cannotOpen(QStringLiteral("not enough memory to open the picture"));
    // The window's recipe goes on with the picture's; a picture without one carries none on.
    recipe_.reset();
    recipeSteps_ = 0;
    if (result.recipe) {
        recipe_ = std::make_shared<figures::Recipe>(*result.recipe);
        recipeSteps_ = recipe_->steps().size();
        if (const std::optional<figures::Parameters> last = recipe_->lastValues()) {
            setTexts({QString::number(last->radius), QString::number(last->phaseX),
                      QString::number(last->phaseY), QString::number(last->degree),
                      QString::number(last->density), QString::number(last->gravity)});
        }
    }
    // The picture is shown as it is: the live view draws nothing over it until a text changes.
    livePaused_ = true;
    pausedTexts_ = texts();
    recordStep();
}
