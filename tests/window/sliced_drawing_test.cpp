// The window's drawings in slices: sweeps and large live figures stepped from the event loop,
// with their progress bar, pixels and errors, and how Esc, a click on the bar or a close stops
// them.

#include "figure/plot.h"
#include "figure/sweeps.h"
#include "form_session.h"
#include "qt_test_main.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QTest>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressBar>
#include <QTimer>

#include <chrono>

Q_DECLARE_METATYPE(figures::SweepVariant)
Q_DECLARE_METATYPE(figures::Parameters)

class SlicedDrawingTest : public QObject, private FormSession {
    Q_OBJECT

private slots:
    void init() { startSession(); }
    void cleanup() { endSession(); }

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
        QCOMPARE(differences(*form_->Canvas, blankLike(*form_->Canvas)), 0);
    }
};

FIGURES_QTEST_MAIN(SlicedDrawingTest)
#include "sliced_drawing_test.moc"
