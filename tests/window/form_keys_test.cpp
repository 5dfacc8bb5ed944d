// The window's wheel and Page keys on the inputs, a picture file dropped on it, F1's window of the
// keys, and the command line it is started with.

#include "form_session.h"
#include "qt_test_main.h"
#include "reference.h"
#include "window/Unit1.h"
#include "window/command_line.h"
#include "window/keys.h"

#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QMimeData>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

// Drives the form with the events a user's hand would cause, sent straight to its widgets, and
// compares what follows with a reference drawing, a picture, the texts or the reports. The session
// supplies form_ and reports_; the tests that compare the canvas call show() and settle() before
// they take the state that must stay or come back. Live figures appear when a test calls
// Timer1Timer, while the opening of a dropped file goes on after the event returns and has to be
// waited for. The command line's rows need no window and go through parseCommandLine alone.
class FormKeysTest : public QObject, private FormSession {
    Q_OBJECT

private slots:
    void init() { startSession(); }
    void cleanup() { endSession(); }

    // Each notch of the wheel over Radius is a step of 1 whose live figure the next tick draws
    // over the ones before; Page Up and Page Down step by 10 the same way. The run is one step to
    // undo, as typing is.
    void theWheelAndPageKeysDrawEachValuesFigure()
    {
        show();
        settle();
        // expected is not cleared between values, because the live view leaves the earlier figures
        // in place: after three notches it holds those of 90, 91, 92 and 93 together.
        figures::MemorySurface expected = blankLike(*form_->Canvas);
        const auto plot = [&](int radius) {
            figures::reference::plotLiterally(
                {0, figures::reference::kRefRed, double(radius), 1, 1, 1, 16}, expected);
        };
        plot(90);
        QCOMPARE(differences(*form_->Canvas, expected), 0);
        // Taken with the figure of 90 already drawn, so the undo at the end has to bring that
        // figure back and not a blank canvas.
        const QImage start = form_->Canvas->ClientImage();
        QLineEdit* radius = form_->SpinEdit1->Editor();
        for (int notch = 1; notch <= 3; ++notch) {
            const QPointF at = QPointF(radius->rect().center());
            // An angle delta of 120 is one notch in Qt's units, eighths of a degree; the pixel
            // delta stays empty, as with a plain mouse wheel.
            QWheelEvent wheel(at, radius->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(radius, &wheel);
            QCOMPARE(form_->SpinEdit1->Text(), QString::number(90 + notch));
            form_->Timer1Timer(form_->Timer1);
            plot(90 + notch);
            QCOMPARE(differences(*form_->Canvas, expected), 0);
        }
        radius->setFocus();
        QTest::keyClick(radius, Qt::Key_PageUp);
        form_->Timer1Timer(form_->Timer1);
        plot(103);
        QCOMPARE(differences(*form_->Canvas, expected), 0);
        QTest::keyClick(radius, Qt::Key_PageDown);
        QTest::keyClick(radius, Qt::Key_PageDown);
        form_->Timer1Timer(form_->Timer1);
        // Two pages down from 103 with a single tick after them: 93 is passed without being drawn,
        // and its figure is in expected from the third notch anyway.
        plot(83);
        QCOMPARE(form_->SpinEdit1->Text(), QStringLiteral("83"));
        QCOMPARE(differences(*form_->Canvas, expected), 0);
        settle();
        // One Ctrl+Z takes back three notches and three page keys together, from 83 to 90; a step
        // for each of them would leave 93 here.
        QTest::keyClick(radius, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(form_->Canvas->ClientImage(), start);
        QCOMPARE(form_->SpinEdit1->Text(), QStringLiteral("90"));
    }

    // One local picture file dropped on the canvas, or on an input, opens as Ctrl+O opens it: a
    // step that Ctrl+Z takes back. Two files, a remote one and text are refused by the canvas;
    // text still goes into an input.
    void aDroppedPictureFileOpens_data()
    {
        QTest::addColumn<bool>("onInput");
        QTest::newRow("on the canvas") << false;
        QTest::newRow("on an input") << true;
    }
    void aDroppedPictureFileOpens()
    {
        QFETCH(bool, onInput);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("dropped.png"));
        QImage picture(200, 100, QImage::Format_RGB32);
        picture.fill(0xFF00FF00);
        // One pixel of another colour near a corner gives away a picture that opens mirrored,
        // which plain green would hide.
        picture.setPixel(3, 4, 0xFF123456);
        QVERIFY(picture.save(path));
        show();
        settle();
        const QImage before = form_->Canvas->ClientImage();
        QWidget* target =
            onInput ? static_cast<QWidget*>(form_->SpinEdit2->Editor()) : form_->ControlLayer();
        const QPoint at = onInput ? target->rect().center() : QPoint(600, 400);
        QMimeData file;
        file.setUrls({QUrl::fromLocalFile(path)});
        // Qt passes a drop on only to a widget that accepted the drag, so an enter event has to go
        // before it.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &file, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!onInput) {
            // The layer does not take drops: Qt hands the drag to the form below it, as the
            // pointer would.
            QDragEnterEvent onForm(target->mapTo(form_.get(), at), Qt::CopyAction, &file,
                                   Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(form_.get(), &onForm);
            QVERIFY(onForm.isAccepted());
            target = form_.get();
        } else {
            QVERIFY(enter.isAccepted());
        }
        // On the canvas row target is the form by now, and mapping from a widget to itself changes
        // nothing, so the drop lands at (600, 400) of the form.
        QDropEvent drop(onInput ? QPointF(at) : QPointF(target->mapFrom(form_.get(), at)),
                        Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        QVERIFY(drop.isAccepted());
        // Copy tells the source of the drag to keep its file; Move would let it delete the file.
        QCOMPARE(drop.dropAction(), Qt::CopyAction);
        // The picture is read after the drop has been handled, so the canvas can be compared only
        // once Opening() is false. QTRY_VERIFY keeps the event loop running meanwhile.
        QTRY_VERIFY(!form_->Opening());
        QCOMPARE(reports_, std::vector<std::string>());
        expectCanvas(picture);
        QCOMPARE(form_->SpinEdit2->Text(), QStringLiteral("1"));  // no path typed in
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(form_->Canvas->ClientImage(), before);

        QMimeData two;
        // The same file twice: it has just opened on its own, so only the number of files can be
        // the reason to refuse it.
        two.setUrls({QUrl::fromLocalFile(path), QUrl::fromLocalFile(path)});
        QMimeData remote;
        remote.setUrls({QUrl(QStringLiteral("https://example.org/dropped.png"))});
        QMimeData text;
        text.setText(QStringLiteral("7"));
        for (QMimeData* refused : {&two, &remote, &text}) {
            QDragEnterEvent drag(QPoint(600, 400), Qt::CopyAction, refused, Qt::LeftButton,
                                 Qt::NoModifier);
            QApplication::sendEvent(form_.get(), &drag);
            QVERIFY(!drag.isAccepted());
        }
        QWidget* editor = form_->SpinEdit2->Editor();
        QDragEnterEvent onEditor(editor->rect().center(), Qt::CopyAction, &text, Qt::LeftButton,
                                 Qt::NoModifier);
        QApplication::sendEvent(editor, &onEditor);
        QVERIFY(onEditor.isAccepted());
    }

    // A dropped file that is no picture is reported as Ctrl+O reports it.
    void aDroppedFileThatIsNoPictureIsReported()
    {
        QTemporaryDir folder;
        // The name promises a PNG and the content does not, so the drag is accepted and the
        // failure shows only when the file is read.
        const QString path = folder.filePath(QStringLiteral("notes.png"));
        QFile notes(path);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("no picture\n");
        // Closing writes out what QFile still buffers; without it the form could read an empty
        // file.
        notes.close();
        show();
        settle();
        const QImage before = form_->Canvas->ClientImage();
        QMimeData file;
        file.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(600, 400), Qt::CopyAction, &file, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(form_.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(600, 400), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form_.get(), &drop);
        // The drop only starts the opening. This check keeps the wait below from passing at once
        // on a drop that did nothing.
        QVERIFY(form_->Opening());
        QTRY_VERIFY(!form_->Opening());
        // QCOMPARE leaves the test when it fails, so reports_[0] below is read only if there is
        // exactly one report.
        QCOMPARE(reports_.size(), std::size_t(1));
        QVERIFY2(QString::fromStdString(reports_[0])
                     .startsWith(QStringLiteral("Cannot open ") + QDir::toNativeSeparators(path)),
                 reports_[0].c_str());
        QCOMPARE(form_->Canvas->ClientImage(), before);
    }

    // F1 shows the keys' table, row for row, in a window of its own; F1 again shows the same one.
    void f1ShowsTheKeys()
    {
        show();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        QDialog* keys = form_->KeysWindow();
        QVERIFY(keys);
        QTRY_VERIFY(keys->isVisible());
        auto* table = keys->findChild<QTableWidget*>();
        QVERIFY(table);
        QCOMPARE(table->rowCount(), int(kKeys.size()));
        QStringList seen;
        for (int row = 0; row < table->rowCount(); ++row)
            seen << table->item(row, 0)->text();
        QVERIFY(seen.contains(QStringLiteral("Ctrl+O, or a picture file dropped on the window")));
        QVERIFY(seen.contains(QStringLiteral("F1")));
        QVERIFY(seen.contains(QStringLiteral("Ctrl+Q")));
        keys->close();
        QApplication::setActiveWindow(form_.get());
        QTest::keyClick(form_.get(), Qt::Key_F1);
        // The same pointer has to come back, so closing must hide the dialog and not delete it.
        QCOMPARE(form_->KeysWindow(), keys);
        QTRY_VERIFY(keys->isVisible());
    }

    // Ctrl+Q closes the window as its close button does, also from the keys' window.
    void ctrlQCloses_data()
    {
        QTest::addColumn<bool>("fromKeys");
        QTest::newRow("in the form") << false;
        QTest::newRow("in the keys' window") << true;
    }
    void ctrlQCloses()
    {
        QFETCH(bool, fromKeys);
        show();
        QWidget* target = QApplication::focusWidget();
        if (fromKeys) {
            QTest::keyClick(target, Qt::Key_F1);
            QTRY_VERIFY(form_->KeysWindow() && form_->KeysWindow()->isVisible());
            QApplication::setActiveWindow(form_->KeysWindow());
            target = form_->KeysWindow();
        }
        QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
        // The form is watched in both rows: Ctrl+Q in the keys' window must close the form and not
        // just that window.
        QTRY_VERIFY(!form_->isVisible());
    }

    // Each row gives the arguments without the program's name, then the four fields expected back.
    // An outcome other than run leaves the picture empty even when one was named.
    void commandLine_data()
    {
        using Action = CommandLine::Action;
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("error");
        const int run = int(Action::run);
        const int usage = int(Action::usageError);
        QTest::newRow("nothing") << QStringList{} << run << ""
                                 << ""
                                 << "";
        QTest::newRow("a file") << QStringList{"a.png"} << run << "a.png"
                                << ""
                                << "";
        QTest::newRow("two files") << QStringList{"a.png", "b.png"} << usage << ""
                                   << ""
                                   << "at most one picture to open";
        // After -- a leading dash no longer makes an option, so -a.png is a picture's name.
        QTest::newRow("a file after --") << QStringList{"--", "-a.png"} << run << "-a.png"
                                         << ""
                                         << "";
        QTest::newRow("unknown long") << QStringList{"--bogus"} << usage << ""
                                      << ""
                                      << "unknown option --bogus";
        QTest::newRow("unknown with a value") << QStringList{"a.png", "--bogus=3"} << usage << ""
                                              << ""
                                              << "unknown option --bogus";
        QTest::newRow("unknown single dash") << QStringList{"-x"} << usage << ""
                                             << ""
                                             << "unknown option -x";
        // offscreen belongs to -platform and is not counted as a picture; otherwise this row would
        // have two of them and end as a usage error.
        QTest::newRow("Qt's -platform")
            << QStringList{"-platform", "offscreen", "a.png"} << run << "a.png"
            << "offscreen"
            << "";
        QTest::newRow("Qt's --platform=") << QStringList{"--platform=vnc"} << run << ""
                                          << "vnc"
                                          << "";
        // -style takes Fusion with it and -reverse takes nothing, which leaves a.png as the only
        // picture. Neither option shows in the result.
        QTest::newRow("Qt's -style and -reverse")
            << QStringList{"-style", "Fusion", "-reverse", "a.png"} << run << "a.png"
            << ""
            << "";
        QTest::newRow("-platform without its value") << QStringList{"-platform"} << usage << ""
                                                     << ""
                                                     << "missing value after '-platform'";
        QTest::newRow("--help") << QStringList{"--help"} << int(Action::help) << ""
                                << ""
                                << "";
        // Two files alone are a usage error, but a request for help wins over them and leaves no
        // error text.
        QTest::newRow("-h among files")
            << QStringList{"a.png", "b.png", "-h"} << int(Action::help) << ""
            << ""
            << "";
        QTest::newRow("--version") << QStringList{"--version"} << int(Action::version) << ""
                                   << ""
                                   << "";
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        // The program's name goes in front, where a real argument list has it; it must not count
        // as a picture.
        const CommandLine line = parseCommandLine(QStringList{"figures"} + arguments);
        QTEST(int(line.action), "action");
        QTEST(line.picture, "picture");
        QTEST(line.platform, "platform");
        QTEST(line.error, "error");
    }
};

FIGURES_QTEST_MAIN(FormKeysTest)
#include "form_keys_test.moc"
