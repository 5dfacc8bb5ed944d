// Ctrl+Shift+S: the film of the canvas's recipe, read back by its own library, ends on the very
// canvas; a canvas without a recipe makes none; Esc stops a film and leaves nothing behind.

#include "film_decode.h"
#include "form_session.h"
#include "qt_test_main.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <string>

namespace {

// The extension picks the decoder and is lower-cased first, so "figure.WEBP" reaches the WebP one;
// anything other than gif or webp is read as APNG. A file that cannot be opened gives a film of no
// frames with the reason in its error field, which the caller checks before the rest.
film_decode::Film readFilm(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {0, 0, {}, "cannot open " + path.toStdString()};
    const std::string bytes = file.readAll().toStdString();
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == "gif")
        return film_decode::gif(bytes);
    if (suffix == "webp")
        return film_decode::webp(bytes);
    return film_decode::apng(bytes);
}

// The canvas's pixels as 0x00RRGGBB, row by row.
std::vector<std::uint32_t> pixelsOf(const QImage& image)
{
    std::vector<std::uint32_t> pixels;
    // The mask drops the alpha byte, so 0xFF336699 becomes 0x336699 and only colours and their
    // order count in a comparison.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            pixels.push_back(image.pixel(x, y) & 0xFFFFFF);
    return pixels;
}

// The key goes to whichever widget has the focus, so the shortcut has to work from there.
void pressCtrlShiftS()
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S,
                    Qt::ControlModifier | Qt::ShiftModifier);
}

}  // namespace

// Qt Test calls init and cleanup around each data row, so no row inherits the canvas or the
// reports of the one before.
class FormFilmTest : public QObject, private FormSession {
    Q_OBJECT

private slots:
    void init() { startSession(); }
    void cleanup() { endSession(); }

    void theFilmEndsOnTheCanvas_data()
    {
        QTest::addColumn<bool>("duringASweep");
        QTest::addColumn<QString>("name");
        QTest::newRow("GIF after a sweep") << false << "figure.gif";
        QTest::newRow("GIF during a sweep") << true << "figure.gif";
        QTest::newRow("APNG after a sweep") << false << "figure.apng";
        // The capitals check that the format is chosen whatever the case of the extension.
        QTest::newRow("WebP after a sweep") << false << "figure.WEBP";
    }
    void theFilmEndsOnTheCanvas()
    {
        QFETCH(bool, duringASweep);
        QFETCH(QString, name);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        show();
        // The start figure, then a sweep over it.
        form_->Timer1Timer(form_->Timer1);
        if (duringASweep) {
            setTexts(kLongSweep);
            QTest::mouseClick(form_->Button1, Qt::LeftButton);
            QTest::qWait(300);
            // Without this check a sweep that ended within the 300 ms would turn the row into a
            // second "after a sweep".
            QVERIFY(form_->CurrentDrawing().running());
        } else {
            setTexts({"150", "2", "2", "2", "8", "0"});
            QTest::mouseClick(form_->Button1, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!form_->CurrentDrawing().running(), kDrawingTimeout);
        }
        QString suggested;
        // Takes the dialog's place: it keeps the suggested path and answers with the row's own
        // name, so the suggestion is figure.gif even where an APNG or WebP is written. It refers
        // to locals of this test and must not be called after it returns.
        form_->AskFilmPath = [&](const QString& path) {
            suggested = path;
            return folder.filePath(name);
        };
        // qFatal ends the whole test program, so a call to the wrong dialog cannot pass unnoticed.
        form_->AskSavePath = [](const QString&) -> QString {
            qFatal("Ctrl+Shift+S asked with the picture's dialog");
        };
        // Grabbed before the shortcut, since the last frame has to match the canvas as it stood
        // when the film was asked for.
        const QImage shown = form_->Canvas->ClientImage();
        pressCtrlShiftS();
        // Stopped only after the shortcut, so that the film is requested while the sweep is still
        // drawing.
        if (duringASweep)
            form_->CurrentDrawing().stop();
        QTRY_VERIFY_WITH_TIMEOUT(!form_->Saves().running(), kDrawingTimeout);

        QCOMPARE(QFileInfo(suggested).fileName(), QStringLiteral("figure.gif"));
        QCOMPARE(reports_, std::vector<std::string>());
        const film_decode::Film film = readFilm(folder.filePath(name));
        // Compared first so that a failed read shows its reason rather than a wrong size.
        QCOMPARE(QString::fromStdString(film.error), QString());
        QCOMPARE(QSize(film.width, film.height), shown.size());
        // Also guards the lines below: a failed QCOMPARE returns, so front(), back() and
        // frames[49] are not reached on a short film.
        QCOMPARE(film.frames.size(), std::size_t(100));
        // 4 s over 100 frames.
        QCOMPARE(film.frames.front().delayMs, 40);
        QVERIFY(film.frames.back().pixels == pixelsOf(shown));
        // It unfolds: the sweep is not yet whole halfway.
        QVERIFY(film.frames[49].pixels != film.frames.back().pixels);
    }

    void aCanvasWithoutARecipeMakesNoFilm()
    {
        QTemporaryDir folder;
        const QString picture = folder.filePath(QStringLiteral("plain.ppm"));
        QImage plain(40, 30, QImage::Format_RGB32);
        plain.fill(0xFF336699);
        QVERIFY(plain.save(picture, "PPM"));
        show();
        form_->OpenPictureFile(picture);
        QTRY_VERIFY(!form_->Opening());
        // Opening must have reported nothing, so the one message expected below comes from the
        // shortcut.
        QCOMPARE(reports_, std::vector<std::string>());
        bool asked = false;
        form_->AskFilmPath = [&](const QString&) {
            asked = true;
            return folder.filePath(QStringLiteral("figure.gif"));
        };
        pressCtrlShiftS();
        // Checked with no wait: the refusal has to come while the key press is handled.
        QVERIFY(!form_->Saves().running());
        QCOMPARE(reports_,
                 std::vector<std::string>{
                     "Cannot make a film of the canvas: no recipe tells how it was drawn."});
        QVERIFY(!asked);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"plain.ppm"});
    }

    // Esc once the film shows its progress: no message, and the folder as it was, a file the
    // film would have replaced keeping its bytes.
    void escStopsAFilm_data()
    {
        QTest::addColumn<bool>("replacing");
        QTest::newRow("a new file") << false;
        QTest::newRow("replacing a file") << true;
    }
    void escStopsAFilm()
    {
        QFETCH(bool, replacing);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("film.gif"));
        if (replacing) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            // The file closes at the end of this block, so its six bytes are written out before
            // the film starts.
            QCOMPARE(old.write("before"), qint64(6));
        }
        show();
        setTexts(kLongSweep);
        QTest::mouseClick(form_->Button1, Qt::LeftButton);
        QTest::qWait(1500);
        // This first Esc ends the sweep, not a film; the film is then made of the part drawn so
        // far.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!form_->CurrentDrawing().running());
        form_->AskFilmPath = [&](const QString&) { return path; };
        pressCtrlShiftS();
        QVERIFY(form_->Saves().running());
        QTRY_VERIFY(form_->Saves().note()->isVisible()
                    && form_->Saves().note()->text().endsWith(u'%'));
        // The film must still be under way here, or the next Esc would have nothing to cancel.
        QVERIFY(form_->Saves().running());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!form_->Saves().running());
        // The note tells of the cancel, not of a share done.
        QVERIFY(form_->Saves().note()->isVisible());
        QCOMPARE(form_->Saves().note()->text(), QStringLiteral("Save cancelled"));
        QCOMPARE(reports_, std::vector<std::string>());
        // Hidden entries and folders are listed too, so a leftover temporary file would show up
        // even under a dotted name.
        const QStringList left =
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (replacing) {
            QCOMPARE(left, QStringList{"film.gif"});
            QFile old(path);
            QVERIFY(old.open(QIODevice::ReadOnly));
            QCOMPARE(old.readAll(), QByteArray("before"));
        } else {
            QCOMPARE(left, QStringList());
        }
    }
};

FIGURES_QTEST_MAIN(FormFilmTest)
#include "form_film_test.moc"
