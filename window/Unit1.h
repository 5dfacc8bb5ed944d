#pragma once
// The main window: six parameter inputs with their caption panels, the sweep and clear buttons,
// and the live-view timer.

#include "figure/recipe.h"
#include "figure/sweeps.h"
#include "platform/forms.h"
#include "platform/spinedit.h"
#include "window/canvas_history.h"
#include "window/canvas_recipe.h"
#include "window/live_view.h"
#include "window/picture_open.h"
#include "window/picture_saves.h"
#include "window/session_journal.h"
#include "window/sliced_drawing.h"

#include <QDialog>
#include <QDropEvent>
#include <QLabel>
#include <QSize>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

using platform::TButton;
using platform::TObject;
using platform::TPanel;
using platform::TSpinEdit;
using platform::TTimer;

class TForm1 : public platform::TForm {
public:
    TButton* Button1;
    TSpinEdit* SpinEdit1;
    TSpinEdit* SpinEdit2;
    TSpinEdit* SpinEdit3;
    TSpinEdit* SpinEdit4;
    TButton* Button2;
    TTimer* Timer1;
    TSpinEdit* SpinEdit5;
    TPanel* Panel1;
    TPanel* Panel2;
    TPanel* Panel3;
    TPanel* Panel4;
    TPanel* Panel5;
    TSpinEdit* SpinEdit6;
    TPanel* Panel6;
    TButton* Button3;
    TButton* Button4;
    TButton* Button5;
    void Button1Click(TObject* Sender);
    void FormCreate(TObject* Sender);
    void Button2Click(TObject* Sender);
    void Timer1Timer(TObject* Sender);
    void Button3Click(TObject* Sender);
    void Button4Click(TObject* Sender);
    void Button5Click(TObject* Sender);

    // Builds the controls from the layout, then runs FormCreate.
    TForm1();
    ~TForm1() override;

    // The drawing in progress (a sweep, or a live figure too large for one slice), if any.
    const SlicedDrawing& CurrentDrawing() const { return *drawing_; }
    // The same, for tests that set its slice.
    SlicedDrawing& CurrentDrawing() { return *drawing_; }
    // Ctrl+S: saves the client area's picture, as drawn so far, where AskSavePath says (nothing
    // when it answers empty), on a thread of its own; a failure goes to the default error report
    // and loses nothing. Esc cancels the saves in progress as it stops a drawing.
    void SaveCanvas();
    const PictureSaves& Saves() const { return *saves_; }
    // Ctrl+Shift+S: the film of the canvas's recipe (film_saves.h), as far as it is drawn, saved
    // where AskFilmPath says, as a save is; a canvas without a recipe is an error.
    void SaveFilm();
    // The save dialog for films, suggesting figure.gif; tests replace it.
    std::function<QString(const QString& suggested)> AskFilmPath;
    // Ctrl+Z, and Ctrl+Shift+Z or Ctrl+Y, also while an input has the focus: back to the state
    // before the last change of the canvas (a drawing in progress is stopped first and its
    // pixels kept as a state to redo), and forward again. The canvas and the inputs' texts come
    // back as they were, and the live view rests until a text changes or Clear wakes it.
    void Undo();
    void Redo();
    const CanvasHistory& History() const { return history_; }
    // A step is a change the user made and sees: a text changed, a button, an opened picture.
    // What comes of the window's size alone joins the step before (the start is one step however
    // the window fits itself to the screen and its frame), and so do keys typed into one input,
    // each within kTypingPause of the last with nothing else between; Clock times them (tests
    // replace it). A change that leaves the canvas and the texts as they were is no step.
    static constexpr std::chrono::milliseconds kTypingPause{1000};
    std::function<std::chrono::steady_clock::time_point()> Clock = [] {
        return std::chrono::steady_clock::now();
    };
    // Ctrl+C: the canvas's picture to the clipboard, unless the focused input has text selected,
    // which it copies itself.
    void CopyCanvas();
    // The save dialog (save_dialog.h), suggesting figure.png in the folder last saved to; tests
    // replace it.
    std::function<QString(const QString& suggested)> AskSavePath;
    // Ctrl+O: the picture AskOpenPath names replaces the canvas (at its top left, the rest black),
    // read on a thread of its own; opening is a step that Ctrl+Z takes back. A failure goes to the
    // default error report. Esc stops the read; a picture chosen during one replaces it.
    void OpenPicture();
    bool Opening() const { return open_.running(); }
    std::function<QString(const QString& suggested)> AskOpenPath;
    // Opens the picture at path as Ctrl+O does once it is chosen: the command line's picture, and
    // one local file dropped on the window (on the canvas or on an input).
    void OpenPictureFile(const QString& path);
    // F1: the window of the keys and mouse actions (keys.h), made on first use.
    void ShowKeys();
    QDialog* KeysWindow() const;
    // Keeps the session's journal in folder (session_journal.h) from now on, after restoring the
    // session a window left there without a clean close, if any; the status note says what
    // became of it. Closing the window ends the journal.
    void StartJournal(const QString& folder);
    SessionJournal* Journal() const { return journal_.get(); }
    // The note below the inputs that tells what the start did with the last session's journal;
    // it goes at the next step.
    const QLabel* StatusNote() const { return status_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    using Texts = LiveView::Texts;

    void createControls();
    void layOutControls();
    void connectHandlers();
    void addShortcuts();
    void startSweep(figures::SweepVariant variant);
    // The live view's tick, inside its error guards: what it drew at once, as a step of the
    // recipe (none when it drew nothing, or started a drawing in slices).
    std::optional<figures::RecipeStep> liveTick(const Texts& current);
    void startLiveInSlices(const Texts& current, const figures::Parameters& values,
                           const figures::PlotCall& call);
    // The six inputs' texts, and their values, in the order of the inputs' table.
    Texts texts() const;
    void setTexts(const Texts& texts);
    void setValues(const figures::Parameters& values);
    figures::Parameters values() const;
    // An input's text changed: by a key typed (edited), or by the window or a step of the value.
    void textChanged(std::size_t input, bool edited);
    // Red text and a warning on an input whose text is not a whole number in range: it counts as 0.
    void markCountsAsZero(std::size_t input);
    // Records the window's state as a step of the history, if the canvas changed since the last:
    // in place of the newest state after a change of the window's size alone or a key of a run.
    void recordStep();
    // The user did something other than type a key: what comes next is a step of its own.
    void endMerging();
    // A state of the history on the canvas and in the inputs, its recipe the canvas's; restore()
    // also tells the journal.
    void restore(const CanvasHistory::State& state);
    void showState(const CanvasHistory::State& state);
    void stopDrawing();
    void restoreSession(journal::Session session);
    void showStatus(const QString& text);
    // The history's changes to the journal, if one is kept.
    void syncJournal();
    void pictureOpened(const PictureOpen::Result& result);
    QSize canvasSize() const;
    // A drag or drop of one local file: accepted, and on a drop the file opened; false for any
    // other.
    bool takeDroppedFile(QDropEvent& event);

    std::unique_ptr<SlicedDrawing> drawing_;
    std::unique_ptr<PictureSaves> saves_;
    PictureOpen open_;
    LiveView live_;
    CanvasHistory history_;
    // A run of keys typed into one input: when the last came, and whether a state holds the run.
    struct Typing {
        std::size_t input;
        std::chrono::steady_clock::time_point lastKey;
        bool recorded;
    };
    std::optional<Typing> typing_;
    // The user changed something since the newest state (nothing yet at the start).
    bool userChanged_ = false;
    bool keyTyped_ = false;      // the text change under way is a key's
    bool settingTexts_ = false;  // the window sets the texts itself
    CanvasRecipe recipe_{[this] { return Canvas->Trims(); }};
    QLabel* status_ = nullptr;
    std::unique_ptr<SessionJournal> journal_;
    bool journalFailureShown_ = false;
};

extern TForm1* Form1;
