#pragma once
// A session of the main form for the window tests: the form of form_fixture.h with the error
// reports collected, and the steps and checks the tests of its drawings, saves, openings and
// history share.

#include "figure/recipe.h"
#include "figure/surface.h"
#include "platform/application.h"
#include "platform/colors.h"
#include "platform/errors.h"
#include "platform/picture.h"
#include "form_fixture.h"

#include <QFile>
#include <QImage>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// A sweep of many seconds, far beyond one slice.
inline const QStringList kLongSweep = {"4000", "4", "4", "4", "32", "1"};

// Sliced drawings end long before this; only a hang reaches it.
inline constexpr int kDrawingTimeout = 300000;

// The pixels where the canvas differs from expected.
inline int differences(const platform::TCanvas& canvas, const figures::MemorySurface& expected)
{
    int count = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            count += canvas.Pixels(x, y) != expected.pixel(x, y);
    return count;
}

// What the canvas would hold after PlotFigure calls on a black canvas of its size.
inline figures::MemorySurface blankLike(const platform::TCanvas& canvas)
{
    return figures::MemorySurface(canvas.ClipRect().Right, canvas.ClipRect().Bottom);
}

class FormSession : protected FormFixture {
protected:
    // For init() and cleanup().
    void startSession()
    {
        // Settings (the folder saved to) of this test's own, neither the user's nor those of
        // another test running at the same time; read first after the first start.
        QVERIFY(settings_.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings_.path()));
        makeForm();
        reports_.clear();
        platform::Application->SetErrorReporter(
            [this](const std::string&, const std::string& text) { reports_.push_back(text); });
    }
    void endSession()
    {
        platform::Application->SetErrorReporter(nullptr);
        form_.reset();
    }

    // Ticks the live view until it rests, as the timer would: the window is then at a step.
    void settle()
    {
        for (int tick = 0; tick < 50; ++tick) {
            QTRY_VERIFY_WITH_TIMEOUT(!form_->CurrentDrawing().running(), kDrawingTimeout);
            const std::uint64_t version = form_->Canvas->Version();
            form_->Timer1Timer(form_->Timer1);
            if (!form_->CurrentDrawing().running() && form_->Canvas->Version() == version)
                return;
        }
        QFAIL("the live view does not rest");
    }
    // The recipe the PNG at path carries draws its very pixels.
    void expectReplays(const QString& path)
    {
        QFile png(path);
        QVERIFY(png.open(QIODevice::ReadOnly));
        QCOMPARE(png.read(8), QByteArray(platform::kPngSignature, 8));
        const platform::PngRecipe read = platform::readPngRecipe(png, 1 << 22);
        QCOMPARE(int(read.status), int(platform::PngRecipe::Status::found));
        auto parsed = figures::parseRecipe(read.text.toStdString());
        QVERIFY(std::holds_alternative<figures::Recipe>(parsed));
        const figures::Recipe& recipe = std::get<figures::Recipe>(parsed);
        const auto [width, height] = recipe.extent();
        figures::RecipeCanvas canvas(width, height);
        figures::RecipeReplay replay(recipe, canvas);
        replay.run();
        const QImage saved = QImage(path).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(QSize(canvas.width(), canvas.height()), saved.size());
        int differing = 0;
        QRect where;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                if (platform::toQRgb(canvas.pixel(x, y)) != saved.pixel(x, y)) {
                    ++differing;
                    where |= QRect(x, y, 1, 1);
                }
        QVERIFY2(differing == 0,
                 qPrintable(QStringLiteral("%1 pixels differ within %2,%3 %4x%5:\n%6")
                                .arg(differing)
                                .arg(where.x())
                                .arg(where.y())
                                .arg(where.width())
                                .arg(where.height())
                                .arg(QString::fromLatin1(read.text))));
    }
    void saveTo(const QString& path)
    {
        form_->AskSavePath = [path](const QString&) { return path; };
        form_->SaveCanvas();
        QTRY_VERIFY(!form_->Saves().running());
    }
    // The canvas holds picture at its top left and black around it.
    void expectCanvas(const QImage& picture)
    {
        QImage expected(form_->Canvas->ClientImage().size(), QImage::Format_RGB32);
        expected.fill(0xFF000000);
        for (int y = 0; y < std::min(picture.height(), expected.height()); ++y)
            for (int x = 0; x < std::min(picture.width(), expected.width()); ++x)
                expected.setPixel(x, y, picture.pixel(x, y));
        QCOMPARE(form_->Canvas->ClientImage(), expected);
    }
    void expectIdle()
    {
        const std::uint64_t version = form_->Canvas->Version();
        for (int tick = 0; tick < 3; ++tick)
            form_->Timer1Timer(form_->Timer1);
        QVERIFY(!form_->CurrentDrawing().running());
        QCOMPARE(form_->Canvas->Version(), version);
    }
    // The texts of the error reports, in order.
    std::vector<std::string> reports_;

private:
    QTemporaryDir settings_;
};
