// The session's journal: a window dropped without its clean close (as a kill leaves it) comes back
// at the next start with its canvas, texts, every state of its history and its recipe; a journal
// that cannot be read is set aside; a clean close ends it; a running window's is never taken.

#include "form_session.h"
#include "qt_test_main.h"
#include "window/Unit1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <csignal>

#include <functional>
#include <utility>
#include <vector>

using Actions = std::function<void()>;
Q_DECLARE_METATYPE(Actions)

namespace {

struct WindowState {
    QImage canvas;
    QStringList texts;
};

QByteArray recipeOf(const QString& path)
{
    QFile png(path);
    if (!png.open(QIODevice::ReadOnly) || png.read(8).size() != 8)
        return "(unreadable)";
    const platform::PngRecipe read = platform::readPngRecipe(png, 1 << 22);
    return read.status == platform::PngRecipe::Status::found ? read.text : QByteArray();
}

}  // namespace

class FormJournalTest : public QObject, private FormSession {
    Q_OBJECT

private slots:
    void init()
    {
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        startSession();
    }
    void cleanup() { endSession(); }

    void restoresWhatTheWindowHad_data()
    {
        QTest::addColumn<Actions>("actions");
        QTest::addColumn<bool>("recipe");  // the current state has one
        QTest::newRow("killed after a live figure") << Actions([this] {
            setTexts({"120", "2", "1", "1", "16", "1"});
            settle();
        }) << true;
        QTest::newRow("killed after an undo: a state to redo") << Actions([this] {
            setTexts({"60", "3", "1", "1", "16", "0"});
            settle();
            form_->Undo();
        }) << true;
        QTest::newRow("killed mid-sweep: the last state at rest") << Actions([this] {
            setTexts(kLongSweep);
            settle();
            atRest_ = states();
            const std::uint64_t version = form_->Canvas->Version();
            QTest::mouseClick(form_->Button3, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(form_->Canvas->Version() != version, 60000);
        }) << true;
        QTest::newRow("killed after Clear") << Actions([this] {
            QTest::mouseClick(form_->Button2, Qt::LeftButton);
            settle();
        }) << true;
        QTest::newRow("killed after Ctrl+O of a picture without a recipe") << Actions([this] {
            QImage picture(300, 200, QImage::Format_RGB32);
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    picture.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
            const QString path = folder_->filePath(QStringLiteral("plain.png"));
            QVERIFY(picture.save(path));
            form_->OpenPictureFile(path);
            QTRY_VERIFY(!form_->Opening());
            settle();
        }) << false;
    }
    void restoresWhatTheWindowHad()
    {
        QFETCH(Actions, actions);
        QFETCH(bool, recipe);
        show();
        form_->StartJournal(journals());
        form_->resize(900, 700);
        settle();
        setTexts({"91", "2", "1", "1", "16", "1"});
        settle();
        QTest::mouseClick(form_->Button1, Qt::LeftButton);  // a sweep
        settle();
        setTexts({"200", "1", "3", "2", "16", "0"});
        settle();
        actions();
        if (QTest::currentTestFailed())
            return;
        const bool drawing = form_->CurrentDrawing().running();
        if (drawing) {
            // What the journal holds is the state before the sweep: the window's at rest.
            form_->Journal()->flush();
            kill();
            form_->StartJournal(journals());
            expectStates(atRest_);
            return;
        }
        const QString before = folder_->filePath(QStringLiteral("before.png"));
        saveTo(before);
        const std::pair<std::vector<WindowState>, std::size_t> expected = states();
        QVERIFY(expected.first.size() >= 5);
        form_->Journal()->flush();
        kill();

        form_->StartJournal(journals());
        QCOMPARE(form_->StatusNote()->text(),
                 QStringLiteral("Restored the drawing of the last session"));
        QVERIFY(form_->StatusNote()->isVisible());
        expectStates(expected);
        if (QTest::currentTestFailed())
            return;
        // The restored window rests as the undo left it, and saves the recipe it had.
        expectIdle();
        const QString after = folder_->filePath(QStringLiteral("after.png"));
        saveTo(after);
        QCOMPARE(recipeOf(after), recipeOf(before));
        QCOMPARE(recipeOf(after).isEmpty(), !recipe);
        if (recipe)
            expectReplays(after);
        // Before the picture opened, the recipe comes back with its state.
        form_->Undo();
        saveTo(after);
        expectReplays(after);
        // The journal restored went once the new one held it.
        form_->Journal()->flush();
        QCOMPARE(journalFiles().size(), 1);
        QCOMPARE(journalFiles()[0], QFileInfo(form_->Journal()->path()).fileName());
    }

    // The journal of many steps comes back after compactions and after the oldest states went
    // to the budget.
    void restoresAfterManySteps()
    {
        show();
        form_->StartJournal(journals());
        form_->resize(700, 500);
        for (int i = 0; i < 60; ++i) {
            setTexts(
                {QString::number(20 + 7 * i), QString::number(i % 5 + 1), "1", "1", "16", "0"});
            settle();
            if (i % 9 == 4) {
                QTest::mouseClick(form_->Button2, Qt::LeftButton);
                settle();
            }
            if (i % 13 == 6) {
                form_->Undo();
                form_->Undo();
                form_->Redo();
            }
        }
        const auto expected = states();
        form_->Journal()->flush();
        kill();
        form_->StartJournal(journals());
        expectStates(expected);
    }

    void setsAsideWhatCannotBeRead_data()
    {
        QTest::addColumn<std::function<void(QByteArray&)>>("harm");
        QTest::addColumn<QString>("why");
        QTest::newRow("damaged") << std::function<void(QByteArray&)>([](QByteArray& bytes) {
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x40);
        }) << QStringLiteral("it is damaged");
        QTest::newRow("truncated")
            << std::function<void(QByteArray&)>([](QByteArray& bytes) { bytes.chop(5); })
            << QStringLiteral("it is cut short");
        QTest::newRow("another version")
            << std::function<void(QByteArray&)>([](QByteArray& bytes) { bytes[16] = char(2); })
            << QStringLiteral("another version of Figures wrote it");
    }
    void setsAsideWhatCannotBeRead()
    {
        QFETCH(std::function<void(QByteArray&)>, harm);
        QFETCH(QString, why);
        show();
        form_->StartJournal(journals());
        setTexts({"120", "2", "1", "1", "16", "1"});
        settle();
        form_->Journal()->flush();
        const QString path = form_->Journal()->path();
        kill();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        harm(bytes);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();

        show();
        form_->StartJournal(journals());
        QVERIFY2(form_->StatusNote()->text().contains(why),
                 qPrintable(form_->StatusNote()->text()));
        // Kept under a name of its own, as it was, and named in the note.
        const QStringList aside =
            QDir(journals()).entryList({QFileInfo(path).fileName() + ".damaged-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QVERIFY(form_->StatusNote()->text().contains(aside[0]));
        QFile kept(QDir(journals()).filePath(aside[0]));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), bytes);
        // A fresh start.
        QCOMPARE(form_->History().states(), std::size_t(0));
        QCOMPARE(texts(), QStringList({"90", "1", "1", "1", "16", "0"}));
    }

    // The window's fitting to its frame replaces the first state, the journal's own start:
    // what comes back is the state that replaced it.
    void restoresAfterTheFirstStateWasReplaced()
    {
        show();
        settle();
        form_->StartJournal(journals());
        QCOMPARE(form_->History().states(), std::size_t(1));
        form_->Journal()->flush();
        form_->resize(form_->width() - 40, form_->height() - 30);
        settle();
        QCOMPARE(form_->History().states(), std::size_t(1));
        const States expected = states();
        form_->Journal()->flush();
        kill();
        form_->StartJournal(journals());
        QCOMPARE(form_->StatusNote()->text(),
                 QStringLiteral("Restored the drawing of the last session"));
        expectStates(expected);
    }

    // A journal that cannot be written any more (here a file size limit, as a full disk) is
    // told in the note, not only on stderr.
    void aFailedWriteIsTold()
    {
        show();
        form_->StartJournal(journals());
        settle();
        form_->Journal()->flush();
        rlimit was;
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &was), 0);
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = was;
        limit.rlim_cur = rlim_t(QFileInfo(form_->Journal()->path()).size() + 40);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        setTexts({"120", "2", "1", "1", "16", "1"});
        settle();
        form_->Journal()->flush();
        ::setrlimit(RLIMIT_FSIZE, &was);
        std::signal(SIGXFSZ, oldSignal);
        QVERIFY(!form_->Journal()->error().isEmpty());
        setTexts({"60", "2", "1", "1", "16", "1"});
        settle();
        QVERIFY(form_->StatusNote()->isVisible());
        QVERIFY2(form_->StatusNote()->text().startsWith(
                     QStringLiteral("The session's journal cannot be written: ")),
                 qPrintable(form_->StatusNote()->text()));
    }

    // A clean close removes the journal, and the next start is the fresh start.
    void cleanCloseEndsTheJournal()
    {
        show();
        form_->StartJournal(journals());
        setTexts({"120", "2", "1", "1", "16", "1"});
        settle();
        form_->Journal()->flush();
        QCOMPARE(journalFiles().size(), 1);
        QVERIFY(form_->close());
        QCOMPARE(journalFiles(), QStringList());
        kill();
        form_->StartJournal(journals());
        QVERIFY(form_->StatusNote()->isHidden());
        QCOMPARE(form_->History().states(), std::size_t(0));
        QCOMPARE(texts(), QStringList({"90", "1", "1", "1", "16", "0"}));
    }

    // A second window keeps a journal of its own and never takes up a running window's; the one
    // left by a window gone is taken up by the next start.
    void twoWindowsEachKeepTheirOwn()
    {
        show();
        form_->StartJournal(journals());
        setTexts({"120", "2", "1", "1", "16", "1"});
        settle();
        form_->Journal()->flush();
        const QString first = form_->Journal()->path();
        const QImage firstCanvas = form_->Canvas->ClientImage();

        auto second = std::make_unique<TForm1>();
        second->Timer1->SetEnabled(false);
        second->StartJournal(journals());
        QVERIFY(second->StatusNote()->isHidden());
        QCOMPARE(second->History().states(), std::size_t(0));
        QVERIFY(second->Journal()->path() != first);
        QVERIFY(QFile::exists(first));
        QVERIFY(second->close());
        second.reset();

        kill();
        form_->StartJournal(journals());
        QCOMPARE(form_->StatusNote()->text(),
                 QStringLiteral("Restored the drawing of the last session"));
        expectCanvas(firstCanvas);
    }

private:
    using States = std::pair<std::vector<WindowState>, std::size_t>;
    // The window is at the states expected, at the same one, each with its canvas and texts.
    void expectStates(const States& expected)
    {
        expectCanvas(expected.first[expected.second].canvas);
        QCOMPARE(texts(), expected.first[expected.second].texts);
        const States restored = states();
        QCOMPARE(restored.second, expected.second);
        QCOMPARE(restored.first.size(), expected.first.size());
        for (std::size_t i = 0; i < expected.first.size(); ++i) {
            QCOMPARE(restored.first[i].canvas, expected.first[i].canvas);
            QCOMPARE(restored.first[i].texts, expected.first[i].texts);
        }
    }
    QString journals() const { return folder_->filePath(QStringLiteral("state/figures")); }
    QStringList journalFiles() const
    {
        return QDir(journals()).entryList({QStringLiteral("session-*.journal")}, QDir::Files);
    }
    // Drops the window without its clean close, as a kill would, and makes a new one.
    void kill()
    {
        const QSize size = form_->size();
        form_.reset();
        makeForm();
        show();
        form_->resize(size);
    }
    // Every state of the history, oldest first, and the current one's index; the window is left
    // at it.
    std::pair<std::vector<WindowState>, std::size_t> states()
    {
        std::size_t index = 0;
        while (form_->History().canUndo()) {
            form_->Undo();
            ++index;
        }
        std::vector<WindowState> all{{form_->Canvas->ClientImage(), texts()}};
        while (form_->History().canRedo()) {
            form_->Redo();
            all.push_back({form_->Canvas->ClientImage(), texts()});
        }
        for (std::size_t i = all.size() - 1; i > index; --i)
            form_->Undo();
        return {all, index};
    }

    std::unique_ptr<QTemporaryDir> folder_;
    States atRest_;
};

FIGURES_QTEST_MAIN(FormJournalTest)
#include "form_journal_test.moc"
