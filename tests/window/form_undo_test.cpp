// Undo and redo in the window: each change of the canvas is a step that Ctrl+Z takes back with
// the texts it had, and Ctrl+Shift+Z or Ctrl+Y brings again. A step is a change the user sees:
// the window's start is one, keys typed quickly into one input are one, and a change of the
// window's size alone is none. Clear wakes the live view, and an input that counts as 0 says so.

#include "form_session.h"
#include "qt_test_main.h"
#include "window/Unit1.h"

#include "figure/plot.h"
#include "figure/surface.h"
#include "platform/colors.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolTip>

#include <chrono>
#include <functional>

using Change = std::function<void()>;
Q_DECLARE_METATYPE(Change)

class FormUndoTest : public QObject, private FormSession {
    Q_OBJECT

private slots:
    void init()
    {
        startSession();
        form_->Clock = [this] { return now_; };
    }
    void cleanup() { endSession(); }

    // Each change of the canvas is a step: Ctrl+Z (an input focused) brings back the canvas and
    // the texts of the step before, and the live view rests; Ctrl+Shift+Z goes forward again.
    void undoAndRedoEachChange_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("during");  // the change is a drawing still running
        QTest::newRow("a live figure for new texts") << Change([this] {
            setTexts({"120", "2", "1", "1", "16", "1"});
        }) << false;
        QTest::newRow("a sweep") << Change([this] {
            setTexts({"40", "2", "2", "1", "16", "1"});
            form_->Button1Click(form_->Button1);
        }) << false;
        QTest::newRow("a sweep stopped by Esc") << Change([this] {
            startLongReflection();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }) << false;
        QTest::newRow("a sweep ended by its error") << Change([this] {
            // It fails where Density x k5 wraps to 0; the live figure of these texts follows it.
            setTexts({"2147483647", "1", "1", "1", "1073741824", "22"});
            form_->Button1Click(form_->Button1);
            QTRY_VERIFY_WITH_TIMEOUT(!form_->CurrentDrawing().running(), kDrawingTimeout);
            QCOMPARE(reports_, std::vector<std::string>{"Floating point division by zero."});
        }) << false;
        QTest::newRow("Clear") << Change([this] {
            QTest::mouseClick(form_->Button2, Qt::LeftButton);
        }) << false;
        QTest::newRow("a blanking") << Change([this] { input(4)->SetText(QString()); }) << false;
        QTest::newRow("undo during a drawing") << Change([this] { startLongReflection(); }) << true;
    }
    void undoAndRedoEachChange()
    {
        QFETCH(Change, change);
        QFETCH(bool, during);
        show();
        form_->resize(1000, 760);
        setTexts({"90", "1", "1", "1", "16", "0"});
        settle();
        setTexts({"91", "2", "1", "1", "16", "1"});  // a step of its own
        settle();
        const QImage before = form_->Canvas->ClientImage();
        const QStringList textsBefore = texts();

        change();
        if (QTest::currentTestFailed())
            return;
        if (!during)
            settle();
        QCOMPARE(form_->CurrentDrawing().running(), during);
        const QImage after = form_->Canvas->ClientImage();
        const QStringList textsAfter = texts();
        QVERIFY(during || after != before);

        form_->SpinEdit1->Editor()->setFocus();
        QTest::keyClick(form_->SpinEdit1->Editor(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!form_->CurrentDrawing().running());
        expectCanvas(before);
        QCOMPARE(texts(), textsBefore);
        expectIdle();

        QTest::keyClick(form_->SpinEdit1->Editor(), Qt::Key_Z,
                        Qt::ControlModifier | Qt::ShiftModifier);
        if (during) {
            // What the stopped sweep had drawn.
            QVERIFY(form_->Canvas->ClientImage() != before);
            QCOMPARE(texts(), QStringList(kLongSweep));
        } else {
            expectCanvas(after);
            QCOMPARE(texts(), textsAfter);
        }
        expectIdle();
        // Ctrl+Y redoes too: there is nothing more to redo; back once more, and forward.
        QVERIFY(!form_->History().canRedo());
        QTest::keyClick(form_->SpinEdit1->Editor(), Qt::Key_Z, Qt::ControlModifier);
        expectCanvas(before);
        QTest::keyClick(form_->SpinEdit1->Editor(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(texts(), during ? QStringList(kLongSweep) : textsAfter);
        // A new change after an undo drops what was undone.
        QTest::keyClick(form_->SpinEdit1->Editor(), Qt::Key_Z, Qt::ControlModifier);
        setTexts({"70", "1", "1", "1", "16", "0"});
        settle();
        QVERIFY(!form_->History().canRedo());
        QTest::keyClick(form_->SpinEdit1->Editor(), Qt::Key_Z, Qt::ControlModifier);
        expectCanvas(before);
    }

    // The first figure, drawn before the window fits the screen and its frame, is part of the
    // start: Ctrl+Z twice after a value typed gives the start window, and one Ctrl+Shift+Z the
    // value again.
    void theStartIsOneStep_data()
    {
        QTest::addColumn<bool>("drawnBeforeShown");  // at the window's designed size
        QTest::newRow("drawn once shown") << false;
        QTest::newRow("drawn before it was shown") << true;
    }
    void theStartIsOneStep()
    {
        QFETCH(bool, drawnBeforeShown);
        if (drawnBeforeShown)
            settle();
        show();
        settle();
        // The window manager's frame comes: the window fits itself again, smaller.
        form_->resize(form_->width() - 8, form_->height() - 30);
        settle();
        const QImage start = form_->Canvas->ClientImage();
        const QStringList startTexts = texts();

        selectAllOf(0);
        typeInto(0, {Qt::Key_5});
        QVERIFY(form_->Canvas->ClientImage() != start);
        const QImage five = form_->Canvas->ClientImage();
        undo();
        undo();
        expectCanvas(start);
        QCOMPARE(texts(), startTexts);
        redo();
        expectCanvas(five);
        QCOMPARE(texts()[0], QStringLiteral("5"));
    }

    // A change of the window's size alone is no step, though the live view shows more of its
    // figure: Ctrl+Z goes on to the step before, and Ctrl+Shift+Z comes back to what it shows.
    void theWindowsSizeIsNoStep_data()
    {
        QTest::addColumn<Change>("change");
        QTest::newRow("a larger window, which shows more of the figure")
            << Change([this] { form_->resize(1200, 900); });
        QTest::newRow("a smaller window") << Change([this] { form_->resize(500, 200); });
        QTest::newRow("maximised and restored") << Change([this] {
            const QSize normal = form_->size();
            form_->showMaximized();
            QTRY_VERIFY(form_->size().height() > 600);
            settle();
            form_->showNormal();
            QTRY_COMPARE(form_->size(), normal);
        });
    }
    void theWindowsSizeIsNoStep()
    {
        QFETCH(Change, change);
        show();
        // Too small for the figures, which lie about 640,250.
        form_->resize(700, 300);
        setTexts({"20", "1", "1", "1", "16", "0"});
        settle();
        const QImage first = form_->Canvas->ClientImage();
        setTexts({"30", "1", "1", "1", "16", "0"});
        settle();

        change();
        if (QTest::currentTestFailed())
            return;
        settle();
        const QImage after = form_->Canvas->ClientImage();
        undo();
        expectCanvas(first);
        QCOMPARE(texts()[0], QStringLiteral("20"));
        redo();
        expectCanvas(after);
        QCOMPARE(texts()[0], QStringLiteral("30"));
        QVERIFY(!form_->History().canRedo());
    }

    // After an undo the window's size changes nothing the user sees: the step undone is still
    // there to redo.
    void aResizeAfterAnUndoKeepsTheRedo()
    {
        show();
        form_->resize(700, 300);
        setTexts({"20", "1", "1", "1", "16", "0"});
        settle();
        setTexts({"30", "1", "1", "1", "16", "0"});
        settle();
        const QImage second = form_->Canvas->ClientImage();
        undo();
        form_->resize(1000, 700);
        settle();
        redo();
        QCOMPARE(texts()[0], QStringLiteral("30"));
        expectCanvas(second);
    }

    // 400 typed over Radius 5, each key a gap after the last: quickly, the keys are one step that
    // one Ctrl+Z takes back; slowly, each key is a step. The recipe keeps every figure drawn.
    void keysTypedQuicklyAreOneStep_data()
    {
        QTest::addColumn<int>("gap");             // ms
        QTest::addColumn<QStringList>("undone");  // Radius after each Ctrl+Z
        QTest::newRow("quickly") << 300 << QStringList{"5"};
        QTest::newRow("a second apart") << 1000 << QStringList{"5"};
        QTest::newRow("slowly") << 1001 << QStringList{"40", "4", "5"};
    }
    void keysTypedQuicklyAreOneStep()
    {
        QFETCH(int, gap);
        QFETCH(QStringList, undone);
        show();
        form_->resize(1000, 760);
        setTexts({"5", "1", "1", "1", "16", "0"});
        settle();
        const QImage five = form_->Canvas->ClientImage();
        selectAllOf(0);
        typeInto(0, {Qt::Key_4, Qt::Key_0, Qt::Key_0}, std::chrono::milliseconds(gap));
        const QImage fourHundred = form_->Canvas->ClientImage();
        const CanvasHistory::State* state = form_->History().current();
        QVERIFY(state && state->recipe.recipe);
        const QByteArray recipe = QByteArray::fromStdString(state->recipe.recipe->text());
        for (const char* radius : {"live 4 1 ", "live 40 1 ", "live 400 1 "})
            QVERIFY2(recipe.contains(radius), recipe.constData());

        for (const QString& radius : undone) {
            undo();
            QCOMPARE(texts()[0], radius);
        }
        expectCanvas(five);
        redo();
        if (undone.size() == 1) {
            expectCanvas(fourHundred);
            QCOMPARE(texts()[0], QStringLiteral("400"));
        } else {
            QCOMPARE(texts()[0], QStringLiteral("4"));
        }
    }

    // Keys typed quickly, but with something else between them, are steps apart: Ctrl+Z takes
    // back the last key alone.
    void keysWithSomethingBetweenAreSteps_data()
    {
        QTest::addColumn<Change>("between");
        QTest::newRow("a key in another input") << Change([this] {
            form_->SpinEdit2->Editor()->setFocus();
            QTest::keyClick(form_->SpinEdit2->Editor(), Qt::Key_End);
        });
        QTest::newRow("a step of the value")
            << Change([this] { QTest::keyClick(form_->SpinEdit1->Editor(), Qt::Key_Down); });
        QTest::newRow("an undo and a redo") << Change([this] {
            undo();
            redo();
        });
    }
    void keysWithSomethingBetweenAreSteps()
    {
        QFETCH(Change, between);
        show();
        form_->resize(1000, 760);
        setTexts({"5", "1", "1", "1", "16", "0"});
        settle();
        selectAllOf(0);
        typeInto(0, {Qt::Key_4});
        between();
        settle();
        const QStringList before = texts();
        const QImage canvasBefore = form_->Canvas->ClientImage();
        now_ += std::chrono::milliseconds(100);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_2);
        settle();
        QVERIFY(texts() != before);
        undo();
        QCOMPARE(texts(), before);
        expectCanvas(canvasBefore);
    }

    // Clear after an undo or a redo blanks the canvas, and the live figure of the texts follows,
    // as on a blank canvas; Ctrl+Z takes both back, and Ctrl+Shift+Z brings both again.
    void clearWakesTheLiveView_data()
    {
        QTest::addColumn<bool>("redone");
        QTest::newRow("after an undo") << false;
        QTest::newRow("after a redo") << true;
    }
    void clearWakesTheLiveView()
    {
        QFETCH(bool, redone);
        show();
        form_->resize(1000, 760);
        setTexts({"30", "2", "1", "1", "16", "1"});
        settle();
        setTexts({"45", "2", "1", "1", "16", "1"});
        settle();
        setTexts({"60", "2", "1", "1", "16", "1"});
        settle();
        undo();
        if (redone)
            redo();
        const int radius = redone ? 60 : 45;
        const QImage before = form_->Canvas->ClientImage();

        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        settle();
        figures::MemorySurface expected = blankLike(*form_->Canvas);
        figures::PlotFigure(1, expected, figures::kRed, 640, 250, radius, 2, 1, 1, 16);
        QCOMPARE(differences(*form_->Canvas, expected), 0);
        const QImage cleared = form_->Canvas->ClientImage();
        undo();
        expectCanvas(before);
        redo();
        expectCanvas(cleared);
    }

    // A text that is not a whole number from -2147483648 to 2147483647 counts as 0, and the input
    // says so in its colour, its tooltip and its description, until the text is one again.
    void anInputThatCountsAsZeroSaysSo_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("countsAsZero");
        QTest::newRow("letters") << "abc" << true;
        QTest::newRow("a decimal fraction") << "1.5" << true;
        QTest::newRow("a sign alone") << "-" << true;
        QTest::newRow("a space after the digits") << "5 " << true;
        QTest::newRow("above the range") << "2147483648" << true;
        QTest::newRow("below the range") << "-2147483649" << true;
        QTest::newRow("far beyond the range") << "3000000000" << true;
        QTest::newRow("the largest") << "2147483647" << false;
        QTest::newRow("the smallest") << "-2147483648" << false;
        QTest::newRow("spaces before the digits") << "  7" << false;
        QTest::newRow("hexadecimal") << "$1F" << false;
        QTest::newRow("empty, which blanks the canvas") << "" << false;
    }
    void anInputThatCountsAsZeroSaysSo()
    {
        QFETCH(QString, text);
        QFETCH(bool, countsAsZero);
        const QString warning =
            QStringLiteral("Counts as 0: not a whole number from -2147483648 to 2147483647");
        show();
        // Radius on the default background; Density in white on maroon.
        for (TSpinEdit* input : {form_->SpinEdit1, form_->SpinEdit5}) {
            const QColor normal = textColour(*input);
            const QString hint = input->Hint();
            input->SetText(QStringLiteral("12"));
            input->SetText(text);
            QCOMPARE(input->Value() == 0, countsAsZero || text.isEmpty());
            if (countsAsZero) {
                const QColor red = textColour(*input);
                QVERIFY2(red.red() == 255 && red.green() < 192 && red.green() == red.blue()
                             && red != normal,
                         qPrintable(red.name()));
            } else {
                QCOMPARE(textColour(*input), normal);
            }
            const QString told = countsAsZero ? warning : hint;
            QCOMPARE(toolTipOf(*input), told);
            QCOMPARE(QAccessible::queryAccessibleInterface(input)->text(QAccessible::Description),
                     told);
            QCOMPARE(QAccessible::queryAccessibleInterface(input->Editor())
                         ->text(QAccessible::Description),
                     countsAsZero ? warning : QString());
            // A whole number again: the marking goes.
            input->SetText(QStringLiteral("3"));
            QCOMPARE(textColour(*input), normal);
            QCOMPARE(toolTipOf(*input), hint);
            QCOMPARE(QAccessible::queryAccessibleInterface(input)->text(QAccessible::Description),
                     hint);
        }
    }

private:
    void selectAllOf(int i)
    {
        input(i)->Editor()->setFocus();
        input(i)->Editor()->selectAll();
    }
    // The keys typed into input i, each gap after the one before on the window's clock, the live
    // view settling after each.
    void typeInto(int i, std::initializer_list<Qt::Key> keys,
                  std::chrono::milliseconds gap = std::chrono::milliseconds(100))
    {
        QLineEdit* editor = input(i)->Editor();
        editor->setFocus();
        for (Qt::Key key : keys) {
            now_ += gap;
            QTest::keyClick(editor, key);
            settle();
        }
    }
    void undo() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier); }
    void redo()
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z,
                        Qt::ControlModifier | Qt::ShiftModifier);
    }
    static QColor textColour(const TSpinEdit& input)
    {
        return input.Editor()->palette().color(QPalette::Text);
    }
    static QString toolTipOf(TSpinEdit& input)
    {
        const QPoint inside(5, 5);
        QHelpEvent help(QEvent::ToolTip, inside, input.Editor()->mapToGlobal(inside));
        QApplication::sendEvent(input.Editor(), &help);
        if (!QTest::qWaitFor([] { return QToolTip::isVisible(); }))
            return QString();
        const QString shown = QToolTip::text();
        QToolTip::hideText();
        return shown;
    }

    // The window's clock, which the tests move on.
    std::chrono::steady_clock::time_point now_{};

    // A long sweep, some of which is drawn.
    void startLongReflection()
    {
        setTexts(kLongSweep);
        const std::uint64_t version = form_->Canvas->Version();
        QTest::mouseClick(form_->Button3, Qt::LeftButton);
        QVERIFY(form_->CurrentDrawing().running());
        // Until the sweep has drawn something, however slow or loaded the machine: its first
        // slices may plan and compute before they write.
        QTRY_VERIFY_WITH_TIMEOUT(form_->Canvas->Version() != version, 60000);
    }
};

FIGURES_QTEST_MAIN(FormUndoTest)
#include "form_undo_test.moc"
