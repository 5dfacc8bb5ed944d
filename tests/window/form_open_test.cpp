// Ctrl+O: a picture replaces the canvas as a step to undo; what cannot be opened is reported; a
// slow read can be stopped or replaced; a picture full of text opens as its pixels.

#include "form_session.h"
#include "qt_test_main.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QTest>
#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/stat.h>
#include <zlib.h>

class FormOpenTest : public QObject, private FormSession {
    Q_OBJECT

private slots:
    void init() { startSession(); }
    void cleanup() { endSession(); }

    // Ctrl+O: a picture replaces the canvas at its top left, the rest black, and Ctrl+Z takes
    // the opening back.
    void openingAPictureIsAStepToUndo()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("small.png"));
        QImage small(300, 200, QImage::Format_RGB32);
        small.fill(0xFF0000FF);
        small.setPixel(10, 20, 0xFF123456);  // any colour comes through
        QVERIFY(small.save(path));
        show();
        settle();
        const QImage before = form_->Canvas->ClientImage();
        const QStringList textsBefore = texts();
        form_->AskOpenPath = [&](const QString&) { return path; };
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
        QTRY_VERIFY(!form_->Opening());
        QCOMPARE(reports_, std::vector<std::string>());
        expectCanvas(small);
        QCOMPARE(texts(), textsBefore);
        expectIdle();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
        expectCanvas(before);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Y, Qt::ControlModifier);
        expectCanvas(small);
    }

    void whatCannotBeOpenedIsReported_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("why");
        QTest::newRow("no such file") << "missing.png"
                                      << "No such file or directory";
        QTest::newRow("not a picture") << "text.png"
                                       << "";
        QTest::newRow("a FIFO") << "fifo.png"
                                << "not a picture file";
        QTest::newRow("a folder") << "folder.png"
                                  << "not a picture file";
        QTest::newRow("a BMP that ends early") << "short.bmp"
                                               << "the picture ends early";
        QTest::newRow("a GIF named .png") << "gif.png"
                                          << "not a PNG, PPM or BMP picture";
        QTest::newRow("a PNG of 40000x30000 pixels")
            << "huge.png"
            << "the picture is 40000x30000 pixels, more than the 67108864 Figures can hold";
    }
    void whatCannotBeOpenedIsReported()
    {
        QFETCH(QString, name);
        QFETCH(QString, why);
        QTemporaryDir folder;
        QFile text(folder.filePath(QStringLiteral("text.png")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("no picture\n");
        text.close();
        QVERIFY(mkfifo(QFile::encodeName(folder.filePath("fifo.png")).constData(), 0600) == 0);
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("folder.png")));
        // The first 6000 of a 64x64 BMP's 12342 bytes: the rows it lacks must not be made up.
        QByteArray bmp;
        QBuffer bmpBuffer(&bmp);
        QImage noise(64, 64, QImage::Format_RGB32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                noise.setPixel(x, y, qRgb(x * 4, y * 4, x ^ y));
        QVERIFY(noise.save(&bmpBuffer, "BMP"));
        QFile shortBmp(folder.filePath(QStringLiteral("short.bmp")));
        QVERIFY(shortBmp.open(QIODevice::WriteOnly));
        shortBmp.write(bmp.left(6000));
        shortBmp.close();
        // A 1x1 GIF: Qt could decode it, Ctrl+O does not.
        QFile gif(folder.filePath(QStringLiteral("gif.png")));
        QVERIFY(gif.open(QIODevice::WriteOnly));
        gif.write(
            QByteArray::fromHex("474946383961010001008000000000ffffff21f90401000000002c0000000001"
                                "000100000202440100003b"));
        gif.close();
        // The signature and header of a PNG too large to open: its size is known before any pixels.
        QByteArray ihdr = "IHDR" + QByteArray::fromHex("00009c40000075300802000000");
        QByteArray crc(4, '\0');
        qToBigEndian<quint32>(
            quint32(crc32(0, reinterpret_cast<const Bytef*>(ihdr.constData()), uInt(ihdr.size()))),
            crc.data());
        QFile huge(folder.filePath(QStringLiteral("huge.png")));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        huge.write(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0d", 12) + ihdr + crc);
        huge.close();
        show();
        settle();
        const QImage before = form_->Canvas->ClientImage();
        const QString path = folder.filePath(name);
        form_->AskOpenPath = [&](const QString&) { return path; };
        form_->OpenPicture();
        QTRY_VERIFY(!form_->Opening());
        QTRY_COMPARE(reports_.size(), std::size_t(1));
        const QString report = QString::fromStdString(reports_[0]);
        QVERIFY2(report.startsWith("Cannot open " + path + ": "), qPrintable(report));
        if (!why.isEmpty())
            QCOMPARE(report, "Cannot open " + path + ": " + why + ".");
        QCOMPARE(form_->Canvas->ClientImage(), before);
        QVERIFY(!form_->History().canRedo());
    }

    // A picture whose recipe would take minutes to check (thousands of clears of a large canvas,
    // each drawn on before: a canvas nothing was drawn on is cleared by writing nothing):
    // Esc stops its reading, and a picture chosen meanwhile replaces it; neither leaves a message
    // or a step of the slow one.
    void aSlowOpenCanBeStoppedOrReplaced_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("Esc") << false;
        QTest::newRow("another Ctrl+O") << true;
    }
    void aSlowOpenCanBeStoppedOrReplaced()
    {
        QFETCH(bool, replaced);
        QTemporaryDir folder;
        const QString slow = folder.filePath(QStringLiteral("slow.png"));
        {
            QImage black(4096, 4096, QImage::Format_RGB32);
            black.fill(0xFF000000);
            QByteArray recipe = "Figures recipe 1\ncanvas 4096 4096\n";
            for (int i = 0; i < 30000; i += 2)
                recipe += "live 90 1 1 1 16 0\nclear\n";
            QFile file(slow);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(platform::writePicture(black, platform::PictureFormat::png, file, recipe),
                     QString());
        }
        const QString small = folder.filePath(QStringLiteral("small.png"));
        QImage picture(200, 100, QImage::Format_RGB32);
        picture.fill(0xFF00FF00);
        QVERIFY(picture.save(small));
        show();
        settle();
        const QImage before = form_->Canvas->ClientImage();
        form_->AskOpenPath = [&](const QString&) { return slow; };
        form_->OpenPicture();
        QVERIFY(form_->Opening());
        QTest::qWait(200);
        if (replaced) {
            form_->AskOpenPath = [&](const QString&) { return small; };
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
        } else {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        // Not a measure of speed: the slow picture's check alone would take minutes.
        QTRY_VERIFY_WITH_TIMEOUT(!form_->Opening(), 60000);
        QCOMPARE(reports_, std::vector<std::string>());
        if (replaced) {
            expectCanvas(picture);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
        }
        QCOMPARE(form_->Canvas->ClientImage(), before);
    }

    // A PNG full of text chunks that would inflate to hundreds of megabytes opens as its pixels:
    // only the chunks that make the pixels and the recipe's are read.
    void aPictureFullOfTextOpensAsItsPixels()
    {
        QTemporaryDir folder;
        QImage picture(120, 80, QImage::Format_RGB32);
        picture.fill(0xFF0000FF);
        picture.setPixel(7, 9, 0xFFFFFFFF);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(picture.save(&buffer, "PNG"));
        // 40 zTXt chunks of 8 MB of spaces each, after the header chunk.
        QByteArray text = qCompress(QByteArray(8 << 20, ' '), 9).mid(4);
        text.prepend(QByteArray("Comment\0\0", 9));
        QByteArray chunk(4, '\0');
        qToBigEndian<quint32>(quint32(text.size()), chunk.data());
        chunk += "zTXt" + text;
        QByteArray crc(4, '\0');
        qToBigEndian<quint32>(
            quint32(crc32(0, reinterpret_cast<const Bytef*>(chunk.constData() + 4),
                          uInt(chunk.size() - 4))),
            crc.data());
        chunk += crc;
        const qsizetype afterHeader = 8 + 25;
        for (int i = 0; i < 40; ++i)
            png.insert(afterHeader, chunk);
        const QString path = folder.filePath(QStringLiteral("text.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png);
        file.close();
        show();
        settle();
        form_->AskOpenPath = [&](const QString&) { return path; };
        form_->OpenPicture();
        QTRY_VERIFY_WITH_TIMEOUT(!form_->Opening(), 60000);
        QCOMPARE(reports_, std::vector<std::string>());
        expectCanvas(picture);
    }
};

FIGURES_QTEST_MAIN(FormOpenTest)
#include "form_open_test.moc"
