// The live view in the window: it writes only when a text or the canvas changed, and its timer
// rests meanwhile.

#include "form_session.h"
#include "qt_test_main.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QTest>
#include <functional>

using Between = std::function<void()>;
// Checks when the live view writes to the canvas, as seen in single pixels. A write through Bits()
// goes unnoticed by the canvas, so a blue pixel planted that way stays until a tick draws or
// blanks again. Two tests call the ticks by hand; the one on resting lets Timer1 run and counts
// its ticks. What happens between two ticks comes from the table as a Between, which has to be a
// declared meta type to be a column.
Q_DECLARE_METATYPE(Between)

class FormLiveTest : public QObject, private FormSession {
    Q_OBJECT

private slots:
    void init() { startSession(); }
    void cleanup() { endSession(); }

    // A pixel changed behind the canvas's back shows whether a tick wrote.
    void liveViewWritesOnlyWhenSomethingChanged_data()
    {
        QTest::addColumn<Between>("between");
        QTest::addColumn<bool>("writes");
        // The table is filled before init starts the row's session, so the functions capture this
        // and reach for form_ only when they run.
        QTest::newRow("nothing") << Between([] {}) << false;
        QTest::newRow("Clear") << Between([this] {
            QTest::mouseClick(form_->Button2, Qt::LeftButton);
        }) << true;
        QTest::newRow("a larger window") << Between([this] { form_->resize(1200, 850); }) << true;
        QTest::newRow("another Radius and back") << radiusAndBack("91") << true;
        QTest::newRow("an empty input and back") << radiusAndBack("") << true;
        QTest::newRow("a sweep") << Between([this] {
            setTexts({2, 1, 1, 1, 16, 0});
            QTest::mouseClick(form_->Button1, Qt::LeftButton);
            setTexts({90, 1, 1, 1, 16, 0});
        }) << true;
        QTest::newRow("a pixel written elsewhere")
            << Between([this] { form_->Canvas->Pixels(5, 5, figures::kWhite); }) << true;
    }
    void liveViewWritesOnlyWhenSomethingChanged()
    {
        QFETCH(Between, between);
        QFETCH(bool, writes);
        show();
        form_->resize(1100, 800);
        platform::TCanvas& canvas = *form_->Canvas;
        form_->Timer1Timer(form_->Timer1);
        // Sample 0 lies Radius pixels below y 250: 250 + 90 = 340 here, and 370 in the next test,
        // where Radius becomes 120.
        QCOMPARE(canvas.Pixels(640, 340), figures::kRed);  // sample 0 of the start figure
        form_->Timer1Timer(form_->Timer1);
        canvas.Bits()[340 * canvas.Stride() + 640] = platform::toQRgb(figures::kBlue);
        between();
        form_->Timer1Timer(form_->Timer1);
        QCOMPARE(canvas.Pixels(640, 340), writes ? figures::kRed : figures::kBlue);
    }

    // A resting timer is suspended but still enabled; a changed text or a canvas written to has to
    // wake it.
    void idleTimerRestsUntilATextOrTheCanvasChanges()
    {
        show();
        platform::TCanvas& canvas = *form_->Canvas;
        int ticks = 0;
        // The counting handler must pass the tick on to the form, or nothing would be drawn.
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
        // The black fill wipes the figure while the texts stay as they are, so only the canvas's
        // own change can bring it back.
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

    // A blank canvas is left alone, so the blue pixel survives the second tick; white written
    // through the canvas at (10, 10) then makes the third tick blank all of it, (300, 300)
    // included.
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

private:
    // Radius set to text for a tick, then back to the start value.
    Between radiusAndBack(const char* text)
    {
        return [this, text] {
            form_->SpinEdit1->SetText(QString::fromLatin1(text));
            // This tick acts on the other text; without it the two changes would cancel out before
            // a tick came.
            form_->Timer1Timer(form_->Timer1);
            form_->SpinEdit1->SetText(QStringLiteral("90"));
        };
    }
};

FIGURES_QTEST_MAIN(FormLiveTest)
#include "form_live_test.moc"
