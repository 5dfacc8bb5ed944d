// The undo history on its own: every state comes back exactly, whatever its size and colours,
// and the budget drops the oldest states first.

#include "qt_test_main.h"
#include "window/canvas_history.h"

#include <QRandomGenerator>
#include <QTest>

#include <malloc.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define FIGURES_HEAP_COUNTED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FIGURES_HEAP_COUNTED 0
#endif
#endif
#ifndef FIGURES_HEAP_COUNTED
#define FIGURES_HEAP_COUNTED 1
#endif

namespace {

using Texts = CanvasHistory::Texts;

// The canvas's six colours at random, with a few other colours where odd is set.
QImage randomPicture(QSize size, quint32 seed, bool odd)
{
    static constexpr QRgb kColours[] = {0xFF000000, 0xFFFF0000, 0xFF00FF00,
                                        0xFFFFFF00, 0xFF0000FF, 0xFFFFFFFF};
    // The seed fixes the whole sequence, so the same size and seed give the same picture again.
    // aNewStateAfterUndoDropsTheRedoStates relies on this when it builds picture 1 a second time
    // instead of keeping it.
    QRandomGenerator random(seed);
    QImage picture(size, QImage::Format_RGB32);
    // A QImage made from a size holds uninitialised pixels, so the part outside the random
    // rectangle needs a defined colour before pictures can be compared.
    picture.fill(kColours[0]);
    // A changed rectangle of its own, as a drawing leaves.
    const int left = random.bounded(size.width()), top = random.bounded(size.height());
    // bounded(n) gives 0 to n - 1, so the rectangle holds at least the bottom right pixel. The
    // size must not be empty.
    for (int y = top; y < size.height(); ++y)
        for (int x = left; x < size.width(); ++x)
            picture.setPixel(x, y, kColours[random.bounded(6)]);
    // 0xFF123456 is not in kColours, so one pixel is enough to take the picture beyond the six
    // colours.
    if (odd)
        picture.setPixel(size.width() - 1, size.height() - 1, 0xFF123456);
    return picture;
}

Texts textsOf(int i) { return {QString::number(i), "1", "1", "1", i % 3 ? "16" : "", "0"}; }

// Whether heapInUse() tells: glibc's heap, without the sanitizer's, and with its per-thread cache
// off (the test's environment sets it so), which would count the chunks it keeps as in use.
bool heapCounted()
{
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    return FIGURES_HEAP_COUNTED && tunables
           && std::string_view(tunables).find("glibc.malloc.tcache_count=0")
                  != std::string_view::npos;
}

// What the heap has handed out on this thread's arena and not had back.
std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The pictures of a long session: sizes that change now and then, a changed rectangle of each
// one's own, and colours beyond the palette at times.
std::vector<QImage> longSession(int states)
{
    static constexpr QSize kSizes[] = {{120, 90}, {200, 150}, {160, 200}, {64, 48}};
    std::vector<QImage> pictures;
    for (int i = 0; i < states; ++i)
        pictures.push_back(randomPicture(kSizes[i / 40 % 4], quint32(i), i % 7 == 0));
    return pictures;
}

// A recipe a step longer for each state, replaced by another (an opened picture's) now and then.
class GrowingRecipe {
public:
    CanvasHistory::RecipeMark next(int i)
    {
        if (i % 90 == 0) {
            recipe_ = std::make_shared<figures::Recipe>();
            recipe_->addCanvas(200, 200);
        }
        recipe_->addClear();
        return {recipe_, recipe_->steps().size()};
    }

private:
    std::shared_ptr<figures::Recipe> recipe_;
};

}  // namespace

class HistoryTest : public QObject {
    Q_OBJECT

private slots:
    void everyStateComesBackExactly_data()
    {
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::addColumn<bool>("odd");
        QTest::newRow("one size") << QList<QSize>{{64, 48}, {64, 48}, {64, 48}, {64, 48}} << false;
        QTest::newRow("grown and shrunk between states")
            << QList<QSize>{{64, 48}, {100, 48}, {100, 90}, {30, 20}, {64, 48}} << false;
        QTest::newRow("colours beyond the palette")
            << QList<QSize>{{64, 48}, {64, 48}, {80, 60}} << true;
    }
    // Records one state per size, walks back to the first and forward to the last, and compares
    // picture and texts at every step, so both directions across each change of size are covered.
    void everyStateComesBackExactly()
    {
        QFETCH(QList<QSize>, sizes);
        QFETCH(bool, odd);
        CanvasHistory history;
        std::vector<QImage> pictures;
        for (int i = 0; i < sizes.size(); ++i) {
            // Only odd indexes get the extra colour: with three sizes that is picture 1, so the
            // history goes from the six colours to another one and back.
            pictures.push_back(randomPicture(sizes[i], quint32(i), odd && i % 2));
            history.record(pictures.back(), textsOf(i), {});
        }
        // Also a state equal to the one before: nothing changed, and it still is a state.
        pictures.push_back(pictures.back());
        // The picture repeats but the texts take the next index: after four sizes this records
        // textsOf(4) behind textsOf(3).
        history.record(pictures.back(), textsOf(int(pictures.size()) - 1), {});
        const int last = int(pictures.size()) - 1;
        QVERIFY(!history.canRedo());
        QVERIFY(!history.redo());
        // The newest state is already the current one, so the first undo must give the one before
        // it: with five states, index 3.
        for (int i = last - 1; i >= 0; --i) {
            const CanvasHistory::State* state = history.undo();
            QVERIFY(state);
            QCOMPARE(state->picture, pictures[std::size_t(i)]);
            QCOMPARE(state->texts, textsOf(i));
        }
        QVERIFY(!history.canUndo());
        // An undo at the oldest state returns null and must leave that state current, as the next
        // check shows.
        QVERIFY(!history.undo());
        QCOMPARE(history.current()->picture, pictures[0]);
        for (int i = 1; i <= last; ++i) {
            const CanvasHistory::State* state = history.redo();
            QVERIFY(state);
            QCOMPARE(state->picture, pictures[std::size_t(i)]);
            QCOMPARE(state->texts, textsOf(i));
        }
    }

    // Records states 0 to 3 and goes back twice to state 1. The new record then replaces 2 and 3,
    // which leaves 0, 1 and the new one: three states.
    void aNewStateAfterUndoDropsTheRedoStates()
    {
        CanvasHistory history;
        for (int i = 0; i < 4; ++i)
            history.record(randomPicture({40, 30}, quint32(i), false), textsOf(i), {});
        history.undo();
        history.undo();
        const QImage other = randomPicture({40, 30}, 99, false);
        history.record(other, textsOf(9), {});
        QCOMPARE(history.states(), std::size_t(3));
        QVERIFY(!history.canRedo());
        QCOMPARE(history.undo()->picture, randomPicture({40, 30}, 1, false));
        QCOMPARE(history.redo()->picture, other);
        QCOMPARE(history.current()->texts, textsOf(9));
    }

    // A state that looks as the current one, black beyond either picture's size, is no step;
    // the states to redo stay.
    void aStateThatLooksAsTheCurrentIsNoStep_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<int>("texts");
        QTest::addColumn<bool>("step");
        const QImage current = randomPicture({40, 30}, 1, false);
        QImage larger(60, 50, QImage::Format_RGB32);
        larger.fill(0xFF000000);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                larger.setPixel(x, y, current.pixel(x, y));
        QImage onePixel = current.copy();
        onePixel.setPixel(39, 29, onePixel.pixel(39, 29) ^ 0x00FFFFFF);
        QImage beyond = larger.copy();
        beyond.setPixel(59, 49, 0xFFFFFFFF);
        QTest::newRow("the same") << current << 1 << false;
        QTest::newRow("larger, black beyond") << larger << 1 << false;
        QTest::newRow("other texts") << current << 2 << true;
        QTest::newRow("a pixel changed") << onePixel << 1 << true;
        QTest::newRow("larger, a pixel beyond") << beyond << 1 << true;
    }
    void aStateThatLooksAsTheCurrentIsNoStep()
    {
        QFETCH(QImage, picture);
        QFETCH(int, texts);
        QFETCH(bool, step);
        CanvasHistory history;
        history.record(randomPicture({40, 30}, 0, false), textsOf(0), {});
        history.record(randomPicture({40, 30}, 1, false), textsOf(1), {});
        history.record(randomPicture({40, 30}, 2, false), textsOf(2), {});
        history.undo();
        QCOMPARE(history.record(picture, textsOf(texts), {}), step);
        QCOMPARE(history.canRedo(), !step);
        QCOMPARE(history.current()->texts, textsOf(step ? texts : 1));
        QCOMPARE(history.undo()->picture, randomPicture({40, 30}, step ? 1 : 0, false));
    }

    // A state in place of the newest one: the step before leads to it; one that looks as the
    // step before leaves that step the newest.
    void theNewestStateReplaced()
    {
        const QImage a = randomPicture({40, 30}, 1, false);
        const QImage b = randomPicture({50, 30}, 2, false);
        const QImage c = randomPicture({40, 20}, 3, true);
        CanvasHistory history;
        history.record(a, textsOf(1), {});
        QVERIFY(history.replaceNewest(b, textsOf(2), {}));  // the only state
        QVERIFY(!history.canUndo());
        QCOMPARE(history.current()->picture, b);
        history.record(a, textsOf(1), {});
        QVERIFY(history.replaceNewest(c, textsOf(3), {}));
        QCOMPARE(history.current()->picture, c);
        QCOMPARE(history.undo()->picture, b);
        QCOMPARE(history.current()->texts, textsOf(2));
        QCOMPARE(history.redo()->picture, c);
        QVERIFY(!history.replaceNewest(b, textsOf(2), {}));
        QCOMPARE(history.current()->picture, b);
        QVERIFY(!history.canUndo() && !history.canRedo());
    }

    // What bytes() says against what the heap holds for the history, all but the current
    // picture: never less, and not much more.
    void itHoldsWhatItSaysItHolds()
    {
        if (!heapCounted())
            QSKIP("needs glibc's heap with GLIBC_TUNABLES=glibc.malloc.tcache_count=0");
        const std::vector<QImage> pictures = longSession(300);
        {
            // What Qt and zlib set up once, on their first use, stays.
            CanvasHistory warmUp;
            for (int i = 0; i < 3; ++i)
                warmUp.record(pictures[std::size_t(i)], textsOf(i), GrowingRecipe().next(0));
            warmUp.undo();
            warmUp.redo();
        }
        const std::size_t base = heapInUse();
        {
            CanvasHistory history(std::size_t(1) << 30);
            GrowingRecipe recipe;
            const auto expectCounted = [&](int at) {
                const QImage& picture = history.current()->picture;
                // The current picture's pixels, and the little of QImage's own around them.
                const std::size_t held =
                    heapInUse() - base - std::size_t(picture.sizeInBytes()) - 1024;
                const std::size_t said = history.bytes();
                QVERIFY2(held <= said && said <= held + held / 4 + 16384,
                         qPrintable(QStringLiteral("after %1 states: %2 bytes held, %3 said")
                                        .arg(at)
                                        .arg(held)
                                        .arg(said)));
            };
            for (int i = 0; i < int(pictures.size()); ++i) {
                history.record(pictures[std::size_t(i)], textsOf(i), recipe.next(i));
                if (i % 50 == 49)
                    expectCounted(i + 1);
                if (QTest::currentTestFailed())
                    return;
            }
            // Undone states dropped by a new one give back what they took.
            for (int i = 0; i < 120; ++i)
                history.undo();
            history.record(pictures[5], textsOf(5), recipe.next(1));
            const std::size_t states = history.states();
            expectCounted(int(states));
            QCOMPARE(states, pictures.size() - 119);
        }
        // Gone with the history, the recipes included (but for a few bytes of the heap's own).
        QVERIFY(heapInUse() <= base + 4096);
    }

    void theBudgetDropsTheOldestStates()
    {
        std::vector<QImage> pictures;
        std::vector<CanvasHistory::RecipeMark> marks;
        GrowingRecipe recipe;
        CanvasHistory unbounded;
        for (int i = 0; i < 12; ++i) {
            pictures.push_back(randomPicture({200, 150}, quint32(i), false));
            marks.push_back(recipe.next(i));
            unbounded.record(pictures.back(), textsOf(i), marks.back());
        }
        // Room for about four of the states.
        const std::size_t budget = unbounded.bytes() / 11 * 4;
        CanvasHistory history(budget);
        for (int i = 0; i < 12; ++i) {
            history.record(pictures[std::size_t(i)], textsOf(i), marks[std::size_t(i)]);
            QVERIFY(history.bytes() <= budget);
        }
        QVERIFY(history.states() < 12);
        QVERIFY(history.states() >= 3);
        // What is left counts as the same states recorded alone: the oldest with no difference,
        // holding its recipe's first steps.
        const int kept = int(history.states());
        CanvasHistory alone;
        for (int i = 12 - kept; i < 12; ++i)
            alone.record(pictures[std::size_t(i)], textsOf(i), marks[std::size_t(i)]);
        QCOMPARE(history.bytes(), alone.bytes());
        // The newest states are those kept, exactly, with their recipes.
        int i = 11;
        while (const CanvasHistory::State* state = history.undo()) {
            --i;
            QCOMPARE(state->picture, pictures[std::size_t(i)]);
            QVERIFY(state->recipe == marks[std::size_t(i)]);
        }
        QCOMPARE(i, 12 - kept);

        // A difference beyond the whole budget leaves the current state alone.
        CanvasHistory tiny(16);
        tiny.record(pictures[0], textsOf(0), {});
        tiny.record(pictures[1], textsOf(1), {});
        QCOMPARE(tiny.states(), std::size_t(1));
        QVERIFY(!tiny.canUndo());
        QCOMPARE(tiny.current()->picture, pictures[1]);
    }
};

FIGURES_QTEST_MAIN(HistoryTest)
#include "history_test.moc"
