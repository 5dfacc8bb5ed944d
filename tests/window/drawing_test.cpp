// The window's drawings in slices: sweeps and large live figures stepped from the event loop with
// progress, input held off and Esc; and the live view that writes nothing when nothing changes.

#include "figure/plot.h"
#include "figure/surface.h"
#include "figure/sweeps.h"
#include "platform/errors.h"
#include "qt_test_main.h"
#include "window/Unit1.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

Q_DECLARE_METATYPE(figures::SweepVariant)
Q_DECLARE_METATYPE(figures::Parameters)

namespace {

// A sweep of many seconds, far beyond one slice.
const QStringList kLongSweep = {"2000", "4", "4", "4", "32", "1"};

// Sliced drawings end long before this; only a hang reaches it.
constexpr int kDrawingTimeout = 300000;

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
    return figures::MemorySurface(canvas.ClipRect().Right, canvas.ClipRect().Bottom);
}

}  // namespace

class DrawingTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        form_ = std::make_unique<TForm1>();
        form_->Timer1->SetEnabled(false);
        reports_.clear();
        platform::Application->SetErrorReporter(
            [this](const std::string&, const std::string& text) { reports_.push_back(text); });
    }
    void cleanup()
    {
        platform::Application->SetErrorReporter(nullptr);
        form_.reset();
    }

    void slicedSweepLeavesTheCanvasOfRunSweep_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<figures::SweepVariant>("variant");
        QTest::addColumn<figures::Parameters>("values");
        QTest::addColumn<QString>("error");
        const figures::Parameters several{800, 2, 2, 2, 16, 1};
        QTest::newRow("View Normal") << "Button1" << figures::SweepVariant::normal << several << "";
        QTest::newRow("View Reflection")
            << "Button3" << figures::SweepVariant::reflection << several << "";
        QTest::newRow("View 3") << "Button4" << figures::SweepVariant::view3 << several << "";
        QTest::newRow("View 4") << "Button5" << figures::SweepVariant::view4 << several << "";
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
        QTRY_VERIFY_WITH_TIMEOUT(!form_->CurrentDrawing().running(), kDrawingTimeout);

        figures::MemorySurface expected = blankLike(canvas);
        expected.setPixel(5, 300, figures::kLime);
        QString thrown;
        try {
            figures::runSweep(variant, values, expected);
        } catch (const platform::Exception& e) {
            thrown = QString::fromStdString(platform::withFullStop(e.what()));
        }
        QCOMPARE(thrown, error);
        QCOMPARE(differences(canvas, expected), 0);
        const std::vector<std::string> reported =
            error.isEmpty() ? std::vector<std::string>() : std::vector{error.toStdString()};
        QCOMPARE(reports_, reported);
    }

    void longSweepKeepsTheEventLoopTurning()
    {
        show();
        setTexts(kLongSweep);
        int ticks = 0;
        form_->Timer1->OnTimer = [&](TObject*) { ++ticks; };
        form_->Timer1->SetEnabled(true);
        QTest::mouseClick(form_->Button1, Qt::LeftButton);
        QVERIFY(form_->CurrentDrawing().running());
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
        connect(&probe, &QTimer::timeout, &loop, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
            if (++fired == 30)
                loop.quit();
        });
        probe.start();
        QTimer::singleShot(kDrawingTimeout, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(fired, 30);
        QVERIFY2(longest < 1000, qPrintable(QString("a stall of %1 ms").arg(longest)));
        QVERIFY(form_->CurrentDrawing().running());
        QCOMPARE(ticks, 0);

        QProgressBar* bar = form_->CurrentDrawing().progressBar();
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->geometry(), QRect(904, 696, 105, 16));
        QCOMPARE(bar->focusPolicy(), Qt::NoFocus);
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 0, kDrawingTimeout);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!form_->CurrentDrawing().running());
        QVERIFY(!bar->isVisible());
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
        QVERIFY2(bar->toolTip().contains(QLatin1String("stop")) && bar->toolTip().contains("Esc"),
                 qPrintable(bar->toolTip()));
        // Other buttons than the left one do not stop it.
        QTest::mouseClick(bar, Qt::RightButton);
        QVERIFY(form_->CurrentDrawing().running());

        QTest::qWait(50);
        const QImage drawnSoFar = form_->Canvas->ClientImage();
        QTest::mouseClick(bar, Qt::LeftButton);
        QVERIFY(!form_->CurrentDrawing().running());
        QVERIFY(!bar->isVisible());
        QCOMPARE(form_->Canvas->ClientImage(), drawnSoFar);
        QCOMPARE(reports_.size(), std::size_t(0));
    }

    void inputIsIgnoredWhileASweepRuns()
    {
        show();
        setTexts(kLongSweep);
        QString clicked;
        for (TButton* button :
             {form_->Button1, form_->Button2, form_->Button3, form_->Button4, form_->Button5})
            button->OnClick = [&clicked, button](TObject*) { clicked += button->objectName(); };
        form_->Button1->OnClick = [this](TObject* sender) { form_->Button1Click(sender); };
        QTest::mouseClick(form_->Button1, Qt::LeftButton);
        QVERIFY(form_->CurrentDrawing().running());
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        form_->Button1->OnClick = [&clicked](TObject*) { clicked += QStringLiteral("Button1"); };

        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QTest::mouseClick(form_->Button3, Qt::LeftButton);
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused, Qt::Key_Space);
        QTest::keyClick(focused, Qt::Key_C);
        QTest::keyClick(focused, Qt::Key_V, Qt::AltModifier);
        QTest::keyClick(focused, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), focused);
        QTest::keyClicks(form_->SpinEdit1->Editor(), "7");
        QTest::keyClick(form_->SpinEdit2->Editor(), Qt::Key_Up);
        QWidget* arrows = form_->SpinEdit3->Arrows();
        QTest::mouseClick(arrows, Qt::LeftButton, Qt::NoModifier, QPoint(arrows->width() / 2, 3));
        // Text dragged from elsewhere and dropped onto an input.
        QMimeData dragged;
        dragged.setText(QStringLiteral("7"));
        QWidget* editor = form_->SpinEdit1->Editor();
        const QPoint at = editor->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor, &move);
        QDropEvent drop(at, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor, &drop);
        QTest::qWait(50);
        QCOMPARE(clicked, QString());
        QCOMPARE(texts(), kLongSweep);
        for (QWidget* control :
             {static_cast<QWidget*>(form_->Button2), static_cast<QWidget*>(form_->SpinEdit1)})
            QVERIFY(control->isEnabled());  // they keep their look

        const QImage drawnSoFar = form_->Canvas->ClientImage();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!form_->CurrentDrawing().running());
        QCOMPARE(form_->Canvas->ClientImage(), drawnSoFar);  // the pixels stay
        QVERIFY(differences(*form_->Canvas, blankLike(*form_->Canvas)) > 0);
        QVERIFY(!QApplication::overrideCursor());
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QCOMPARE(clicked, QStringLiteral("Button2"));
    }

    void anArrowHeldWhenADrawingStartsStopsStepping()
    {
        show();
        setTexts(kLongSweep);
        QWidget* arrows = form_->SpinEdit4->Arrows();
        const QPoint up(arrows->width() / 2, 3);
        QTest::mousePress(arrows, Qt::LeftButton, Qt::NoModifier, up);
        form_->Button1Click(form_->Button1);
        QVERIFY(form_->CurrentDrawing().running());
        QTest::qWait(2 * TSpinEdit::kRepeatDelay);
        QTest::mouseRelease(arrows, Qt::LeftButton, Qt::NoModifier, up);  // held off
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!form_->CurrentDrawing().running());
        QTest::qWait(2 * TSpinEdit::kRepeatDelay);
        QCOMPARE(texts(), kLongSweep);
    }

    void closingStopsTheDrawing()
    {
        show();
        setTexts(kLongSweep);
        QTest::mouseClick(form_->Button1, Qt::LeftButton);
        QVERIFY(form_->CurrentDrawing().running());
        form_->close();
        QVERIFY(!form_->CurrentDrawing().running());
        QCOMPARE(reports_.size(), std::size_t(0));
    }

    void largeLiveFigureInSlices()
    {
        show();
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
        QCOMPARE(differences(*form_->Canvas, blankLike(*form_->Canvas)), 0);
    }

    // A pixel changed behind the canvas's back shows whether a tick wrote.
    void liveViewWritesOnlyWhenSomethingChanged_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("writes");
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
        QCOMPARE(canvas.Pixels(640, 340), figures::kRed);  // sample 0 of the start figure
        form_->Timer1Timer(form_->Timer1);
        canvas.Bits()[340 * canvas.Stride() + 640] = platform::toQRgb(figures::kBlue);

        if (between == "clear") {
            QTest::mouseClick(form_->Button2, Qt::LeftButton);
        } else if (between == "resize") {
            form_->resize(1200, 850);
        } else if (between == "text" || between == "blank") {
            form_->SpinEdit1->SetText(between == "text" ? "91" : "");
            form_->Timer1Timer(form_->Timer1);
            form_->SpinEdit1->SetText(QStringLiteral("90"));
        } else if (between == "sweep") {
            setTexts({2, 1, 1, 1, 16, 0});
            QTest::mouseClick(form_->Button1, Qt::LeftButton);
            setTexts({90, 1, 1, 1, 16, 0});
        } else if (between == "pixel") {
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
        form_->Timer1->OnTimer = [&](TObject* sender) {
            ++ticks;
            form_->Timer1Timer(sender);
        };
        form_->Timer1->SetEnabled(true);
        QTRY_COMPARE(canvas.Pixels(640, 340), figures::kRed);
        QTRY_VERIFY(form_->Timer1->Suspended());
        const int idle = ticks;
        QTest::qWait(100);
        QCOMPARE(ticks, idle);  // nothing to draw: no ticks at all
        QVERIFY(form_->Timer1->Enabled());

        form_->SpinEdit1->SetText(QStringLiteral("120"));
        QTRY_COMPARE(canvas.Pixels(640, 370), figures::kRed);
        canvas.Brush.Color = figures::kBlack;
        canvas.FillRect(canvas.ClipRect());
        QTRY_COMPARE(canvas.Pixels(640, 370), figures::kRed);
        form_->SpinEdit5->SetText(QString());  // blanks once, then rests again
        QTRY_COMPARE(canvas.Pixels(640, 370), figures::kBlack);
        QTRY_VERIFY(form_->Timer1->Suspended());
        const int blank = ticks;
        QTest::qWait(100);
        QCOMPARE(ticks, blank);
    }

    void blankingABlankCanvasWritesNothing()
    {
        show();
        platform::TCanvas& canvas = *form_->Canvas;
        form_->SpinEdit5->SetText(QString());
        canvas.Pixels(300, 300, figures::kWhite);
        form_->Timer1Timer(form_->Timer1);
        QCOMPARE(canvas.Pixels(300, 300), figures::kBlack);
        canvas.Bits()[300 * canvas.Stride() + 300] = platform::toQRgb(figures::kBlue);
        form_->Timer1Timer(form_->Timer1);
        QCOMPARE(canvas.Pixels(300, 300), figures::kBlue);
        canvas.Pixels(10, 10, figures::kWhite);
        form_->Timer1Timer(form_->Timer1);
        QCOMPARE(canvas.Pixels(300, 300), figures::kBlack);
        QCOMPARE(canvas.Pixels(10, 10), figures::kBlack);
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
        form_->Timer1Timer(form_->Timer1);
        if (duringASweep) {
            setTexts(kLongSweep);
            QTest::mouseClick(form_->Button1, Qt::LeftButton);
            QTest::qWait(100);
            QVERIFY(form_->CurrentDrawing().running());
        }
        QString suggested;
        form_->AskSavePath = [&](const QString& path) {
            suggested = path;
            return folder.filePath(name);
        };
        const QImage shown = form_->Canvas->ClientImage();
        QCOMPARE(shown.size(), form_->size());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);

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
        QTest::newRow("a folder in the way") << "folder.png"
                                             << "";
    }
    void failedSaveIsReportedAndLosesNothing()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("folder.png")));
        const QString path = folder.filePath(name);
        show();
        form_->Timer1Timer(form_->Timer1);
        form_->AskSavePath = [&](const QString&) { return path; };
        const QImage before = form_->Canvas->ClientImage();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);

        QCOMPARE(reports_.size(), std::size_t(1));
        if (!message.isEmpty())
            QCOMPARE(QString::fromStdString(reports_[0]), message.arg(path));
        else
            QVERIFY2(QString::fromStdString(reports_[0]).startsWith("Cannot save " + path + ": "),
                     reports_[0].c_str());
        QCOMPARE(form_->Canvas->ClientImage(), before);
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"folder.png"});
        QVERIFY(QFileInfo(folder.filePath("folder.png")).isDir());
    }

    void cancelledSaveDoesNothing()
    {
        form_->AskSavePath = [](const QString&) { return QString(); };
        form_->SaveCanvas();
        QCOMPARE(reports_.size(), std::size_t(0));
    }

private:
    void show()
    {
        form_->show();
        QApplication::setActiveWindow(form_.get());
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    }
    TSpinEdit* input(int i) const
    {
        TSpinEdit* inputs[] = {form_->SpinEdit1, form_->SpinEdit2, form_->SpinEdit3,
                               form_->SpinEdit4, form_->SpinEdit5, form_->SpinEdit6};
        return inputs[i];
    }
    void setTexts(const QStringList& texts)
    {
        for (int i = 0; i < 6; ++i)
            input(i)->SetText(texts[i]);
    }
    void setTexts(const figures::Parameters& v)
    {
        setTexts(QStringList{QString::number(v.radius), QString::number(v.phaseX),
                             QString::number(v.phaseY), QString::number(v.degree),
                             QString::number(v.density), QString::number(v.gravity)});
    }
    QStringList texts() const
    {
        QStringList list;
        for (int i = 0; i < 6; ++i)
            list << input(i)->Text();
        return list;
    }

    std::unique_ptr<TForm1> form_;
    std::vector<std::string> reports_;
};

FIGURES_QTEST_MAIN(DrawingTest)
#include "drawing_test.moc"
