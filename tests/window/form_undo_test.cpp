// Undo and redo in the window: each change of the canvas is a step that Ctrl+Z takes back with
// the texts it had, and Ctrl+Shift+Z or Ctrl+Y brings again.

#include "form_session.h"
#include "qt_test_main.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QTest>
#include <QLineEdit>

#include <functional>

using Change = std::function<void()>;
Q_DECLARE_METATYPE(Change)

class FormUndoTest : public QObject, private FormSession {
    Q_OBJECT

private slots:
    void init() { startSession(); }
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
        QTest::newRow("a larger window") << Change([this] { form_->resize(1100, 800); }) << false;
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

private:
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
