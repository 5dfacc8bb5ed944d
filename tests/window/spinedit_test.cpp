// The integer spin input driven by keys and the mouse.

#include "platform/spinedit.h"
#include "qt_test_main.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QStyle>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>

#include <memory>

using platform::TSpinEdit;

namespace {

// Time for the arrows' auto-repeat, advanced by the test.
class FakeRepeatTimer final : public platform::RepeatTimer {
public:
    // Nothing is timed: the delay is kept for the test to compare and the callback waits for
    // elapse(). A second Start replaces the first.
    void Start(int milliseconds, std::function<void()> fire) override
    {
        pending = milliseconds;
        fire_ = std::move(fire);
    }
    void Stop() override
    {
        pending = 0;
        fire_ = nullptr;
    }
    // Lets the pending delay run out.
    void elapse()
    {
        // Elapsing a stopped timer fails the test, but QVERIFY returns from this function only, so
        // the caller runs on.
        QVERIFY(fire_);
        // The callback is moved out and the delay zeroed before the call, because the callback may
        // call Start again. Clearing them afterwards would wipe the delay and callback just asked
        // for.
        auto fire = std::move(fire_);
        pending = 0;
        fire();
    }

    int pending = 0;  // the delay asked for, 0 when stopped

private:
    std::function<void()> fire_;
};

}  // namespace

// Qt Test runs init() and cleanup() around every test function and every data row, so each starts
// with a new window, a new input and no beeps counted.
class SpinEditTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        window_ = std::make_unique<QWidget>();
        window_->resize(300, 100);
        // The window is the parent and deletes both inputs; the members are plain pointers into
        // it.
        spin_ = new TSpinEdit(window_.get());
        spin_->setGeometry(10, 10, 81, 22);
        other_ = new QLineEdit(window_.get());
        other_->setGeometry(10, 50, 81, 22);
        window_->show();
        // Keyboard focus is given only in an active window, and the tests check hasFocus(), so
        // wait until the window really is active.
        QApplication::setActiveWindow(window_.get());
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        beeps_ = 0;
        platform::Application->SetBeepHook([this] { ++beeps_; });
    }
    void cleanup()
    {
        // The hook captures this test and the application outlives every row, so it is taken off
        // before the window goes.
        platform::Application->SetBeepHook(nullptr);
        window_.reset();
    }

    // Each row gives the text to start from, the keys sent with the caret at its end, then the
    // text, the value read from it and the number of beeps expected.
    void keysAndTyping_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QTestEventList>("events");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("beeps");

        auto keys = [](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> list) {
            QTestEventList events;
            for (auto [key, modifiers] : list)
                events.addKeyClick(key, modifiers);
            return events;
        };
        auto typed = [](const QString& text) {
            QTestEventList events;
            events.addKeyClicks(text);
            return events;
        };
        const Qt::KeyboardModifiers none = Qt::NoModifier;
        // The separator is the locale's own, so the rows with a fraction also hold where it is a
        // comma.
        const QString point = QLocale().decimalPoint();

        QTest::newRow("up") << "90" << keys({{Qt::Key_Up, none}}) << "91" << 91 << 0;
        QTest::newRow("down twice past zero") << "1" << keys({{Qt::Key_Down, none}, {Qt::Key_Down, none}})
                                             << "-1" << -1 << 0;
        QTest::newRow("lone minus steps from 0") << "-" << keys({{Qt::Key_Up, none}}) << "1" << 1 << 0;
        // A text that is no whole number counts as 0, so the step gives 1, not 2 or 2.5.
        QTest::newRow("fraction steps from 0") << "1" + point + "5" << keys({{Qt::Key_Up, none}}) << "1"
                                               << 1 << 0;
        // Steps wrap as 32-bit integers. The lowest value is written as a subtraction because
        // 2147483648 does not fit an int before the minus is applied.
        QTest::newRow("up wraps") << "2147483647" << keys({{Qt::Key_Up, none}}) << "-2147483648"
                                  << -2147483647 - 1 << 0;
        QTest::newRow("down wraps") << "-2147483648" << keys({{Qt::Key_Down, none}}) << "2147483647"
                                    << 2147483647 << 0;
        QTest::newRow("page up") << "90" << keys({{Qt::Key_PageUp, none}}) << "100" << 100 << 0;
        QTest::newRow("page down twice past zero")
            << "5" << keys({{Qt::Key_PageDown, none}, {Qt::Key_PageDown, none}}) << "-15" << -15 << 0;
        // 2147483640 + 10 is 2147483650, less 2^32 is -2147483646.
        QTest::newRow("page up wraps") << "2147483640" << keys({{Qt::Key_PageUp, none}})
                                       << "-2147483646" << -2147483646 << 0;
        // -2147483644 - 10 is -2147483654, plus 2^32 is 2147483642.
        QTest::newRow("page down wraps") << "-2147483644" << keys({{Qt::Key_PageDown, none}})
                                         << "2147483642" << 2147483642 << 0;
        QTest::newRow("out of range reads 0") << "4294967296" << QTestEventList() << "4294967296" << 0
                                              << 0;
        // All 32 bits set is read as a signed number, hence -1.
        QTest::newRow("hex pattern") << "$FFFFFFFF" << QTestEventList() << "$FFFFFFFF" << -1 << 0;
        QTest::newRow("leading spaces") << "  7" << keys({{Qt::Key_Up, none}}) << "8" << 8 << 0;
        QTest::newRow("blank reads 0") << "   " << QTestEventList() << "   " << 0 << 0;
        // Typing is filtered by the character, not by the whole text: each of these is allowed, so
        // "-12+" stays without a beep although it reads as 0.
        QTest::newRow("digits and signs") << "" << typed("-12+") << "-12+" << 0 << 0;
        QTest::newRow("decimal separator") << "" << typed("1" + point + "5") << "1" + point + "5" << 0
                                           << 0;
        QTest::newRow("letters refused") << "" << typed("1a2v") << "12" << 12 << 2;
        // The space, the $ and the x beep once each and only the 7 arrives. Set by SetText
        // instead, as in the rows above, spaces and a $ are kept and read.
        QTest::newRow("space and hex prefix refused") << "" << typed(" $x7") << "7" << 7 << 3;
        QTest::newRow("enter refused") << "5" << keys({{Qt::Key_Return, none}}) << "5" << 5 << 1;
        QTest::newRow("keypad enter refused") << "5" << keys({{Qt::Key_Enter, Qt::KeypadModifier}})
                                              << "5" << 5 << 1;
        // From the caret at the end: "123" after Backspace, then Home and Delete take the 1.
        QTest::newRow("backspace, home, delete")
            << "1234" << keys({{Qt::Key_Backspace, none}, {Qt::Key_Home, none}, {Qt::Key_Delete, none}})
            << "23" << 23 << 0;
        // Ctrl with a letter is a command, not a refused letter: no beep, and the 7 replaces the
        // whole selection.
        QTestEventList selectAllAndType = keys({{Qt::Key_A, Qt::ControlModifier}});
        selectAllAndType.addKeyClicks("7");
        QTest::newRow("ctrl+a then type") << "1234" << selectAllAndType << "7" << 7 << 0;
        QTestEventList cutEnd = keys({{Qt::Key_End, none}, {Qt::Key_Left, Qt::ShiftModifier},
                                      {Qt::Key_X, Qt::ControlModifier}});
        QTest::newRow("shift+left, ctrl+x") << "123" << cutEnd << "12" << 12 << 0;
    }
    void keysAndTyping()
    {
        QFETCH(QString, start);
        QFETCH(QTestEventList, events);
        spin_->SetText(start);
        spin_->setFocus();
        QVERIFY(spin_->Editor()->hasFocus());
        // Drops any selection and puts the caret at the end, so that typed keys add to the start
        // text instead of replacing it.
        spin_->Editor()->end(false);
        events.simulate(spin_->Editor());
        QTEST(spin_->Text(), "text");
        QTEST(int(spin_->Value()), "value");
        QTEST(beeps_, "beeps");
    }

    void pasteIsNotFiltered()
    {
        // A typed $ is refused with a beep, but pasted it goes in, and the text reads as
        // hexadecimal: 1 x 16 + 15 = 31.
        QGuiApplication::clipboard()->setText(QStringLiteral("$1F"));
        spin_->SetText(QStringLiteral("5"));
        spin_->setFocus();
        QTest::keyClick(spin_->Editor(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(spin_->Editor(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(spin_->Text(), QStringLiteral("$1F"));
        QCOMPARE(spin_->Value(), 31);
        QCOMPARE(beeps_, 0);
    }

    void valueWriteIsDecimalAndUnclamped()
    {
        // The lowest 32-bit value goes in and comes out as plain decimal digits, with no limit
        // applied.
        spin_->SetValue(-2147483647 - 1);
        QCOMPARE(spin_->Text(), QStringLiteral("-2147483648"));
        spin_->SetValue(123456789);
        QCOMPARE(spin_->Text(), QStringLiteral("123456789"));
    }

    void tabEntrySelectsAllAndLeavingKeepsText()
    {
        // "1.5" reads as 0, so this shows that leaving the input does not rewrite its text from
        // its value.
        spin_->SetText(QStringLiteral("1.5"));
        other_->setFocus();
        // Shift+Tab goes back from the second input to the spin input, which was created before
        // it.
        QTest::keyClick(other_, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(spin_->Editor()->hasFocus());
        QCOMPARE(spin_->Editor()->selectedText(), QStringLiteral("1.5"));
        QTest::keyClick(spin_->Editor(), Qt::Key_Tab);
        QVERIFY(other_->hasFocus());
        QCOMPARE(spin_->Text(), QStringLiteral("1.5"));
    }

    // The wheel's turns, in eighths of a degree, each an event over the input: a notch (120) is a
    // step; finer turns add up to one, and a turn back starts afresh.
    void wheel_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QList<int>>("turns");
        QTest::addColumn<QStringList>("texts");  // after each event
        QTest::newRow("three notches up") << "90" << QList<int>{120, 120, 120}
                                          << QStringList{"91", "92", "93"};
        QTest::newRow("a notch down") << "0" << QList<int>{-120} << QStringList{"-1"};
        QTest::newRow("two notches in one event") << "5" << QList<int>{240} << QStringList{"7"};
        // 40 + 40 + 40 makes a notch of 120, so the third and the sixth events step.
        QTest::newRow("a fine wheel") << "5" << QList<int>{40, 40, 40, 40, 40, 40}
                                      << QStringList{"5", "5", "6", "6", "6", "7"};
        // After 80 up, the turn of -80 starts a new sum; -40 more makes -120 and one step down.
        // Were the 80 kept, the sum would be only -40 and the text still "5". The last 80 is short
        // of a notch.
        QTest::newRow("a fine turn back starts afresh")
            << "5" << QList<int>{80, -80, -40, 80} << QStringList{"5", "5", "4", "4"};
        QTest::newRow("up wraps") << "2147483647" << QList<int>{120} << QStringList{"-2147483648"};
        QTest::newRow("down wraps") << "-2147483648" << QList<int>{-120}
                                    << QStringList{"2147483647"};
        QTest::newRow("no turn") << "5" << QList<int>{0} << QStringList{"5"};
    }
    void wheel()
    {
        QFETCH(QString, start);
        QFETCH(QList<int>, turns);
        QFETCH(QStringList, texts);
        // The focus is put elsewhere first, so that the check after the turns can show that the
        // wheel did not take it.
        other_->setFocus();
        // Over the text and over the arrows, each a fresh input.
        for (bool onArrows : {false, true}) {
            // A new input for each pass keeps part of a notch left by one pass out of the next. It
            // is destroyed at the end of the pass, before the window that is its parent.
            TSpinEdit spin(window_.get());
            spin.setGeometry(10, 80, 81, 22);
            spin.show();
            spin.SetText(start);
            QWidget* over = onArrows ? spin.Arrows() : spin.Editor();
            for (int i = 0; i < turns.size(); ++i) {
                const QPointF at = QPointF(over->rect().center());
                // The empty point is the pixel delta; the turn is given only as the vertical
                // angle.
                QWheelEvent event(at, over->mapToGlobal(at), QPoint(), QPoint(0, turns[i]),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(over, &event);
                QVERIFY(event.isAccepted());  // not on to the form
                QCOMPARE(spin.Text(), texts[i]);
            }
            // The wheel steps the input without taking the focus.
            QVERIFY(other_->hasFocus());
        }
    }

    // The button always goes down on the arrow named by "up"; "releaseOver" tells whether it also
    // comes up there. Only then does the text change.
    void arrowClick_data()
    {
        QTest::addColumn<bool>("up");
        QTest::addColumn<bool>("releaseOver");
        QTest::addColumn<QString>("text");
        QTest::newRow("up, released over it") << true << true << "6";
        QTest::newRow("down, released over it") << false << true << "4";
        QTest::newRow("up, released off it") << true << false << "5";
        QTest::newRow("down, released on the up arrow") << false << false << "5";
    }
    void arrowClick()
    {
        QFETCH(bool, up);
        QFETCH(bool, releaseOver);
        // The input takes ownership; the plain pointer is kept to read the delay and to fire the
        // timer by hand.
        auto* timer = new FakeRepeatTimer;
        spin_->SetRepeatTimer(std::unique_ptr<platform::RepeatTimer>(timer));
        spin_->SetText(QStringLiteral("5"));
        other_->setFocus();
        QWidget* arrows = spin_->Arrows();
        // Three pixels in from the top edge is on the up arrow, three from the bottom edge on the
        // down arrow.
        const QPoint upPos(arrows->width() / 2, 3);
        const QPoint downPos(arrows->width() / 2, arrows->height() - 3);
        const QPoint pressAt = up ? upPos : downPos;

        QTest::mousePress(arrows, Qt::LeftButton, Qt::NoModifier, pressAt);
        QCOMPARE(spin_->Text(), QStringLiteral("5"));  // the step comes on release
        // The press moves the focus to the editor from the other input and selects its text,
        // before any step.
        QVERIFY(spin_->Editor()->hasFocus());
        QCOMPARE(spin_->Editor()->selectedText(), QStringLiteral("5"));
        QCOMPARE(timer->pending, TSpinEdit::kRepeatDelay);

        // Off the arrow means left of both for an up press, but on the up arrow for a down press,
        // which must then step neither way.
        const QPoint releaseAt = releaseOver ? pressAt : (up ? QPoint(-20, 3) : upPos);
        QTest::mouseMove(arrows, releaseAt);
        QTest::mouseRelease(arrows, Qt::LeftButton, Qt::NoModifier, releaseAt);
        QTEST(spin_->Text(), "text");
        QCOMPARE(timer->pending, 0);
    }

    // Expected run from 5: the two repeats give 6 and 7, two more off the arrow change nothing,
    // one back on it gives 8, and the release gives 9.
    void holdingRepeatsAndPausesOffTheArrow()
    {
        auto* timer = new FakeRepeatTimer;
        spin_->SetRepeatTimer(std::unique_ptr<platform::RepeatTimer>(timer));
        spin_->SetText(QStringLiteral("5"));
        QWidget* arrows = spin_->Arrows();
        const QPoint upPos(arrows->width() / 2, 3);

        QTest::mousePress(arrows, Qt::LeftButton, Qt::NoModifier, upPos);
        // The first repeat waits 400 ms and the later ones 100 ms each; the press itself has not
        // stepped.
        QCOMPARE(timer->pending, 400);
        timer->elapse();
        QCOMPARE(spin_->Text(), QStringLiteral("6"));
        QCOMPARE(timer->pending, 100);
        timer->elapse();
        QCOMPARE(spin_->Text(), QStringLiteral("7"));

        QTest::mouseMove(arrows, QPoint(-30, 3));
        // Off the arrow the timer keeps firing and starting again, it just does not step. That is
        // why the repeat can resume without a new press.
        timer->elapse();
        timer->elapse();
        QCOMPARE(spin_->Text(), QStringLiteral("7"));
        QCOMPARE(timer->pending, 100);

        QTest::mouseMove(arrows, upPos);
        timer->elapse();
        QCOMPARE(spin_->Text(), QStringLiteral("8"));
        QTest::mouseRelease(arrows, Qt::LeftButton, Qt::NoModifier, upPos);
        // Releasing over the arrow adds its own step even after repeats.
        QCOMPARE(spin_->Text(), QStringLiteral("9"));
        QCOMPARE(timer->pending, 0);
    }

    void realTimerRepeats()
    {
        spin_->SetText(QStringLiteral("0"));
        QWidget* arrows = spin_->Arrows();
        const QPoint downPos(arrows->width() / 2, arrows->height() - 3);
        QTest::mousePress(arrows, Qt::LeftButton, Qt::NoModifier, downPos);
        // The press does not step, so -2 takes two repeats of the real timer. The wait turns the
        // event loop, and as it polls, the value may already be past -2.
        QTRY_VERIFY(spin_->Value() <= -2);
        QTest::mouseRelease(arrows, Qt::LeftButton, Qt::NoModifier, downPos);
    }

    void hintShowsAsTooltip()
    {
        spin_->SetHint(QStringLiteral("Radius"));
        QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
        const QPoint inEdit(5, 5);
        // Sending the help event straight to the editor skips the wake-up delay, which is checked
        // above as the style's 500 ms. The hint was set on the whole input and must show for the
        // editor inside it.
        QHelpEvent help(QEvent::ToolTip, inEdit, spin_->Editor()->mapToGlobal(inEdit));
        QApplication::sendEvent(spin_->Editor(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Radius"));
        // The tooltip belongs to the application, not to the test's window, so it is hidden here.
        QToolTip::hideText();
    }

private:
    // Owns the two inputs below; their pointers are stale between cleanup() and the next init().
    std::unique_ptr<QWidget> window_;
    TSpinEdit* spin_ = nullptr;
    QLineEdit* other_ = nullptr;
    int beeps_ = 0;
};

// This main creates the platform's application before the test object, which init() relies on for
// its widgets and the beep hook.
FIGURES_QTEST_MAIN(SpinEditTest)
#include "spinedit_test.moc"
