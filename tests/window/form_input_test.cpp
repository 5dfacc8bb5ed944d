// The form's input during a drawing, held and handled in order once it ends, and the keys an
// input keeps for itself beside the window's.

#include "form_session.h"
#include "qt_test_main.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QTest>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>

#include <chrono>

class FormInputTest : public QObject, private FormSession {
    Q_OBJECT

private slots:
    void init() { startSession(); }
    void cleanup() { endSession(); }

    // Input while a sweep runs waits and is handled in order once it has ended, as the input
    // queued behind a busy handler would be: keys go where the focus is by then.
    void inputDuringADrawingIsHandledInOrderAfterIt()
    {
        show();
        setTexts(kLongSweep);
        QTest::mouseClick(form_->Button1, Qt::LeftButton);
        QVERIFY(form_->CurrentDrawing().running());
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        QCOMPARE(QApplication::focusWidget(), form_->Button1);
        QString clicked;
        for (TButton* button :
             {form_->Button1, form_->Button2, form_->Button3, form_->Button4, form_->Button5})
            button->OnClick = [&clicked, button](TObject*) {
                clicked += button->objectName() + ' ';
            };

        QTest::mouseClick(form_->Button2, Qt::LeftButton);  // "&Clear", which takes the focus
        QTest::keyClick(form_->Button1, Qt::Key_Tab);       // on to Density
        QTest::keyClicks(form_->Button1, "7");
        QWidget* arrows = form_->SpinEdit3->Arrows();
        QTest::mouseClick(arrows, Qt::LeftButton, Qt::NoModifier, QPoint(arrows->width() / 2, 3));
        QTest::keyClick(form_->Button1, Qt::Key_C, Qt::AltModifier);
        // Text dragged from elsewhere onto an input is refused: a drag cannot wait.
        QMimeData dragged;
        dragged.setText(QStringLiteral("9"));
        QWidget* editor = form_->SpinEdit1->Editor();
        QDragEnterEvent enter(editor->rect().center(), Qt::CopyAction, &dragged, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(editor, &enter);
        QVERIFY(!enter.isAccepted());
        QTest::qWait(50);
        QCOMPARE(clicked, QString());
        QCOMPARE(texts(), kLongSweep);
        QCOMPARE(QApplication::focusWidget(), form_->Button1);

        const QImage drawnSoFar = form_->Canvas->ClientImage();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!form_->CurrentDrawing().running());
        QVERIFY(!form_->CurrentDrawing().holdingInput());
        QCOMPARE(form_->Canvas->ClientImage(), drawnSoFar);  // the pixels stay
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(clicked, QStringLiteral("Button2 Button2 "));
        QCOMPARE(texts(), (QStringList{"4000", "4", "5", "4", "7", "1"}));
        // The click on its arrows gave Angle Phase (Y) the focus, as a click does.
        QCOMPARE(QApplication::focusWidget(), form_->SpinEdit3->Editor());
        // Nothing is held any more.
        QTest::mouseClick(form_->Button3, Qt::LeftButton);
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
        QTest::mouseClick(form_->Button3, Qt::LeftButton);  // "&View Reflection"
        QTest::keyClick(form_->Button1, Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClicks(form_->Button1, "12");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(form_->CurrentDrawing().running());  // the reflection sweep
        QVERIFY(form_->CurrentDrawing().holdingInput());
        QCOMPARE(texts(), kLongSweep);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!form_->CurrentDrawing().running());
        QVERIFY(!form_->CurrentDrawing().holdingInput());
        // The Tab went back from "&View Reflection" to Gravity.
        QCOMPARE(texts(), (QStringList{"4000", "4", "4", "4", "32", "12"}));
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

    // The input's own text undo gives way to the window's, but its text editing stays its own.
    void anInputsOwnKeysStayItsOwn()
    {
        show();
        settle();
        QLineEdit* radius = form_->SpinEdit1->Editor();
        radius->setFocus();
        radius->selectAll();
        QTest::keyClick(radius, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("90"));
        radius->deselect();
        QTest::keyClick(radius, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->image(), form_->Canvas->ClientImage());
    }
};

FIGURES_QTEST_MAIN(FormInputTest)
#include "form_input_test.moc"
