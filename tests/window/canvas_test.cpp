// The form's retained canvas under sizes it cannot hold and after shrinking.

#include "platform/canvas.h"
#include "qt_test_main.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

class CanvasTest : public QObject {
    Q_OBJECT

private slots:
    void sizeItCannotAllocateKeepsThePicture_data()
    {
        QTest::addColumn<QSize>("refused");
        // Beyond what a QImage can address at all, however much memory there is.
        QTest::newRow("too wide") << QSize(100'000'000, 500);
        QTest::newRow("too wide and high") << QSize(100'000'000, 100'000'000);
    }
    void sizeItCannotAllocateKeepsThePicture()
    {
        QFETCH(QSize, refused);
        QWidget owner;
        platform::TCanvas canvas(&owner);
        canvas.SetClientSize(400, 300);
        canvas.Pixels(399, 299, platform::clRed);
        canvas.Pixels(10, 20, platform::clWhite);

        canvas.SetClientSize(refused.width(), refused.height());
        // The client area stays within the picture there is, which keeps what was drawn.
        QCOMPARE(canvas.ClipRect(), (platform::TRect{0, 0, 400, std::min(refused.height(), 300)}));
        QCOMPARE(canvas.Pixels(10, 20), platform::clWhite);
        canvas.Pixels(398, 10, platform::clRed);
        QCOMPARE(canvas.Pixels(398, 10), platform::clRed);
        canvas.Pixels(400, 10, platform::clRed);  // beyond it: ignored
        QCOMPARE(canvas.Pixels(400, 10), platform::TCanvas::kNoColor);
        canvas.Brush.Color = platform::clBlack;
        canvas.FillRect({0, 0, refused.width(), refused.height()});
        QCOMPARE(canvas.Pixels(10, 20), platform::clBlack);

        // Painting the part without a picture shows black.
        QImage shown(600, 300, QImage::Format_RGB32);
        shown.fill(Qt::green);
        QPainter painter(&shown);
        canvas.Paint(painter, QRect(0, 0, 600, 300));
        painter.end();
        QCOMPARE(shown.pixel(500, 100), qRgb(0, 0, 0));

        canvas.SetClientSize(500, 300);  // a size it can make afterwards
        QCOMPARE(canvas.ClipRect(), (platform::TRect{0, 0, 500, 300}));
    }

    void shrinkingReleasesWhatTheScreensCannotShow()
    {
        const QSize desktop = QGuiApplication::primaryScreen()->virtualSize();
        qint64 screensArea = 0;
        for (const QScreen* screen : QGuiApplication::screens())
            screensArea += qint64(screen->geometry().width()) * screen->geometry().height();
        QWidget owner;
        platform::TCanvas canvas(&owner);
        canvas.SetClientSize(desktop.width() * 4, desktop.height() * 3);
        const QPoint onScreen(desktop.width() - 1, desktop.height() - 1);
        canvas.Pixels(onScreen.x(), onScreen.y(), platform::clRed);
        canvas.Pixels(desktop.width() * 3, desktop.height() * 2, platform::clRed);

        canvas.SetClientSize(300, 200);
        const QSize kept = canvas.RetainedSize();
        QVERIFY(qint64(kept.width()) * kept.height() <= screensArea);
        QVERIFY(kept.width() >= 300 && kept.height() >= 200);

        // Growing back to the screens' size brings back what was drawn there; beyond, it is gone.
        canvas.SetClientSize(desktop.width(), desktop.height());
        QCOMPARE(canvas.Pixels(onScreen.x(), onScreen.y()), platform::clRed);
        canvas.SetClientSize(desktop.width() * 4, desktop.height() * 3);
        QCOMPARE(canvas.Pixels(desktop.width() * 3, desktop.height() * 2), platform::clBlack);
    }

    void shrinkingWithinTheScreensKeepsEverything()
    {
        QWidget owner;
        platform::TCanvas canvas(&owner);
        canvas.SetClientSize(400, 300);
        canvas.Pixels(399, 299, platform::clRed);
        canvas.SetClientSize(100, 100);
        QCOMPARE(canvas.RetainedSize(), QSize(400, 300));
        canvas.SetClientSize(400, 300);
        QCOMPARE(canvas.Pixels(399, 299), platform::clRed);
    }
};

FIGURES_QTEST_MAIN(CanvasTest)
#include "canvas_test.moc"
