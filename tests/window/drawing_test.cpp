// The window's drawings in slices: sweeps and large live figures stepped from the event loop with
// progress, input held off and Esc; and the live view that writes nothing when nothing changes.

#include "figure/plot.h"
#include "figure/recipe.h"
#include "figure/surface.h"
#include "figure/sweeps.h"
#include "platform/colors.h"
#include "platform/errors.h"
#include "platform/picture.h"
#include "form_fixture.h"
#include "qt_test_main.h"
#include "window/Unit1.h"

#include <QBuffer>
#include <QClipboard>
#include <QtEndian>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QMimeData>
#include <QTest>
#include <QScreen>
#include <QTimer>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

// Drives a real form through clicks, keys and direct calls of its timer handler, then judges it by
// the canvas pixels, the input texts and the error messages caught in reports_. Long drawings
// advance while a test turns the event loop, so the tests start one, wait with QTRY macros or
// qWait, and compare the result with a figure drawn in one go on a surface in memory. Tests that
// need a resting window call settle first, since undo steps and recipes are judged from such a
// state. Saved PNGs are checked by replaying the recipe they carry.
Q_DECLARE_METATYPE(figures::SweepVariant)
Q_DECLARE_METATYPE(figures::Parameters)

namespace {

// A sweep of many seconds, far beyond one slice.
const QStringList kLongSweep = {"2000", "4", "4", "4", "32", "1"};

// Sliced drawings end long before this; only a hang reaches it.
constexpr int kDrawingTimeout = 300000;

// Counts the pixels that differ instead of stopping at the first, so a failed comparison with 0
// shows how far apart the two are. The loops run over the size of expected, so pixels of a larger
// canvas beyond it would go unnoticed; blankLike gives both the same size.
int differences(const platform::TCanvas& canvas, const figures::MemorySurface& expected)
{
    int count = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            count += canvas.Pixels(x, y) != expected.pixel(x, y);
    return count;
}

// What the canvas would hold after PlotFigure calls on a black canvas of its size.
figures::MemorySurface blankLike(const platform::TCanvas& canvas)
{
    // The right and bottom edges serve as width and height. A test calls this after the drawing
    // has ended, so the reference has the size the canvas has at the comparison.
    return figures::MemorySurface(canvas.ClipRect().Right, canvas.ClipRect().Bottom);
}

}  // namespace

class DrawingTest : public QObject, private FormFixture {
    Q_OBJECT

private slots:
    // The reporter is installed after the old messages are cleared, and it appends to reports_ in
    // the order the errors come. Tests can therefore compare the whole list, which also catches a
    // message that nobody expected.
    void init()
    {
        makeForm();
        reports_.clear();
        platform::Application->SetErrorReporter(
            [this](const std::string&, const std::string& text) { reports_.push_back(text); });
    }
    void cleanup()
    {
        // The reporter captures this test object, so it is taken away before the form goes:
        // whatever the form's destruction still does, it no longer adds to reports_.
        platform::Application->SetErrorReporter(nullptr);
        form_.reset();
    }

    void slicedSweepLeavesTheCanvasOfRunSweep_data()
    {
        // The column types must match the types QFETCH names in the test. That is why SweepVariant
        // and Parameters are declared as metatypes at the top of the file: QVariant carries them
        // from the row to the test.
        QTest::addColumn<QString>("button");
        QTest::addColumn<figures::SweepVariant>("variant");
        QTest::addColumn<figures::Parameters>("values");
        QTest::addColumn<QString>("error");
        // Large enough that a sweep cannot end within the click that starts it, which the test
        // checks, yet small enough to be drawn twice per row: once in slices on the form and once
        // in one go for the reference.
        const figures::Parameters several{800, 2, 2, 2, 16, 1};
        QTest::newRow("View Normal") << "Button1" << figures::SweepVariant::normal << several << "";
        QTest::newRow("View Reflection")
            << "Button3" << figures::SweepVariant::reflection << several << "";
        QTest::newRow("View 3") << "Button4" << figures::SweepVariant::view3 << several << "";
        QTest::newRow("View 4") << "Button5" << figures::SweepVariant::view4 << several << "";
        // A product of 2^30 with a factor of 4 is 2^32, which leaves 0 in 32 bits; the division by
        // it raises the error. This row checks that an error in the sliced sweep is reported with
        // the same text, and leaves the same pixels, as in runSweep.
        QTest::newRow("View Normal, Density 2^30: V5 x k5 wraps to 0")
            << "Button1" << figures::SweepVariant::normal
            << figures::Parameters{1, 1, 1, 1, 1073741824, 0} << "Floating point division by zero.";
    }
    void slicedSweepLeavesTheCanvasOfRunSweep()
    {
        QFETCH(QString, button);
        QFETCH(figures::SweepVariant, variant);
        QFETCH(figures::Parameters, values);
        QFETCH(QString, error);
        show();
        setTexts(values);
        platform::TCanvas& canvas = *form_->Canvas;
        canvas.Pixels(5, 300, figures::kLime);  // drawn before: the sweep draws over it
        QTest::mouseClick(form_->findChild<TButton*>(button), Qt::LeftButton);
        // The error comes at the first Radius; the others take many slices.
        QVERIFY2(form_->CurrentDrawing().running() || !error.isEmpty(),
                 "the sweep should take more than one slice");
        // Nothing read once the sweep has started may change it.
        setTexts({1, 1, 1, 1, 1, 1});
        // Waiting here is what lets the sweep advance: the macro keeps turning the event loop,
        // from which the slices run, until the drawing ends or the time is up.
        QTRY_VERIFY_WITH_TIMEOUT(!form_->CurrentDrawing().running(), kDrawingTimeout);

        figures::MemorySurface expected = blankLike(canvas);
        // The same lime pixel goes into the reference, so a sweep that wiped the canvas before
        // drawing would show up as a difference at (5, 300) unless the sweep itself covers that
        // pixel.
        expected.setPixel(5, 300, figures::kLime);
        QString thrown;
        try {
            // The reference uses the values fetched from the row, not the inputs, which by now
            // hold 1 everywhere. A sliced sweep that read its inputs again after the start would
            // therefore part from it.
            figures::runSweep(variant, values, expected);
        } catch (const platform::Exception& e) {
            // The reported message ends in a full stop, which the exception's own text may lack,
            // so the same helper is applied before the two are compared.
            thrown = QString::fromStdString(platform::withFullStop(e.what()));
        }
        QCOMPARE(thrown, error);
        // Compared after an error too: whatever was drawn before the division failed has to be the
        // same in both.
        QCOMPARE(differences(canvas, expected), 0);
        // One message for the row with an error and an empty list for the others, so an error
        // reported twice fails as surely as one that is missing.
        const std::vector<std::string> reported =
            error.isEmpty() ? std::vector<std::string>() : std::vector{error.toStdString()};
        QCOMPARE(reports_, reported);
    }

    void longSweepKeepsTheEventLoopTurning()
    {
        show();
        setTexts(kLongSweep);
        int ticks = 0;
        // Replaces the form's own handler with a counter. The live view then draws nothing in this
        // test, and ticks shows directly whether the timer fired during the sweep.
        form_->Timer1->OnTimer = [&](TObject*) { ++ticks; };
        form_->Timer1->SetEnabled(true);
        QTest::mouseClick(form_->Button1, Qt::LeftButton);
        QVERIFY(form_->CurrentDrawing().running());
        // Starting the sweep has switched the timer off, although the test enabled it just before
        // the click. Ticks must stay 0 until Esc ends the sweep.
        QVERIFY(!form_->Timer1->Enabled());

        // Bounds only a blocking sweep breaks (it would stall the loop for many seconds); the
        // stalls themselves are measured in a real window.
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 longest = 0;
        int fired = 0;
        QEventLoop loop;
        QTimer probe;
        probe.setInterval(10);
        // The probe asks for a timeout every 10 ms and records the longest gap between two of
        // them. A slice that holds the loop for 400 ms delays the next timeout and makes longest
        // at least about 400. Thirty timeouts take some 300 ms when nothing stalls.
        connect(&probe, &QTimer::timeout, &loop, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
            if (++fired == 30)
                loop.quit();
        });
        probe.start();
        // A way out if the probe never gets to 30. The loop then ends with a smaller count, and
        // the comparison of fired fails instead of the test hanging.
        QTimer::singleShot(kDrawingTimeout, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(fired, 30);
        QVERIFY2(longest < 1000, qPrintable(QString("a stall of %1 ms").arg(longest)));
        // The sweep must still be running, or the gaps measured above would say nothing about a
        // loop that shares its time with a drawing.
        QVERIFY(form_->CurrentDrawing().running());
        QCOMPARE(ticks, 0);

        QProgressBar* bar = form_->CurrentDrawing().progressBar();
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->geometry(), QRect(904, 696, 105, 16));
        // The bar must not take the focus: the keys of these tests, Esc among them, go to the
        // widget that has it.
        QCOMPARE(bar->focusPolicy(), Qt::NoFocus);
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 0, kDrawingTimeout);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!form_->CurrentDrawing().running());
        QVERIFY(!bar->isVisible());
        // Stopping by Esc has to switch the timer on again, or the live view would stay dead after
        // a stopped sweep. The wait is needed because a tick arrives through the event loop.
        QTRY_VERIFY(ticks > 0);  // the timer ticks again
        QCOMPARE(reports_.size(), std::size_t(0));
    }

    void clickingTheProgressBarStopsTheDrawingAsEscDoes()
    {
        show();
        setTexts(kLongSweep);
        QTest::mouseClick(form_->Button1, Qt::LeftButton);
        QVERIFY(form_->CurrentDrawing().running());
        QProgressBar* bar = form_->CurrentDrawing().progressBar();
        QVERIFY(bar->isVisible());
        // The tool tip is what tells the user that the bar can be clicked and that Esc does the
        // same, so both words are required. The tip itself is the failure message.
        QVERIFY2(bar->toolTip().contains(QLatin1String("stop")) && bar->toolTip().contains("Esc"),
                 qPrintable(bar->toolTip()));
        // Other buttons than the left one do not stop it.
        QTest::mouseClick(bar, Qt::RightButton);
        QVERIFY(form_->CurrentDrawing().running());

        QTest::qWait(50);
        // Taken right before the click. If the two images are equal, the click ended the sweep
        // without drawing another slice and without undoing what was there.
        const QImage drawnSoFar = form_->Canvas->ClientImage();
        QTest::mouseClick(bar, Qt::LeftButton);
        QVERIFY(!form_->CurrentDrawing().running());
        QVERIFY(!bar->isVisible());
        QCOMPARE(form_->Canvas->ClientImage(), drawnSoFar);
        QCOMPARE(reports_.size(), std::size_t(0));
    }

    // Input while a sweep runs waits and is handled in order once it has ended, as the input
    // queued behind a busy handler would be: keys go where the focus is by then.
    void inputDuringADrawingIsHandledInOrderAfterIt()
    {
        show();
        setTexts(kLongSweep);
        QTest::mouseClick(form_->Button1, Qt::LeftButton);
        QVERIFY(form_->CurrentDrawing().running());
        // The busy cursor is set through the application's override, so it shows over the whole
        // window. It has to be gone again once the drawing ends, which is checked after Esc.
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        QCOMPARE(QApplication::focusWidget(), form_->Button1);
        QString clicked;
        // The recording handlers replace the real ones while the sweep runs. The held clicks on
        // Clear then add a name to clicked and leave the canvas alone, which is why the image can
        // be compared unchanged after Esc.
        for (TButton* button :
             {form_->Button1, form_->Button2, form_->Button3, form_->Button4, form_->Button5})
            button->OnClick = [&clicked, button](TObject*) {
                clicked += button->objectName() + ' ';
            };

        QTest::mouseClick(form_->Button2, Qt::LeftButton);  // "&Clear", which takes the focus
        QTest::keyClick(form_->Button1, Qt::Key_Tab);       // on to Density
        // The key events are sent to Button1, but what counts is the focus when they are handled.
        // The click puts it on Clear, Tab moves it on to Density, and the 7 replaces the 32 there.
        QTest::keyClicks(form_->Button1, "7");
        QWidget* arrows = form_->SpinEdit3->Arrows();
        // Three pixels from the top is within the up arrow, so once handled this click steps the
        // third input from 4 to 5.
        QTest::mouseClick(arrows, Qt::LeftButton, Qt::NoModifier, QPoint(arrows->width() / 2, 3));
        // Alt+C is the shortcut of "&Clear" and comes last in the queue, which gives the second
        // Button2 in the recorded order.
        QTest::keyClick(form_->Button1, Qt::Key_C, Qt::AltModifier);
        // Text dragged from elsewhere onto an input is refused: a drag cannot wait.
        QMimeData dragged;
        dragged.setText(QStringLiteral("9"));
        QWidget* editor = form_->SpinEdit1->Editor();
        // The event is built by hand and sent straight to the editor, as a drag from another
        // program would arrive. An enter event that is not accepted means the drop is refused.
        QDragEnterEvent enter(editor->rect().center(), Qt::CopyAction, &dragged, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(editor, &enter);
        QVERIFY(!enter.isAccepted());
        // Gives the sweep time for more slices and the held events a chance to slip through. None
        // may: no click is recorded, no text changes and the focus stays on Button1.
        QTest::qWait(50);
        QCOMPARE(clicked, QString());
        QCOMPARE(texts(), kLongSweep);
        QCOMPARE(QApplication::focusWidget(), form_->Button1);

        const QImage drawnSoFar = form_->Canvas->ClientImage();
        // Esc is not held with the rest. It ends the sweep at once, and the held input is handled
        // before keyClick returns, so the lines below need no waiting.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!form_->CurrentDrawing().running());
        QVERIFY(!form_->CurrentDrawing().holdingInput());
        QCOMPARE(form_->Canvas->ClientImage(), drawnSoFar);  // the pixels stay
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(clicked, QStringLiteral("Button2 Button2 "));
        // Compared with the long sweep's texts, the third value went from 4 to 5 by the arrow and
        // the fifth from 32 to 7 by the typed key. Input handled out of order would leave other
        // texts.
        QCOMPARE(texts(), (QStringList{"2000", "4", "5", "4", "7", "1"}));
        // The click on its arrows gave Angle Phase (Y) the focus, as a click does.
        QCOMPARE(QApplication::focusWidget(), form_->SpinEdit3->Editor());
        // Nothing is held any more.
        QTest::mouseClick(form_->Button3, Qt::LeftButton);
        // This click is handled immediately and adds its name to the list, so the hold ended with
        // the drawing and did not merely let the old events through.
        QCOMPARE(clicked, QStringLiteral("Button2 Button2 Button3 "));
        arrows = form_->SpinEdit4->Arrows();
        QTest::mouseClick(arrows, Qt::LeftButton, Qt::NoModifier, QPoint(arrows->width() / 2, 3));
        QCOMPARE(QApplication::focusWidget(), form_->SpinEdit4->Editor());
    }

    // A held click that starts a drawing holds the input after it again, until that one ends.
    void heldInputWaitsForADrawingItStarts()
    {
        show();
        setTexts(kLongSweep);
        QTest::mouseClick(form_->Button1, Qt::LeftButton);
        QVERIFY(form_->CurrentDrawing().running());
        // This click is held behind the first sweep. When Esc ends that sweep the click is
        // handled, starts the reflection sweep, and leaves the Shift+Tab and the two digits still
        // waiting.
        QTest::mouseClick(form_->Button3, Qt::LeftButton);  // "&View Reflection"
        QTest::keyClick(form_->Button1, Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClicks(form_->Button1, "12");
        // The first Esc ends the normal sweep, although three kinds of input were queued before
        // it. The drawing found running afterwards is the one that the held click started.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(form_->CurrentDrawing().running());  // the reflection sweep
        QVERIFY(form_->CurrentDrawing().holdingInput());
        QCOMPARE(texts(), kLongSweep);
        // The second Esc ends the reflection sweep. Now Shift+Tab and the digits are handled, and
        // 12 replaces the 1 in the sixth input.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!form_->CurrentDrawing().running());
        QVERIFY(!form_->CurrentDrawing().holdingInput());
        // The Tab went back from "&View Reflection" to Gravity.
        QCOMPARE(texts(), (QStringList{"2000", "4", "4", "4", "32", "12"}));
    }

    // Typed into Radius at Density 1: once a prefix's figure is drawn in slices, the rest of the
    // number is held, not lost, and the live view draws the whole number's figure next.
    void keysTypedDuringASlicedLiveFigureAllArrive()
    {
        show();
        // One piece of work a slice: the figure is still drawing after its first on any machine.
        form_->CurrentDrawing().setSlice(std::chrono::nanoseconds(0));
        setTexts({"2000000", "1", "1", "1", "1", "15"});
        QLineEdit* radius = form_->SpinEdit1->Editor();
        radius->setFocus();
        radius->end(false);
        form_->Timer1Timer(form_->Timer1);
        QVERIFY(form_->CurrentDrawing().running());
        QTest::keyClicks(radius, "0");
        QCOMPARE(form_->SpinEdit1->Text(), QStringLiteral("2000000"));
        QTRY_VERIFY_WITH_TIMEOUT(!form_->CurrentDrawing().running(), kDrawingTimeout);
        QCOMPARE(form_->SpinEdit1->Text(), QStringLiteral("20000000"));
        form_->Timer1Timer(form_->Timer1);
        QVERIFY(form_->CurrentDrawing().running());
        QTest::keyClick(radius, Qt::Key_Escape);
    }

    void anArrowHeldWhenADrawingStartsStopsStepping()
    {
        show();
        setTexts(kLongSweep);
        QWidget* arrows = form_->SpinEdit4->Arrows();
        const QPoint up(arrows->width() / 2, 3);
        // A press without a release, as when the user keeps the button down. The sweep is then
        // started by calling the handler, because a click elsewhere would need the mouse that is
        // still held on the arrow.
        QTest::mousePress(arrows, Qt::LeftButton, Qt::NoModifier, up);
        form_->Button1Click(form_->Button1);
        QVERIFY(form_->CurrentDrawing().running());
        // Twice the repeat delay, long enough for a repeat that the drawing failed to stop to show
        // itself. The same wait after Esc catches one that starts again when the held release is
        // handled.
        QTest::qWait(2 * TSpinEdit::kRepeatDelay);
        QTest::mouseRelease(arrows, Qt::LeftButton, Qt::NoModifier, up);  // held off
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!form_->CurrentDrawing().running());
        QTest::qWait(2 * TSpinEdit::kRepeatDelay);
        // The fourth input must still read 4: neither the press that the drawing cut short, nor a
        // repeat, nor the release may have stepped it.
        QCOMPARE(texts(), kLongSweep);
    }

    void closingStopsTheDrawing()
    {
        show();
        setTexts(kLongSweep);
        QTest::mouseClick(form_->Button1, Qt::LeftButton);
        QVERIFY(form_->CurrentDrawing().running());
        // Closing leaves the form object alive, so its drawing can still be asked afterwards. It
        // has to have stopped at once, without a message.
        form_->close();
        QVERIFY(!form_->CurrentDrawing().running());
        QCOMPARE(reports_.size(), std::size_t(0));
    }

    void largeLiveFigureInSlices()
    {
        show();
        // One piece of work a slice: the figure is still drawing after its first on any machine.
        form_->CurrentDrawing().setSlice(std::chrono::nanoseconds(0));
        setTexts({1000000, 1, 1, 1, 1, 0});
        platform::TCanvas& canvas = *form_->Canvas;
        form_->Timer1Timer(form_->Timer1);
        QVERIFY(form_->CurrentDrawing().running());
        QVERIFY(form_->CurrentDrawing().progressBar()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!form_->CurrentDrawing().running(), kDrawingTimeout);
        figures::MemorySurface expected = blankLike(canvas);
        figures::PlotFigure(0, expected, figures::kRed, 640, 250, 1000000, 1, 1, 1, 1);
        QCOMPARE(differences(canvas, expected), 0);
        // Drawn to its end: the same texts start nothing.
        form_->Timer1Timer(form_->Timer1);
        QVERIFY(!form_->CurrentDrawing().running());

        // Esc holds the live view until a text changes.
        form_->SpinEdit1->SetText(QStringLiteral("1000001"));
        form_->Timer1Timer(form_->Timer1);
        QVERIFY(form_->CurrentDrawing().running());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!form_->CurrentDrawing().running());
        const QImage stopped = canvas.ClientImage();
        form_->Timer1Timer(form_->Timer1);
        QVERIFY(!form_->CurrentDrawing().running());
        QCOMPARE(canvas.ClientImage(), stopped);
        // A sweep, even one stopped at once, is followed by the live figure.
        form_->Button1Click(form_->Button1);
        QVERIFY(form_->CurrentDrawing().running());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        form_->Timer1Timer(form_->Timer1);
        QVERIFY(form_->CurrentDrawing().running());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!form_->CurrentDrawing().running());
        form_->SpinEdit6->SetText(QStringLiteral(" 0"));
        form_->Timer1Timer(form_->Timer1);
        QVERIFY(form_->CurrentDrawing().running());
        QCOMPARE(reports_.size(), std::size_t(0));
    }

    void largeLiveFigureErrorIsSilent()
    {
        // PhaseX 0: the figure's first sample is 0/0, which the tick drops.
        setTexts({1000000, 0, 1, 1, 1, 0});
        form_->Timer1Timer(form_->Timer1);
        QTRY_VERIFY_WITH_TIMEOUT(!form_->CurrentDrawing().running(), kDrawingTimeout);
        QCOMPARE(reports_.size(), std::size_t(0));
        // The canvas must stay entirely black, since the error came at the first sample, before a
        // pixel was drawn. It also goes unreported, unlike the division by zero of a sweep that a
        // button started.
        QCOMPARE(differences(*form_->Canvas, blankLike(*form_->Canvas)), 0);
    }

    // A pixel changed behind the canvas's back shows whether a tick wrote.
    void liveViewWritesOnlyWhenSomethingChanged_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("writes");
        // The one row that expects no write. In the others something changed the canvas, or the
        // texts left the drawn figure and came back, so the tick has to draw even where the final
        // texts are the same as before.
        QTest::newRow("nothing") << "" << false;
        QTest::newRow("Clear") << "clear" << true;
        QTest::newRow("a larger window") << "resize" << true;
        QTest::newRow("another Radius and back") << "text" << true;
        QTest::newRow("an empty input and back") << "blank" << true;
        QTest::newRow("a sweep") << "sweep" << true;
        QTest::newRow("a pixel written elsewhere") << "pixel" << true;
    }
    void liveViewWritesOnlyWhenSomethingChanged()
    {
        QFETCH(QString, between);
        QFETCH(bool, writes);
        show();
        form_->resize(1100, 800);
        platform::TCanvas& canvas = *form_->Canvas;
        form_->Timer1Timer(form_->Timer1);
        // Sample 0 lies a radius below the centre: 250 + 90 = 340. The tests use this pixel as a
        // sign that the live figure is there.
        QCOMPARE(canvas.Pixels(640, 340), figures::kRed);  // sample 0 of the start figure
        form_->Timer1Timer(form_->Timer1);
        // Writing through Bits changes the pixel without the canvas counting it as a change. Any
        // redraw puts red back at (640, 340), so a blue pixel there proves that the tick wrote
        // nothing. The index counts in pixels: the row times the stride, plus the column.
        canvas.Bits()[340 * canvas.Stride() + 640] = platform::toQRgb(figures::kBlue);

        if (between == "clear") {
            QTest::mouseClick(form_->Button2, Qt::LeftButton);
        } else if (between == "resize") {
            form_->resize(1200, 850);
        } else if (between == "text" || between == "blank") {
            form_->SpinEdit1->SetText(between == "text" ? "91" : "");
            // The tick in between lets the live view see the other text and act on it. Without it
            // the text would be 90 again at the next tick, and nothing would seem to have changed.
            form_->Timer1Timer(form_->Timer1);
            form_->SpinEdit1->SetText(QStringLiteral("90"));
        } else if (between == "sweep") {
            setTexts({2, 1, 1, 1, 16, 0});
            QTest::mouseClick(form_->Button1, Qt::LeftButton);
            // The start values come back before the tick, so the live figure due is the one drawn
            // before the sweep. It has to be drawn all the same, because the sweep changed the
            // canvas.
            setTexts({90, 1, 1, 1, 16, 0});
        } else if (between == "pixel") {
            // Unlike the write through Bits, setting a pixel through Pixels counts as a change of
            // the canvas, so the live view must draw its figure again.
            canvas.Pixels(5, 5, figures::kWhite);
        }
        form_->Timer1Timer(form_->Timer1);
        QCOMPARE(canvas.Pixels(640, 340), writes ? figures::kRed : figures::kBlue);
    }

    void idleTimerRestsUntilATextOrTheCanvasChanges()
    {
        show();
        platform::TCanvas& canvas = *form_->Canvas;
        int ticks = 0;
        // Counts and then passes the tick on to the form's own handler, so the live view works as
        // usual while the test can see whether the timer fires at all.
        form_->Timer1->OnTimer = [&](TObject* sender) {
            ++ticks;
            form_->Timer1Timer(sender);
        };
        form_->Timer1->SetEnabled(true);
        QTRY_COMPARE(canvas.Pixels(640, 340), figures::kRed);
        // Suspended and Enabled are separate states. A resting timer is suspended and sends no
        // ticks, but stays enabled, so a change can wake it without anyone switching it on.
        QTRY_VERIFY(form_->Timer1->Suspended());
        const int idle = ticks;
        QTest::qWait(100);
        QCOMPARE(ticks, idle);  // nothing to draw: no ticks at all
        QVERIFY(form_->Timer1->Enabled());

        form_->SpinEdit1->SetText(QStringLiteral("120"));
        // With radius 120 sample 0 moves to 250 + 120 = 370. Nothing here calls the handler, so
        // the red pixel appears only if the new text woke the timer.
        QTRY_COMPARE(canvas.Pixels(640, 370), figures::kRed);
        canvas.Brush.Color = figures::kBlack;
        // Wipes the figure from outside the live view while the texts stay the same. The change of
        // the canvas alone has to wake the timer and bring the figure back.
        canvas.FillRect(canvas.ClipRect());
        QTRY_COMPARE(canvas.Pixels(640, 370), figures::kRed);
        form_->SpinEdit5->SetText(QString());  // blanks once, then rests again
        QTRY_COMPARE(canvas.Pixels(640, 370), figures::kBlack);
        QTRY_VERIFY(form_->Timer1->Suspended());
        // The blank canvas is a resting state too: with Density empty there is nothing to draw,
        // and the count of ticks must stand still as it did for the figure.
        const int blank = ticks;
        QTest::qWait(100);
        QCOMPARE(ticks, blank);
    }

    void blankingABlankCanvasWritesNothing()
    {
        show();
        platform::TCanvas& canvas = *form_->Canvas;
        // An empty Density gives no figure, so a tick blanks the canvas instead. The white pixel
        // makes the canvas differ from black, so the first tick has something to do.
        form_->SpinEdit5->SetText(QString());
        canvas.Pixels(300, 300, figures::kWhite);
        form_->Timer1Timer(form_->Timer1);
        QCOMPARE(canvas.Pixels(300, 300), figures::kBlack);
        // A blue pixel the canvas has not counted as a change. It survives the next tick because
        // the canvas is taken to be blank already.
        canvas.Bits()[300 * canvas.Stride() + 300] = platform::toQRgb(figures::kBlue);
        form_->Timer1Timer(form_->Timer1);
        QCOMPARE(canvas.Pixels(300, 300), figures::kBlue);
        // A counted change at another place makes the tick blank the whole canvas, so the blue
        // pixel at (300, 300) disappears along with the white one.
        canvas.Pixels(10, 10, figures::kWhite);
        form_->Timer1Timer(form_->Timer1);
        QCOMPARE(canvas.Pixels(300, 300), figures::kBlack);
        QCOMPARE(canvas.Pixels(10, 10), figures::kBlack);
    }

    // Each change of the canvas is a step: Ctrl+Z (an input focused) brings back the canvas and
    // the texts of the step before, and the live view rests; Ctrl+Shift+Z goes forward again.
    void undoAndRedoEachChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a live figure for new texts") << "live";
        QTest::newRow("a sweep") << "sweep";
        QTest::newRow("a sweep stopped by Esc") << "stopped sweep";
        QTest::newRow("a sweep ended by its error") << "failed sweep";
        QTest::newRow("Clear") << "clear";
        QTest::newRow("a blanking") << "blank";
        QTest::newRow("a larger window") << "resize";
        QTest::newRow("undo during a drawing") << "during";
    }
    void undoAndRedoEachChange()
    {
        QFETCH(QString, change);
        show();
        // Smaller than the 1100 by 800 of the row that enlarges the window, so that the later
        // resize really adds pixels.
        form_->resize(1000, 760);
        setTexts({"90", "1", "1", "1", "16", "0"});
        // Without this the two sets of texts would run together into one step, and the undo below
        // would have no state of its own to return to.
        settle();
        setTexts({"91", "2", "1", "1", "16", "1"});  // a step of its own
        settle();
        const QImage before = form_->Canvas->ClientImage();
        const QStringList textsBefore = texts();

        if (change == "live") {
            setTexts({"120", "2", "1", "1", "16", "1"});
        } else if (change == "sweep") {
            setTexts({"40", "2", "2", "1", "16", "1"});
            form_->Button1Click(form_->Button1);
        } else if (change == "stopped sweep" || change == "during") {
            setTexts(kLongSweep);
            QTest::mouseClick(form_->Button3, Qt::LeftButton);
            QVERIFY(form_->CurrentDrawing().running());
            QTest::qWait(100);
            if (change == "stopped sweep")
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else if (change == "failed sweep") {
            // It fails where Density x k5 wraps to 0; the live figure of these texts follows it.
            setTexts({"2147483647", "1", "1", "1", "1073741824", "22"});
            form_->Button1Click(form_->Button1);
            QTRY_VERIFY_WITH_TIMEOUT(!form_->CurrentDrawing().running(), kDrawingTimeout);
            QCOMPARE(reports_, std::vector<std::string>{"Floating point division by zero."});
        } else if (change == "clear") {
            QTest::mouseClick(form_->Button2, Qt::LeftButton);
        } else if (change == "blank") {
            input(4)->SetText(QString());
        } else if (change == "resize") {
            form_->resize(1100, 800);
        }
        // Settling waits for the end of a drawing, which would spoil the row that presses Ctrl+Z
        // while the sweep still runs.
        if (change != "during")
            settle();
        QVERIFY(form_->CurrentDrawing().running() == (change == "during"));
        const QImage after = form_->Canvas->ClientImage();
        const QStringList textsAfter = texts();
        // Makes sure the change left a trace, or finding the old picture after the undo would
        // prove nothing. The row with the running sweep is exempt, as its picture is judged after
        // the redo.
        QVERIFY(change == "during" || after != before);

        // The keys go to an input on purpose. A line edit has an undo of its own, and the window's
        // has to win over it.
        form_->SpinEdit1->Editor()->setFocus();
        QTest::keyClick(form_->SpinEdit1->Editor(), Qt::Key_Z, Qt::ControlModifier);
        // Undo during a drawing stops it first. What it had drawn becomes the step that the redo
        // below returns to.
        QVERIFY(!form_->CurrentDrawing().running());
        // After a resize the canvas keeps its new size. Undo brings back the smaller picture at
        // the top left, with black in the added area.
        expectCanvas(before);
        QCOMPARE(texts(), textsBefore);
        // The restored texts belong to the restored canvas, so the live view must not draw over
        // it. A tick that did would add a step and cut off the redo.
        expectIdle();

        QTest::keyClick(form_->SpinEdit1->Editor(), Qt::Key_Z,
                        Qt::ControlModifier | Qt::ShiftModifier);
        if (change == "during") {
            // What the stopped sweep had drawn.
            QVERIFY(form_->Canvas->ClientImage() != before);
            QCOMPARE(texts(), QStringList(kLongSweep));
        } else {
            // Taken when the window had settled, so the redo has to give back this very picture.
            // For the sweep cut off by the undo no such image exists, since it could draw on after
            // the last capture.
            expectCanvas(after);
            QCOMPARE(texts(), textsAfter);
        }
        expectIdle();
        // Ctrl+Y redoes too: there is nothing more to redo; back once more, and forward.
        QVERIFY(!form_->History().canRedo());
        QTest::keyClick(form_->SpinEdit1->Editor(), Qt::Key_Z, Qt::ControlModifier);
        expectCanvas(before);
        QTest::keyClick(form_->SpinEdit1->Editor(), Qt::Key_Y, Qt::ControlModifier);
        // Here the texts tell whether Ctrl+Y redid the step: they are the inputs' values after the
        // change, not those of the undone state.
        QCOMPARE(texts(), change == "during" ? QStringList(kLongSweep) : textsAfter);
        // A new change after an undo drops what was undone.
        QTest::keyClick(form_->SpinEdit1->Editor(), Qt::Key_Z, Qt::ControlModifier);
        setTexts({"70", "1", "1", "1", "16", "0"});
        settle();
        QVERIFY(!form_->History().canRedo());
        QTest::keyClick(form_->SpinEdit1->Editor(), Qt::Key_Z, Qt::ControlModifier);
        // After the new change, one undo leads back to the same earlier picture. The new step took
        // the place of the undone one instead of being put behind it.
        expectCanvas(before);
    }

    // A session of live figures, sweeps (one stopped by Esc, one ended by its error), Clear, a
    // blanking, an undo and a resize, saved with Ctrl+S (once in the middle of a drawing): the
    // recipe the PNG carries draws the saved pixels again, exactly.
    void aSavedPictureReplaysFromItsRecipe_data()
    {
        QTest::addColumn<bool>("midDrawing");
        QTest::addColumn<bool>("clear");  // the wipe is Clear, or else a blanking
        QTest::newRow("idle, with Clear") << false << true;
        QTest::newRow("in the middle of a sweep, with a blanking") << true << false;
    }
    void aSavedPictureReplaysFromItsRecipe()
    {
        QFETCH(bool, midDrawing);
        QFETCH(bool, clear);
        show();
        form_->resize(760, 560);
        settle();
        setTexts({"120", "2", "1", "1", "16", "0"});
        settle();
        if (clear) {
            QTest::mouseClick(form_->Button2, Qt::LeftButton);
        } else {
            input(4)->SetText(QString());
            // The blanking must be drawn before new texts are set, or the empty Density would pass
            // unseen and the recipe would hold no wipe.
            settle();
            setTexts({"130", "2", "1", "1", "16", "0"});
        }
        settle();
        setTexts({"40", "2", "2", "1", "16", "1"});
        form_->Button1Click(form_->Button1);
        // Waits for the sweep to end and then lets the live figure of the same texts follow, so
        // both are in the session in the order the window draws them.
        settle();
        setTexts(kLongSweep);
        form_->Button3Click(form_->Button3);
        // Lets the sweep draw for a moment before Esc, so that the recipe has to record where a
        // drawing was cut off, not merely that it was started.
        QTest::qWait(60);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settle();
        setTexts({"2147483647", "1", "1", "1", "1073741824", "22"});
        form_->Button1Click(form_->Button1);
        settle();
        setTexts({"300", "3", "1", "1", "4", "0"});
        settle();
        setTexts({"200", "1", "3", "2", "8", "0"});
        settle();
        setTexts({"77", "1", "1", "1", "16", "0"});
        settle();
        // The undo takes the figure of 77 off the canvas, and its entry has to leave the recipe
        // too, or a replay would draw a figure that the saved picture lacks.
        form_->Undo();  // the figure of 77 is not in the picture, nor in its recipe
        // Narrower but taller than the 760 by 560 before: the resize hides columns on the right
        // and adds rows at the bottom in one go.
        form_->resize(700, 580);
        setTexts({"2000000", "1", "1", "1", "1", "0"});  // a live figure in slices
        settle();
        if (midDrawing) {
            setTexts(kLongSweep);
            form_->Button5Click(form_->Button5);
            QTest::qWait(60);
            QVERIFY(form_->CurrentDrawing().running());
        }

        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("session.png"));
        form_->AskSavePath = [&](const QString&) { return path; };
        // Taken just before the save starts. In the row with a running sweep the canvas changes
        // while the file is written, so the file must hold the pixels of this moment and not later
        // ones.
        const QImage shown = form_->Canvas->ClientImage();
        form_->SaveCanvas();
        QTRY_VERIFY(!form_->Saves().running());
        QCOMPARE(reports_.size(), std::size_t(1));  // the sweep's division by zero
        const QImage saved = QImage(path).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(saved, shown);

        expectReplays(path);
        QFile png(path);
        QVERIFY(png.open(QIODevice::ReadOnly));
        // Skips the eight bytes of the PNG signature, as readPngRecipe is given the file from
        // behind them, here as in expectReplays.
        png.read(8);
        // The space after the number keeps the search exact: "live 77 " would not match a figure
        // of radius 770.
        QVERIFY(!platform::readPngRecipe(png, 1 << 22).text.contains("live 77 "));
        if (midDrawing)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }

    // What a resize hides comes back with an undo, and a drawing goes on at the size it started
    // at: the recipe of every picture saved draws its pixels.
    void resizesKeepTheRecipeTrue_data()
    {
        QTest::addColumn<QString>("resize");
        QTest::newRow("an undo back across a shrink, then grown") << "undo across";
        QTest::newRow("grown during a sweep, saved while it runs") << "during";
        QTest::newRow("grown during a sweep stopped by Esc") << "during, Esc";
        QTest::newRow("a picture opened in a smaller window, grown") << "open";
    }
    void resizesKeepTheRecipeTrue()
    {
        QFETCH(QString, resize);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("picture.png"));
        show();
        form_->resize(760, 560);
        settle();
        setTexts({"300", "2", "1", "1", "4", "0"});
        settle();
        if (resize == "undo across") {
            // The centre at x = 640 lies outside a window 480 wide, so much of the first figure is
            // now hidden. The two undos and the growth must bring it back, and the recipe must
            // know those pixels.
            form_->resize(480, 360);
            setTexts({"120", "1", "1", "1", "16", "0"});
            settle();
            form_->Undo();
            form_->Undo();
            form_->resize(760, 560);
            setTexts({"60", "1", "1", "1", "16", "0"});
            settle();
        } else if (resize.startsWith("during")) {
            form_->resize(480, 360);
            settle();
            setTexts(kLongSweep);
            form_->Button3Click(form_->Button3);
            QTest::qWait(50);
            // The sweep was started at 480 by 360 and goes on at that size in the larger window. A
            // recipe that noted the new size for it would draw pixels that the canvas never got.
            form_->resize(760, 560);
            QTest::qWait(50);
            QVERIFY(form_->CurrentDrawing().running());
            if (resize == "during, Esc") {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                settle();
            }
        } else if (resize == "open") {
            saveTo(path);
            // The picture is 760 by 560 and the window now smaller, so its right and bottom parts
            // are hidden on opening. Growing the window again shows whether canvas and recipe
            // agree about them.
            form_->resize(480, 360);
            form_->AskOpenPath = [&](const QString&) { return path; };
            form_->OpenPicture();
            QTRY_VERIFY(!form_->Opening());
            setTexts({"70", "1", "2", "1", "16", "0"});
            settle();
            form_->resize(760, 560);
            setTexts({"80", "1", "2", "1", "16", "0"});
            settle();
        }
        const QString saved = folder.filePath(QStringLiteral("saved.png"));
        saveTo(saved);
        // While a sweep runs, the canvas has moved on since the save, so the file can be compared
        // with it only when nothing is being drawn. The replay below checks the file in both
        // cases.
        if (!form_->CurrentDrawing().running())
            QCOMPARE(QImage(saved).convertToFormat(QImage::Format_RGB32),
                     form_->Canvas->ClientImage());
        expectReplays(saved);
        if (form_->CurrentDrawing().running())
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(reports_, std::vector<std::string>());
    }

    // A canvas that lets go of pixels a shrink hid (beyond what the screens show) has no true
    // recipe any more: the pictures saved after it carry none.
    void aCanvasThatLetsPixelsGoCarriesNoRecipe()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("picture.png"));
        show();
        const QSize screen = form_->screen()->geometry().size();
        // Twice the screen in both directions, then half of it: the shrink hides far more than a
        // screen could show, and the canvas drops those pixels.
        form_->resize(screen * 2);
        setTexts({"300", "2", "1", "1", "4", "0"});
        settle();
        form_->resize(screen / 2);
        settle();
        saveTo(path);
        QFile png(path);
        QVERIFY(png.open(QIODevice::ReadOnly));
        png.read(8);
        // The statuses are turned into int so that QCOMPARE can print both values when they
        // differ.
        QCOMPARE(int(platform::readPngRecipe(png, 1 << 22).status),
                 int(platform::PngRecipe::Status::none));
    }

    // A recipe chunk that does not draw the picture's pixels (edited elsewhere) is no recipe.
    void anEditedPictureLosesItsRecipe()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("picture.png"));
        show();
        settle();
        saveTo(path);
        PictureOpen::Result read = readPictureFile(path);
        // The untouched file must first be read with a recipe. Otherwise its absence after the
        // edit could have some other cause.
        QVERIFY(read.recipe);
        QImage edited = QImage(path).convertToFormat(QImage::Format_RGB32);
        // One changed pixel is enough. The old recipe text is written back with the edited image,
        // so the file still carries a well-formed recipe, but one that draws a different picture.
        edited.setPixel(5, 5, 0xFFFFFFFF);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(platform::writePicture(edited, platform::PictureFormat::png, file,
                                        QByteArray::fromStdString(read.recipe->text())),
                 QString());
        // Closing writes out what is still buffered, so the read that follows sees the complete
        // file.
        file.close();
        read = readPictureFile(path);
        // Losing the recipe must not cost the user the picture: the file still opens, just without
        // one.
        QVERIFY(!read.picture.isNull());
        QVERIFY(!read.recipe);
    }

    // Opened with its recipe, a picture gives the inputs its last values and the window's recipe
    // goes on from it; opened without one, the pictures saved after it carry none.
    void anOpenedPictureCarriesItsRecipeOn()
    {
        QTemporaryDir folder;
        const QString first = folder.filePath(QStringLiteral("first.png"));
        const QString plain = folder.filePath(QStringLiteral("plain.png"));
        const QString again = folder.filePath(QStringLiteral("again.png"));
        show();
        settle();
        setTexts({"150", "2", "3", "1", "8", "1"});
        settle();
        QString target;
        // The handler refers to target instead of copying it, so setting target later sends the
        // next save to another file without a new handler.
        form_->AskSavePath = [&](const QString&) { return target; };
        target = first;
        form_->SaveCanvas();
        QTRY_VERIFY(!form_->Saves().running());
        QVERIFY(QImage(form_->Canvas->ClientImage()).save(plain));  // Qt's own: no recipe

        form_->Button2Click(form_->Button2);
        // Other texts and a cleared canvas before the opening, so that the values found in the
        // inputs afterwards can have come from the file alone.
        setTexts({"90", "1", "1", "1", "16", "0"});
        settle();
        form_->AskOpenPath = [&](const QString&) { return first; };
        form_->OpenPicture();
        QTRY_VERIFY(!form_->Opening());
        QCOMPARE(texts(), (QStringList{"150", "2", "3", "1", "8", "1"}));
        // A figure drawn after the opening. The next save must carry the opened picture's recipe
        // with this one added, which is checked by its text and by a replay of the file.
        setTexts({"60", "1", "2", "1", "4", "0"});
        settle();
        target = again;
        form_->SaveCanvas();
        QTRY_VERIFY(!form_->Saves().running());
        const auto recipeOf = [](const QString& path) {
            QFile png(path);
            png.open(QIODevice::ReadOnly);
            png.read(8);
            return platform::readPngRecipe(png, 1 << 22);
        };
        const platform::PngRecipe carried = recipeOf(again);
        QCOMPARE(int(carried.status), int(platform::PngRecipe::Status::found));
        QVERIFY(carried.text.contains("live 60 1 2 1 4 0"));
        expectReplays(again);

        form_->AskOpenPath = [&](const QString&) { return plain; };
        form_->OpenPicture();
        QTRY_VERIFY(!form_->Opening());
        setTexts({"61", "1", "2", "1", "4", "0"});
        settle();
        // Saves over the same file, which held a recipe a moment ago. It has to hold none now:
        // nothing recorded can draw the pixels of the plain picture that the new figure was drawn
        // on.
        form_->SaveCanvas();
        QTRY_VERIFY(!form_->Saves().running());
        QCOMPARE(int(recipeOf(again).status), int(platform::PngRecipe::Status::none));
        QCOMPARE(reports_, std::vector<std::string>());
    }

    // The input's own text undo gives way to the window's, but its text editing stays its own.
    void anInputsOwnKeysStayItsOwn()
    {
        show();
        settle();
        QLineEdit* radius = form_->SpinEdit1->Editor();
        radius->setFocus();
        // With text selected, Ctrl+C belongs to the input and copies the 90. With nothing selected
        // the same key copies the canvas as an image.
        radius->selectAll();
        QTest::keyClick(radius, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("90"));
        radius->deselect();
        QTest::keyClick(radius, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->image(), form_->Canvas->ClientImage());
    }

    void ctrlSSavesWhatIsDrawn_data()
    {
        QTest::addColumn<bool>("duringASweep");
        QTest::addColumn<QString>("name");
        QTest::newRow("idle") << false << "figure.png";
        QTest::newRow("during a sweep") << true << "figure.png";
        QTest::newRow("as PPM") << false << "figure.ppm";
        QTest::newRow("as BMP, during a sweep") << true << "figure.BMP";
    }
    void ctrlSSavesWhatIsDrawn()
    {
        QFETCH(bool, duringASweep);
        QFETCH(QString, name);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        show();
        // Draws the start figure, so the saved picture is not a plain black one that any blank
        // file of the right size would match.
        form_->Timer1Timer(form_->Timer1);
        if (duringASweep) {
            setTexts(kLongSweep);
            QTest::mouseClick(form_->Button1, Qt::LeftButton);
            QTest::qWait(100);
            QVERIFY(form_->CurrentDrawing().running());
        }
        QString suggested;
        // Keeps the path the window proposes and answers with the row's name. The proposal is
        // figure.png in all rows; the name the user gives decides the format, and the suffix may
        // be in capitals.
        form_->AskSavePath = [&](const QString& path) {
            suggested = path;
            return folder.filePath(name);
        };
        const QImage shown = form_->Canvas->ClientImage();
        // The picture covers the whole form, pixel for pixel, so the file has the window's own
        // size.
        QCOMPARE(shown.size(), form_->size());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(!form_->Saves().running());

        QCOMPARE(QFileInfo(suggested).fileName(), QStringLiteral("figure.png"));
        QCOMPARE(reports_, std::vector<std::string>());
        const QImage saved(folder.filePath(name));
        QCOMPARE(saved.size(), shown.size());
        QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), shown);
        QCOMPARE(form_->CurrentDrawing().running(), duringASweep);  // it goes on
    }

    void failedSaveIsReportedAndLosesNothing_data()
    {
        QTest::addColumn<QString>("name");  // in a fresh folder
        QTest::addColumn<QString>("message");
        QTest::newRow("no such folder") << "missing/figure.png"
                                        << "Cannot save %1: No such file or directory.";
        QTest::newRow("another kind of picture")
            << "figure.jpg"
            << "Cannot save %1: a picture's name ends in .png, .ppm or .bmp.";
        // The empty message means that the exact wording is left open for this row; the test then
        // checks just how the report begins, with the path in it.
        QTest::newRow("a folder in the way") << "folder.png"
                                             << "";
    }
    void failedSaveIsReportedAndLosesNothing()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QTemporaryDir folder;
        // Made for each row, though one row uses it as the target. It doubles as the one entry
        // expected in the folder at the end.
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("folder.png")));
        const QString path = folder.filePath(name);
        show();
        form_->Timer1Timer(form_->Timer1);
        form_->AskSavePath = [&](const QString&) { return path; };
        const QImage before = form_->Canvas->ClientImage();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(!form_->Saves().running());

        QCOMPARE(reports_.size(), std::size_t(1));
        if (!message.isEmpty())
            QCOMPARE(QString::fromStdString(reports_[0]), message.arg(path));
        else
            QVERIFY2(QString::fromStdString(reports_[0]).startsWith("Cannot save " + path + ": "),
                     reports_[0].c_str());
        QCOMPARE(form_->Canvas->ClientImage(), before);
        // A failed save must leave no half-written or temporary file behind, and must not have
        // replaced the folder that stood in its way.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"folder.png"});
        QVERIFY(QFileInfo(folder.filePath("folder.png")).isDir());
    }

    // A picture saved to a FIFO whose reader takes a little and goes, or takes nothing: the window
    // goes on answering and drawing meanwhile, and the save ends with a message, or with Esc.
    void saveToAStalledOrVanishingReader_data()
    {
        QTest::addColumn<bool>("readerLeaves");
        QTest::newRow("the reader closes early") << true;
        QTest::newRow("the reader never reads") << false;
    }
    void saveToAStalledOrVanishingReader()
    {
        QFETCH(bool, readerLeaves);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("fifo.ppm"));
        QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        // Opened without blocking, as a FIFO opened for reading would otherwise wait for a writer.
        // With the reader there, the save can open its end and then stalls once the pipe is full.
        const int reader = open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        show();
        form_->AskSavePath = [&](const QString&) { return path; };
        // Far more than the pipe holds.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(form_->Saves().running());
        // The live view draws while the save waits.
        setTexts({"91", "1", "1", "1", "16", "0"});
        form_->Timer1Timer(form_->Timer1);
        // Radius 91 puts sample 0 at 250 + 91 = 341. Red there shows that the live view drew while
        // the save was stuck.
        QCOMPARE(form_->Canvas->Pixels(640, 341), figures::kRed);
        // The note appears through the event loop while the save is still waiting, so the test
        // waits for it and then checks that the save has not ended meanwhile.
        QTRY_VERIFY(form_->Saves().note()->isVisible());
        QVERIFY(form_->Saves().running());
        if (readerLeaves) {
            char first[100];
            QVERIFY(read(reader, first, sizeof first) > 0);
            // With the last reader gone, writing to the pipe fails with the system's "Broken
            // pipe", which has to come back as a message instead of ending the program.
            close(reader);
        } else {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        QTRY_VERIFY(!form_->Saves().running());
        QVERIFY(!form_->Saves().note()->isVisible());
        if (readerLeaves) {
            QCOMPARE(reports_, std::vector<std::string>{
                                   cannotSaveMessage(path, "Broken pipe.").toStdString()});
        } else {
            // Giving up by Esc is the user's own choice, so it is not reported as an error.
            QCOMPARE(reports_, std::vector<std::string>());
            close(reader);
        }
        // The FIFO is still there: a save that is stopped or fails must not remove a target that
        // it did not create.
        QVERIFY(QFileInfo(path).exists());
    }

    // A save to a FIFO whose reader takes nothing: a second save there is refused, and closing
    // the window at once, before the save has even looked at its target, ends it.
    void aStalledSaveNeitherMixesWithAnotherNorHoldsUpTheClose()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("fifo.ppm"));
        QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        const int reader = open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        show();
        form_->AskSavePath = [&](const QString&) { return path; };
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        // The first save has not ended, as nothing reads the pipe. Two pictures written into it at
        // once would mix, so the second is refused with a message and the first goes on.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(reports_, std::vector<std::string>{
                               cannotSaveMessage(path, "it is still being saved to.").toStdString()});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!form_->Saves().running());
        // Closed before the save has looked at its target: it still knows to give up.
        PictureSaves::beforeTargetForTests = [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        };
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(form_->Saves().running());
        // Destroying the form has to end the save as well. The reader stays open until afterwards,
        // so the save cannot escape by a broken pipe and a close that waited for the write would
        // hang here.
        form_.reset();
        // The hook is shared by all forms, so it is taken away here, or the saves of later tests
        // would sleep too.
        PictureSaves::beforeTargetForTests = nullptr;
        close(reader);
    }

    // A device or FIFO has no suffix to go by: it gets a PNG, as a file named so would.
    void aFifoWithoutASuffixGetsAPng()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("fifo"));
        QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        const int reader = open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        show();
        form_->AskSavePath = [&](const QString&) { return path; };
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QByteArray received;
        // The macro evaluates the lambda again and again and turns the event loop in between. Each
        // round empties the pipe, which makes room for the save to write on; waiting without
        // reading would stall it for good.
        QTRY_VERIFY([&] {
            char buffer[65536];
            // The reader does not block: read gives -1 when the pipe is empty for the moment and 0
            // when no writer has it open. Both end the loop.
            for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
                received.append(buffer, n);
            return !form_->Saves().running();
        }());
        // Picks up what the save wrote between the last read in the lambda and its end, which
        // would otherwise be missing from the PNG.
        char buffer[65536];
        for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
            received.append(buffer, n);
        close(reader);
        QCOMPARE(reports_, std::vector<std::string>());
        // Naming the format makes Qt decode the bytes as PNG instead of guessing, so another
        // format in the pipe would give a null image and fail.
        QCOMPARE(QImage::fromData(received, "PNG").convertToFormat(QImage::Format_RGB32),
                 form_->Canvas->ClientImage());
    }

    // Ctrl+O: a picture replaces the canvas at its top left, the rest black, and Ctrl+Z takes
    // the opening back.
    void openingAPictureIsAStepToUndo()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("small.png"));
        QImage small(300, 200, QImage::Format_RGB32);
        small.fill(0xFF0000FF);
        small.setPixel(10, 20, 0xFF123456);  // any colour comes through
        QVERIFY(small.save(path));
        show();
        settle();
        const QImage before = form_->Canvas->ClientImage();
        const QStringList textsBefore = texts();
        form_->AskOpenPath = [&](const QString&) { return path; };
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
        QTRY_VERIFY(!form_->Opening());
        QCOMPARE(reports_, std::vector<std::string>());
        // The 300 by 200 picture sits at the top left, and what the canvas held beyond it must be
        // black, not left over from the start figure.
        expectCanvas(small);
        // The picture was written by Qt and carries no recipe, so there are no values to put into
        // the inputs and the texts stay.
        QCOMPARE(texts(), textsBefore);
        // The texts still describe the start figure, but the live view must not draw it over the
        // opened picture.
        expectIdle();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
        expectCanvas(before);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Y, Qt::ControlModifier);
        expectCanvas(small);
    }

    void whatCannotBeOpenedIsReported_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("why");
        QTest::newRow("no such file") << "missing.png" << "No such file or directory";
        QTest::newRow("not a picture") << "text.png" << "";
        QTest::newRow("a FIFO") << "fifo.png" << "not a picture file";
        QTest::newRow("a folder") << "folder.png" << "not a picture file";
        QTest::newRow("a BMP that ends early") << "short.bmp" << "the picture ends early";
        QTest::newRow("a GIF named .png") << "gif.png" << "not a PNG, PPM or BMP picture";
    }
    void whatCannotBeOpenedIsReported()
    {
        QFETCH(QString, name);
        QFETCH(QString, why);
        QTemporaryDir folder;
        QFile text(folder.filePath(QStringLiteral("text.png")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("no picture\n");
        text.close();
        QVERIFY(mkfifo(QFile::encodeName(folder.filePath("fifo.png")).constData(), 0600) == 0);
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("folder.png")));
        // The first 6000 of a 64x64 BMP's 12342 bytes: the rows it lacks must not be made up.
        QByteArray bmp;
        QBuffer bmpBuffer(&bmp);
        QImage noise(64, 64, QImage::Format_RGB32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                noise.setPixel(x, y, qRgb(x * 4, y * 4, x ^ y));
        QVERIFY(noise.save(&bmpBuffer, "BMP"));
        QFile shortBmp(folder.filePath(QStringLiteral("short.bmp")));
        QVERIFY(shortBmp.open(QIODevice::WriteOnly));
        shortBmp.write(bmp.left(6000));
        shortBmp.close();
        // A 1x1 GIF: Qt could decode it, Ctrl+O does not.
        QFile gif(folder.filePath(QStringLiteral("gif.png")));
        QVERIFY(gif.open(QIODevice::WriteOnly));
        gif.write(
            QByteArray::fromHex("474946383961010001008000000000ffffff21f90401000000002c0000000001"
                                "000100000202440100003b"));
        gif.close();
        show();
        settle();
        const QImage before = form_->Canvas->ClientImage();
        const QString path = folder.filePath(name);
        form_->AskOpenPath = [&](const QString&) { return path; };
        form_->OpenPicture();
        QTRY_VERIFY(!form_->Opening());
        QTRY_COMPARE(reports_.size(), std::size_t(1));
        const QString report = QString::fromStdString(reports_[0]);
        QVERIFY2(report.startsWith("Cannot open " + path + ": "), qPrintable(report));
        if (!why.isEmpty())
            QCOMPARE(report, "Cannot open " + path + ": " + why + ".");
        QCOMPARE(form_->Canvas->ClientImage(), before);
        QVERIFY(!form_->History().canRedo());
    }

    // A picture whose recipe would take minutes to check (thousands of clears of a large canvas):
    // Esc stops its reading, and a picture chosen meanwhile replaces it; neither leaves a message
    // or a step of the slow one.
    void aSlowOpenCanBeStoppedOrReplaced_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("Esc") << false;
        QTest::newRow("another Ctrl+O") << true;
    }
    void aSlowOpenCanBeStoppedOrReplaced()
    {
        QFETCH(bool, replaced);
        QTemporaryDir folder;
        const QString slow = folder.filePath(QStringLiteral("slow.png"));
        {
            QImage black(4096, 4096, QImage::Format_RGB32);
            black.fill(0xFF000000);
            QByteArray recipe = "Figures recipe 1\ncanvas 4096 4096\n";
            for (int i = 0; i < 30000; ++i)
                recipe += "clear\n";
            QFile file(slow);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(platform::writePicture(black, platform::PictureFormat::png, file, recipe),
                     QString());
        }
        const QString small = folder.filePath(QStringLiteral("small.png"));
        QImage picture(200, 100, QImage::Format_RGB32);
        picture.fill(0xFF00FF00);
        QVERIFY(picture.save(small));
        show();
        settle();
        const QImage before = form_->Canvas->ClientImage();
        form_->AskOpenPath = [&](const QString&) { return slow; };
        form_->OpenPicture();
        QVERIFY(form_->Opening());
        QTest::qWait(200);
        if (replaced) {
            form_->AskOpenPath = [&](const QString&) { return small; };
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
        } else {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        // Not a measure of speed: the slow picture's check alone would take minutes.
        QTRY_VERIFY_WITH_TIMEOUT(!form_->Opening(), 60000);
        QCOMPARE(reports_, std::vector<std::string>());
        if (replaced) {
            expectCanvas(picture);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
        }
        QCOMPARE(form_->Canvas->ClientImage(), before);
    }

    // A PNG full of text chunks that would inflate to hundreds of megabytes opens as its pixels:
    // only the chunks that make the pixels and the recipe's are read.
    void aPictureFullOfTextOpensAsItsPixels()
    {
        QTemporaryDir folder;
        QImage picture(120, 80, QImage::Format_RGB32);
        picture.fill(0xFF0000FF);
        picture.setPixel(7, 9, 0xFFFFFFFF);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(picture.save(&buffer, "PNG"));
        // 40 zTXt chunks of 8 MB of spaces each, after the header chunk.
        QByteArray text = qCompress(QByteArray(8 << 20, ' '), 9).mid(4);
        text.prepend(QByteArray("Comment\0\0", 9));
        QByteArray chunk(4, '\0');
        qToBigEndian<quint32>(quint32(text.size()), chunk.data());
        chunk += "zTXt" + text;
        QByteArray crc(4, '\0');
        qToBigEndian<quint32>(
            quint32(crc32(0, reinterpret_cast<const Bytef*>(chunk.constData() + 4),
                          uInt(chunk.size() - 4))),
            crc.data());
        chunk += crc;
        const qsizetype afterHeader = 8 + 25;
        for (int i = 0; i < 40; ++i)
            png.insert(afterHeader, chunk);
        const QString path = folder.filePath(QStringLiteral("text.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png);
        file.close();
        show();
        settle();
        form_->AskOpenPath = [&](const QString&) { return path; };
        form_->OpenPicture();
        QTRY_VERIFY_WITH_TIMEOUT(!form_->Opening(), 60000);
        QCOMPARE(reports_, std::vector<std::string>());
        expectCanvas(picture);
    }

    void cancelledSaveDoesNothing()
    {
        // An empty path stands for a dialog the user cancelled. No file is written and no error
        // reported.
        form_->AskSavePath = [](const QString&) { return QString(); };
        form_->SaveCanvas();
        QCOMPARE(reports_.size(), std::size_t(0));
    }

private:
    // Ticks the live view until it rests, as the timer would: the window is then at a step.
    void settle()
    {
        for (int tick = 0; tick < 50; ++tick) {
            QTRY_VERIFY_WITH_TIMEOUT(!form_->CurrentDrawing().running(), kDrawingTimeout);
            const std::uint64_t version = form_->Canvas->Version();
            form_->Timer1Timer(form_->Timer1);
            if (!form_->CurrentDrawing().running() && form_->Canvas->Version() == version)
                return;
        }
        QFAIL("the live view does not rest");
    }
    // The recipe the PNG at path carries draws its very pixels.
    void expectReplays(const QString& path)
    {
        QFile png(path);
        QVERIFY(png.open(QIODevice::ReadOnly));
        // Besides checking the signature, this read leaves the file behind its eight bytes, where
        // readPngRecipe begins.
        QCOMPARE(png.read(8), QByteArray(platform::kPngSignature, 8));
        const platform::PngRecipe read = platform::readPngRecipe(png, 1 << 22);
        QCOMPARE(int(read.status), int(platform::PngRecipe::Status::found));
        // The result is either a recipe or something else that tells of a failure, so the kind is
        // checked before the recipe is taken out.
        auto parsed = figures::parseRecipe(read.text.toStdString());
        QVERIFY(std::holds_alternative<figures::Recipe>(parsed));
        const figures::Recipe& recipe = std::get<figures::Recipe>(parsed);
        const auto [width, height] = recipe.extent();
        figures::RecipeCanvas canvas(width, height);
        figures::RecipeReplay replay(recipe, canvas);
        replay.run();
        const QImage saved = QImage(path).convertToFormat(QImage::Format_RGB32);
        // Must come before the pixel loop, which runs over the replayed canvas and would reach
        // outside a smaller saved image.
        QCOMPARE(QSize(canvas.width(), canvas.height()), saved.size());
        int differing = 0;
        QRect where;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                if (platform::toQRgb(canvas.pixel(x, y)) != saved.pixel(x, y)) {
                    // The rectangle grows to enclose all differing pixels. Differences at (3, 4)
                    // and (10, 6) give 3,4 8x3, which tells at a glance whether one figure, one
                    // edge or the whole picture is off.
                    ++differing;
                    where |= QRect(x, y, 1, 1);
                }
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ within %2,%3 %4x%5:\n%6")
                                                 .arg(differing)
                                                 .arg(where.x())
                                                 .arg(where.y())
                                                 .arg(where.width())
                                                 .arg(where.height())
                                                 .arg(QString::fromLatin1(read.text))));
    }
    void saveTo(const QString& path)
    {
        // Copies path, as the handler stays in the form after this function has returned.
        form_->AskSavePath = [path](const QString&) { return path; };
        form_->SaveCanvas();
        QTRY_VERIFY(!form_->Saves().running());
    }
    // The canvas holds picture at its top left and black around it.
    void expectCanvas(const QImage& picture)
    {
        QImage expected(form_->Canvas->ClientImage().size(), QImage::Format_RGB32);
        expected.fill(0xFF000000);
        for (int y = 0; y < std::min(picture.height(), expected.height()); ++y)
            for (int x = 0; x < std::min(picture.width(), expected.width()); ++x)
                expected.setPixel(x, y, picture.pixel(x, y));
        QCOMPARE(form_->Canvas->ClientImage(), expected);
    }
    // Three ticks in a row must neither start a drawing nor change the canvas version. Comparing
    // versions also catches a write that would put the same pixels back.
    void expectIdle()
    {
        const std::uint64_t version = form_->Canvas->Version();
        for (int tick = 0; tick < 3; ++tick)
            form_->Timer1Timer(form_->Timer1);
        QVERIFY(!form_->CurrentDrawing().running());
        QCOMPARE(form_->Canvas->Version(), version);
    }
    // The texts of the errors reported since init, oldest first.
    std::vector<std::string> reports_;
};

// The moc file has to be included below, after the class, because a class with Q_OBJECT is defined
// here in a source file and not in a header.
FIGURES_QTEST_MAIN(DrawingTest)
#include "drawing_test.moc"
