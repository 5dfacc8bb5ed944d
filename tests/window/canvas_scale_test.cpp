// The canvas at a device pixel ratio other than 1 (QT_SCALE_FACTOR, set by the test's runs): every
// canvas pixel is painted as the same block of screen pixels, and the canvas covers the client
// area in whole blocks.

#include "qt_test_main.h"
#include "window/Unit1.h"

#include <QImage>
#include <QTest>

#include <cmath>
#include <memory>

class CanvasScaleTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        form_ = std::make_unique<TForm1>();
        form_->Timer1->SetEnabled(false);
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }
    void cleanup() { form_.reset(); }

    void theCanvasCoversTheClientAreaInWholeBlocks()
    {
        const qreal ratio = form_->devicePixelRatioF();
        const qreal factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
        QCOMPARE(ratio, factor);
        const int block = std::max(1, qRound(ratio));
        QCOMPARE(form_->Canvas->BlockSize(), block);
        const platform::TRect clip = form_->Canvas->ClipRect();
        QCOMPARE(clip.Right, int(std::ceil(form_->width() * ratio / block - 1e-9)));
        QCOMPARE(clip.Bottom, int(std::ceil(form_->height() * ratio / block - 1e-9)));
        // Ctrl+S saves the canvas's own pixels.
        QCOMPARE(form_->Canvas->ClientImage().size(), QSize(clip.Right, clip.Bottom));
    }

    // A red and a white pixel side by side, then a lone teal one: in the screen's pixels each
    // is a block x block square, and the pixels round them stay black.
    void everyCanvasPixelIsTheSameBlockOfScreenPixels()
    {
        platform::TCanvas& canvas = *form_->Canvas;
        const int block = canvas.BlockSize();
        struct Point {
            int x, y;
            platform::TColor color;
        };
        // Below the inputs, left of the buttons, at even and odd coordinates.
        const Point points[] = {{300, 300, platform::clRed},
                                {301, 300, platform::clWhite},
                                {303, 301, platform::clTeal},
                                {50, 333, platform::clRed}};
        for (const Point& p : points)
            canvas.Pixels(p.x, p.y, p.color);
        const QImage shown = form_->grab().toImage();
        QCOMPARE(shown.devicePixelRatio(), form_->devicePixelRatioF());

        auto colorAt = [&](int x, int y) { return platform::fromQRgb(shown.pixel(x, y)); };
        for (int y = 296; y < 306; ++y) {
            for (int x = 296; x < 306; ++x) {
                platform::TColor expected = platform::clBlack;
                for (const Point& p : points)
                    if (p.x == x && p.y == y)
                        expected = p.color;
                for (int dy = 0; dy < block; ++dy)
                    for (int dx = 0; dx < block; ++dx)
                        QCOMPARE(colorAt(x * block + dx, y * block + dy), expected);
            }
        }
        QCOMPARE(colorAt(50 * block, 333 * block + block - 1), platform::clRed);
        QCOMPARE(colorAt(50 * block, 333 * block + block), platform::clBlack);
    }

private:
    std::unique_ptr<TForm1> form_;
};

FIGURES_QTEST_MAIN(CanvasScaleTest)
#include "canvas_scale_test.moc"
