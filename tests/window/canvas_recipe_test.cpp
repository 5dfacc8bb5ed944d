// The canvas's recipe on its own: each step after the canvas it was drawn on, the drawing in
// progress as far as it has got, the steps undone going with the next one, and no recipe once the
// canvas cannot be told by one.

#include "window/canvas_recipe.h"

#include <QTest>

#include <cstdint>
#include <functional>

namespace {

using figures::StepKind;

const figures::Parameters kValues{90, 1, 2, 3, 16, 0};
const figures::RecipeStep kLive{StepKind::live, 0, 0, kValues, std::nullopt};
const figures::RecipeStep kClear{StepKind::clear, 0, 0, {}, std::nullopt};
const figures::RecipeStep kBlank{StepKind::blank, 0, 0, {}, std::nullopt};
const QSize kCanvas(640, 480);

// The recipe and the canvas's trims counter it reads.
struct Subject {
    std::uint64_t trims = 0;
    CanvasRecipe recipe{[this] { return trims; }};
};
using Action = std::function<void(Subject&)>;

}  // namespace

Q_DECLARE_METATYPE(Action)

class CanvasRecipeTest : public QObject {
    Q_OBJECT

private slots:
    void stepsComeAfterTheCanvasTheyWereDrawnOn()
    {
        Subject s;
        s.recipe.add(kLive, kCanvas);
        s.recipe.add(kClear, kCanvas);
        s.recipe.add(kBlank, QSize(800, 600));
        QCOMPARE(s.recipe.text(std::nullopt, QSize(800, 600)),
                 QByteArray("Figures recipe 1\ncanvas 640 480\nlive 90 1 2 3 16 0\nclear\n"
                            "canvas 800 600\nblank\n"));
        // The picture saved is of the size the canvas has now.
        QCOMPARE(s.recipe.text(std::nullopt, QSize(300, 200)),
                 QByteArray("Figures recipe 1\ncanvas 640 480\nlive 90 1 2 3 16 0\nclear\n"
                            "canvas 800 600\nblank\ncanvas 300 200\n"));
    }

    // A drawing started on one canvas and saved on a larger one; then its end.
    void theDrawingInProgressAsFarAsTheCanvasShowsIt()
    {
        Subject s;
        s.recipe.add(kClear, kCanvas);
        s.recipe.startDrawing(kLive, QSize(500, 400));
        QCOMPARE(s.recipe.text(figures::DrawingStop{0, 12, 0}, kCanvas),
                 QByteArray("Figures recipe 1\ncanvas 640 480\nclear\ncanvas 500 400\n"
                            "live 90 1 2 3 16 0 stopped 0 12\ncanvas 640 480\n"));
        // Not shown yet: not in the recipe.
        QCOMPARE(s.recipe.text(std::nullopt, kCanvas),
                 QByteArray("Figures recipe 1\ncanvas 640 480\nclear\n"));
        s.recipe.endDrawing(true, figures::DrawingStop{0, 30, 0});
        const QByteArray stopped("Figures recipe 1\ncanvas 640 480\nclear\ncanvas 500 400\n"
                                 "live 90 1 2 3 16 0 stopped 0 30\ncanvas 640 480\n");
        QCOMPARE(s.recipe.text(std::nullopt, kCanvas), stopped);
        // Ended, it is no drawing in progress any more.
        QCOMPARE(s.recipe.text(figures::DrawingStop{0, 40, 0}, kCanvas), stopped);
        // A drawing that left the canvas as it was is no step.
        s.recipe.startDrawing(kLive, kCanvas);
        s.recipe.endDrawing(false, std::nullopt);
        QCOMPARE(s.recipe.text(std::nullopt, kCanvas), stopped);
    }

    void stepsUndoneGoWithTheNextStep()
    {
        Subject s;
        s.recipe.add(kLive, kCanvas);
        const CanvasHistory::RecipeMark first = s.recipe.mark();
        s.recipe.add(kClear, kCanvas);
        const CanvasHistory::RecipeMark second = s.recipe.mark();
        const QByteArray live("Figures recipe 1\ncanvas 640 480\nlive 90 1 2 3 16 0\n");
        s.recipe.restore(first);
        QCOMPARE(s.recipe.text(std::nullopt, kCanvas), live);
        s.recipe.restore(second);
        QCOMPARE(s.recipe.text(std::nullopt, kCanvas), live + "clear\n");
        s.recipe.restore(first);
        s.recipe.add(kBlank, kCanvas);
        QCOMPARE(s.recipe.text(std::nullopt, kCanvas), live + "blank\n");
    }

    // Each leaves the canvas without a recipe; the steps after it add none.
    void noRecipeOnceTheCanvasCannotBeToldByOne_data()
    {
        QTest::addColumn<Action>("action");
        QTest::newRow("the canvas let hidden pixels go") << Action([](Subject& s) { ++s.trims; });
        QTest::newRow("a canvas beyond a recipe's sides")
            << Action([](Subject& s) { s.recipe.add(kClear, QSize(16385, 10)); });
        QTest::newRow("a canvas beyond a recipe's area")
            << Action([](Subject& s) { s.recipe.add(kClear, QSize(16384, 16384)); });
        QTest::newRow("a picture opened without one")
            << Action([](Subject& s) { s.recipe.replace(std::nullopt); });
    }
    void noRecipeOnceTheCanvasCannotBeToldByOne()
    {
        QFETCH(Action, action);
        Subject s;
        s.recipe.add(kLive, kCanvas);
        action(s);
        s.recipe.add(kClear, kCanvas);
        QCOMPARE(s.recipe.text(std::nullopt, kCanvas), QByteArray());
        QVERIFY(!s.recipe.mark().recipe);
        // A state from before comes back with its recipe; a picture opened with one carries it.
        figures::Recipe opened;
        opened.addCanvas(200, 100);
        opened.addBlank();
        s.recipe.replace(opened);
        s.recipe.add(kClear, QSize(200, 100));
        QCOMPARE(s.recipe.text(std::nullopt, QSize(200, 100)),
                 QByteArray("Figures recipe 1\ncanvas 200 100\nblank\nclear\n"));
    }

    // Beyond what a recipe's text may hold, the picture saved carries none, and the recipe goes
    // rather than grow on for as long as the window is used.
    void aRecipeTooLongIsNotSaved()
    {
        Subject s;
        // Each on a canvas of another size than the one before: two lines a step.
        for (std::size_t i = 0; i < figures::Recipe::kMaxLines / 2; ++i)
            s.recipe.add(kClear, QSize(640 + int(i % 2), 480));
        QCOMPARE(s.recipe.text(std::nullopt, kCanvas), QByteArray());
        QVERIFY(!s.recipe.mark().recipe);
        s.recipe.add(kClear, kCanvas);
        QVERIFY(!s.recipe.mark().recipe);
    }
};

QTEST_APPLESS_MAIN(CanvasRecipeTest)
#include "canvas_recipe_test.moc"
