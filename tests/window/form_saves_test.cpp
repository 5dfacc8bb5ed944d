// Ctrl+S: what is drawn saved as PNG, PPM or BMP, idle or during a drawing; failures reported
// with nothing lost; FIFOs whose readers stall or leave, and a close that does not wait for them.

#include "window/picture_saves.h"
#include "window/save_dialog.h"
#include "form_session.h"
#include "qt_test_main.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QTest>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

class FormSavesTest : public QObject, private FormSession {
    Q_OBJECT

private slots:
    void init() { startSession(); }
    void cleanup() { endSession(); }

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
        QTRY_VERIFY(!form_->Saves().running());

        QCOMPARE(QFileInfo(suggested).fileName(), QStringLiteral("figure.png"));
        QCOMPARE(reports_, std::vector<std::string>());
        QCOMPARE(suggestedSavePath(), folder.filePath(QStringLiteral("figure.png")));
        const QImage saved(folder.filePath(name));
        QCOMPARE(saved.size(), shown.size());
        QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), shown);
        QCOMPARE(form_->CurrentDrawing().running(), duringASweep);  // it goes on
    }

    void failedSaveIsReportedAndLosesNothing_data()
    {
        QTest::addColumn<QString>("name");  // in a fresh folder, unless absolute
        QTest::addColumn<QString>("message");
        QTest::newRow("no such folder") << "missing/figure.png"
                                        << "Cannot save %1: No such file or directory.";
        QTest::newRow("another kind of picture")
            << "figure.jpg"
            << "Cannot save %1: a picture's name ends in .png, .ppm or .bmp.";
        QTest::newRow("a folder in the way") << "folder.png"
                                             << "";
        QTest::newRow("a FIFO no program reads") << "fifo.png"
                                                 << "Cannot save %1: no program is reading %1.";
        QTest::newRow("/proc") << "/proc/figure.png"
                               << "";
    }
    void failedSaveIsReportedAndLosesNothing()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("folder.png")));
        QVERIFY(mkfifo(QFile::encodeName(folder.filePath("fifo.png")).constData(), 0600) == 0);
        const QString path = name.startsWith(u'/') ? name : folder.filePath(name);
        // The folder saved to last stays the one suggested.
        QTemporaryDir last;
        rememberSaveFolder(last.filePath(QStringLiteral("figure.bmp")));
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
        QCOMPARE(
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            (QStringList{"fifo.png", "folder.png"}));
        QVERIFY(QFileInfo(folder.filePath("folder.png")).isDir());
        QCOMPARE(suggestedSavePath(), last.filePath(QStringLiteral("figure.png")));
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
        QCOMPARE(form_->Canvas->Pixels(640, 341), figures::kRed);
        QTRY_VERIFY(form_->Saves().note()->isVisible());
        QVERIFY(form_->Saves().running());
        if (readerLeaves) {
            char first[100];
            QVERIFY(read(reader, first, sizeof first) > 0);
            close(reader);
        } else {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        QTRY_VERIFY(!form_->Saves().running());
        // Esc's save says it was cancelled where "Saving…" showed, for a moment.
        const QLabel* note = form_->Saves().note();
        QCOMPARE(note->isVisible(), !readerLeaves);
        if (!readerLeaves) {
            QCOMPARE(note->text(), QStringLiteral("Save cancelled"));
            QTRY_VERIFY(!note->isVisible());
            QCOMPARE(note->text(), QStringLiteral("Saving\u2026"));
        }
        if (readerLeaves) {
            QCOMPARE(reports_, std::vector<std::string>{
                                   cannotSaveMessage(path, "Broken pipe.").toStdString()});
        } else {
            QCOMPARE(reports_, std::vector<std::string>());
            close(reader);
        }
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
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(reports_,
                 std::vector<std::string>{
                     cannotSaveMessage(path, "it is still being saved to.").toStdString()});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!form_->Saves().running());
        QCOMPARE(form_->Saves().note()->text(), QStringLiteral("Save cancelled"));
        // Closed before the save has looked at its target: it still knows to give up.
        PictureSaves::beforeTargetForTests = [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        };
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(form_->Saves().running());
        // A new save takes the note back.
        QTRY_VERIFY(form_->Saves().note()->isVisible());
        QCOMPARE(form_->Saves().note()->text(), QStringLiteral("Saving\u2026"));
        form_.reset();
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
        QTRY_VERIFY([&] {
            char buffer[65536];
            for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
                received.append(buffer, n);
            return !form_->Saves().running();
        }());
        char buffer[65536];
        for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
            received.append(buffer, n);
        close(reader);
        QCOMPARE(reports_, std::vector<std::string>());
        QCOMPARE(QImage::fromData(received, "PNG").convertToFormat(QImage::Format_RGB32),
                 form_->Canvas->ClientImage());
    }

    void cancelledSaveDoesNothing()
    {
        form_->AskSavePath = [](const QString&) { return QString(); };
        form_->SaveCanvas();
        QCOMPARE(reports_.size(), std::size_t(0));
    }

private:
};

FIGURES_QTEST_MAIN(FormSavesTest)
#include "form_saves_test.moc"
