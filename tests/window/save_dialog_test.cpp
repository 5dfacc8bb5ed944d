// The save dialog's rules: the suffix added only to a bare name where nothing exists, and the
// folder last saved to suggested the next time.

#include "qt_test_main.h"
#include "window/save_dialog.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Checks how a chosen path gets its suffix and which path is suggested for the next save.
// initTestCase runs once before the other slots and fills dir_ with a plain file, a FIFO and a
// dangling link, which the rows of defaultSuffix_data then name. defaultSuffix runs once for each
// row. The last slot remembers a folder, reads the suggestion back, then removes the folder and
// expects the fallback.
class SaveDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Settings go to a folder of the tests' own, not the user's.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir_.isValid());
        // Opening for writing is what creates the file; it stays empty, as only its existence
        // matters.
        QFile existing(dir_.filePath("existing"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        QVERIFY(mkfifo(QFile::encodeName(dir_.filePath("fifo")).constData(), 0600) == 0);
        // Nothing creates "nowhere", so the link has no target. A check that follows links would
        // call the name free, yet its row expects it unchanged.
        QVERIFY(QFile::link(dir_.filePath("nowhere"), dir_.filePath("dangling")));
    }

    void defaultSuffix_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("saved");
        const QString d = dir_.path() + u'/';
        QTest::newRow("a new bare name") << d + "picture" << "png" << d + "picture.png";
        QTest::newRow("the filter's suffix") << d + "picture" << "bmp" << d + "picture.bmp";
        QTest::newRow("a name with its suffix") << d + "picture.ppm" << "png" << d + "picture.ppm";
        QTest::newRow("another suffix") << d + "picture.jpg" << "png" << d + "picture.jpg";
        // Only a dot in the last part of the path counts as a suffix, so "a.b/picture" still gets
        // ".png".
        QTest::newRow("a dot in the folder") << d + "a.b/picture" << "png" << d + "a.b/picture.png";
        QTest::newRow("an existing file") << d + "existing" << "png" << d + "existing";
        QTest::newRow("a FIFO") << d + "fifo" << "png" << d + "fifo";
        QTest::newRow("a link to nothing") << d + "dangling" << "png" << d + "dangling";
        QTest::newRow("a device") << "/dev/full" << "png" << "/dev/full";
    }
    void defaultSuffix()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, suffix);
        QTEST(withDefaultSuffix(chosen, suffix), "saved");
    }

    void theFolderLastSavedToIsSuggested()
    {
        const QString fallback = suggestedSavePath();
        QCOMPARE(QFileInfo(fallback).fileName(), QStringLiteral("figure.png"));
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        // Takes the path of the saved file, not of its folder. The file need not exist, and its
        // name is not carried over: the suggestion is figure.png in the same folder.
        rememberSaveFolder(elsewhere.filePath("mine.ppm"));
        QCOMPARE(suggestedSavePath(), elsewhere.filePath("figure.png"));
        // A folder gone since is not suggested.
        QVERIFY(elsewhere.remove());
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        // The pictures folder may be absent on a test machine, in which case the home folder is
        // expected.
        const QString expected = QDir(pictures).exists() ? pictures : QDir::homePath();
        QCOMPARE(suggestedSavePath(), QDir(expected).filePath("figure.png"));
    }

private:
    QTemporaryDir dir_;
};

FIGURES_QTEST_MAIN(SaveDialogTest)
#include "save_dialog_test.moc"
