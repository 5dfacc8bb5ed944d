// The recipe a saved picture carries: it draws the saved pixels again after any session, across
// resizes and openings, and there is none once the canvas or the picture cannot be told by one.

#include "window/picture_open.h"
#include "form_session.h"
#include "qt_test_main.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QTest>
#include <QScreen>
#include <QTemporaryDir>

#include <functional>

using Resize = std::function<void(const QString& path)>;
Q_DECLARE_METATYPE(Resize)

class FormRecipeTest : public QObject, private FormSession {
    Q_OBJECT

private slots:
    void init() { startSession(); }
    void cleanup() { endSession(); }

    // A session of live figures, sweeps (one stopped by Esc, one ended by its error), Clear, a
    // blanking, an undo and a resize, saved with Ctrl+S (once in the middle of a drawing): the
    // recipe the PNG carries draws the saved pixels again, exactly.
    void aSavedPictureReplaysFromItsRecipe_data()
    {
        QTest::addColumn<bool>("midDrawing");
        QTest::addColumn<bool>("clear");  // the wipe is Clear, or else a blanking
        QTest::newRow("idle, with Clear") << false << true;
        QTest::newRow("in the middle of a sweep, with a blanking") << true << false;
    }
    void aSavedPictureReplaysFromItsRecipe()
    {
        QFETCH(bool, midDrawing);
        QFETCH(bool, clear);
        show();
        form_->resize(760, 560);
        settle();
        setTexts({"120", "2", "1", "1", "16", "0"});
        settle();
        if (clear) {
            QTest::mouseClick(form_->Button2, Qt::LeftButton);
        } else {
            input(4)->SetText(QString());
            settle();
            setTexts({"130", "2", "1", "1", "16", "0"});
        }
        settle();
        setTexts({"40", "2", "2", "1", "16", "1"});
        form_->Button1Click(form_->Button1);
        settle();
        setTexts(kLongSweep);
        form_->Button3Click(form_->Button3);
        QTest::qWait(60);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settle();
        setTexts({"2147483647", "1", "1", "1", "1073741824", "22"});
        form_->Button1Click(form_->Button1);
        settle();
        setTexts({"300", "3", "1", "1", "4", "0"});
        settle();
        setTexts({"200", "1", "3", "2", "8", "0"});
        settle();
        setTexts({"77", "1", "1", "1", "16", "0"});
        settle();
        form_->Undo();  // the figure of 77 is not in the picture, nor in its recipe
        form_->resize(700, 580);
        setTexts({"2000000", "1", "1", "1", "1", "0"});  // a live figure in slices
        settle();
        if (midDrawing) {
            setTexts(kLongSweep);
            form_->Button5Click(form_->Button5);
            QTest::qWait(60);
            QVERIFY(form_->CurrentDrawing().running());
        }

        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("session.png"));
        form_->AskSavePath = [&](const QString&) { return path; };
        const QImage shown = form_->Canvas->ClientImage();
        form_->SaveCanvas();
        QTRY_VERIFY(!form_->Saves().running());
        QCOMPARE(reports_.size(), std::size_t(1));  // the sweep's division by zero
        const QImage saved = QImage(path).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(saved, shown);

        expectReplays(path);
        QFile png(path);
        QVERIFY(png.open(QIODevice::ReadOnly));
        png.read(8);
        QVERIFY(!platform::readPngRecipe(png, 1 << 22).text.contains("live 77 "));
        if (midDrawing)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }

    // What a resize hides comes back with an undo, and a drawing goes on at the size it started
    // at: the recipe of every picture saved draws its pixels.
    void resizesKeepTheRecipeTrue_data()
    {
        // Each is given a path a picture may be saved to first.
        QTest::addColumn<Resize>("resize");
        QTest::newRow("an undo back across a shrink, then grown") << Resize([this](const QString&) {
            form_->resize(480, 360);
            setTexts({"120", "1", "1", "1", "16", "0"});
            settle();
            form_->Undo();
            form_->Undo();
            form_->resize(760, 560);
            setTexts({"60", "1", "1", "1", "16", "0"});
            settle();
        });
        QTest::newRow("grown during a sweep, saved while it runs")
            << Resize([this](const QString&) { growDuringASweep(); });
        QTest::newRow("grown during a sweep stopped by Esc") << Resize([this](const QString&) {
            growDuringASweep();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            settle();
        });
        QTest::newRow("a picture opened in a smaller window, grown")
            << Resize([this](const QString& path) {
                   saveTo(path);
                   form_->resize(480, 360);
                   form_->AskOpenPath = [path](const QString&) { return path; };
                   form_->OpenPicture();
                   QTRY_VERIFY(!form_->Opening());
                   setTexts({"70", "1", "2", "1", "16", "0"});
                   settle();
                   form_->resize(760, 560);
                   setTexts({"80", "1", "2", "1", "16", "0"});
                   settle();
               });
    }
    void resizesKeepTheRecipeTrue()
    {
        QFETCH(Resize, resize);
        QTemporaryDir folder;
        show();
        form_->resize(760, 560);
        settle();
        setTexts({"300", "2", "1", "1", "4", "0"});
        settle();
        resize(folder.filePath(QStringLiteral("picture.png")));
        if (QTest::currentTestFailed())
            return;
        const QString saved = folder.filePath(QStringLiteral("saved.png"));
        saveTo(saved);
        if (!form_->CurrentDrawing().running())
            QCOMPARE(QImage(saved).convertToFormat(QImage::Format_RGB32),
                     form_->Canvas->ClientImage());
        expectReplays(saved);
        if (form_->CurrentDrawing().running())
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(reports_, std::vector<std::string>());
    }

    // A canvas that lets go of pixels a shrink hid (beyond what the screens show) has no true
    // recipe any more: the pictures saved after it carry none.
    void aCanvasThatLetsPixelsGoCarriesNoRecipe()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("picture.png"));
        show();
        const QSize screen = form_->screen()->geometry().size();
        form_->resize(screen * 2);
        setTexts({"300", "2", "1", "1", "4", "0"});
        settle();
        form_->resize(screen / 2);
        settle();
        saveTo(path);
        QFile png(path);
        QVERIFY(png.open(QIODevice::ReadOnly));
        png.read(8);
        QCOMPARE(int(platform::readPngRecipe(png, 1 << 22).status),
                 int(platform::PngRecipe::Status::none));
    }

    // A recipe chunk that does not draw the picture's pixels (edited elsewhere) is no recipe.
    void anEditedPictureLosesItsRecipe()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("picture.png"));
        show();
        settle();
        saveTo(path);
        PictureOpen::Result read = readPictureFile(path);
        QVERIFY(read.recipe);
        QImage edited = QImage(path).convertToFormat(QImage::Format_RGB32);
        edited.setPixel(5, 5, 0xFFFFFFFF);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(platform::writePicture(edited, platform::PictureFormat::png, file,
                                        QByteArray::fromStdString(read.recipe->text())),
                 QString());
        file.close();
        read = readPictureFile(path);
        QVERIFY(!read.picture.isNull());
        QVERIFY(!read.recipe);
    }

    // Opened with its recipe, a picture gives the inputs its last values and the window's recipe
    // goes on from it; opened without one, the pictures saved after it carry none.
    void anOpenedPictureCarriesItsRecipeOn()
    {
        QTemporaryDir folder;
        const QString first = folder.filePath(QStringLiteral("first.png"));
        const QString plain = folder.filePath(QStringLiteral("plain.png"));
        const QString again = folder.filePath(QStringLiteral("again.png"));
        show();
        settle();
        setTexts({"150", "2", "3", "1", "8", "1"});
        settle();
        QString target;
        form_->AskSavePath = [&](const QString&) { return target; };
        target = first;
        form_->SaveCanvas();
        QTRY_VERIFY(!form_->Saves().running());
        QVERIFY(QImage(form_->Canvas->ClientImage()).save(plain));  // Qt's own: no recipe

        form_->Button2Click(form_->Button2);
        setTexts({"90", "1", "1", "1", "16", "0"});
        settle();
        form_->AskOpenPath = [&](const QString&) { return first; };
        form_->OpenPicture();
        QTRY_VERIFY(!form_->Opening());
        QCOMPARE(texts(), (QStringList{"150", "2", "3", "1", "8", "1"}));
        setTexts({"60", "1", "2", "1", "4", "0"});
        settle();
        target = again;
        form_->SaveCanvas();
        QTRY_VERIFY(!form_->Saves().running());
        const auto recipeOf = [](const QString& path) {
            QFile png(path);
            png.open(QIODevice::ReadOnly);
            png.read(8);
            return platform::readPngRecipe(png, 1 << 22);
        };
        const platform::PngRecipe carried = recipeOf(again);
        QCOMPARE(int(carried.status), int(platform::PngRecipe::Status::found));
        QVERIFY(carried.text.contains("live 60 1 2 1 4 0"));
        expectReplays(again);

        form_->AskOpenPath = [&](const QString&) { return plain; };
        form_->OpenPicture();
        QTRY_VERIFY(!form_->Opening());
        setTexts({"61", "1", "2", "1", "4", "0"});
        settle();
        form_->SaveCanvas();
        QTRY_VERIFY(!form_->Saves().running());
        QCOMPARE(int(recipeOf(again).status), int(platform::PngRecipe::Status::none));
        QCOMPARE(reports_, std::vector<std::string>());
    }

private:
    // A sweep started in a small window, which grows while it draws.
    void growDuringASweep()
    {
        form_->resize(480, 360);
        settle();
        setTexts(kLongSweep);
        form_->Button3Click(form_->Button3);
        QTest::qWait(50);
        form_->resize(760, 560);
        QTest::qWait(50);
        QVERIFY(form_->CurrentDrawing().running());
    }

};

FIGURES_QTEST_MAIN(FormRecipeTest)
#include "form_recipe_test.moc"
