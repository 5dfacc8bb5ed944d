// The undo history on its own: every state comes back exactly, whatever its size and colours,
// and the budget drops the oldest states first.

#include "qt_test_main.h"
#include "window/canvas_history.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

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

// The first text differs for each i, so a state restored at the wrong index shows up even where
// pictures are equal. The fifth is empty when i is a multiple of 3 and "16" otherwise, which makes
// the history carry empty texts too.
Texts textsOf(int i)
{
    return {QString::number(i), "1", "1", "1", i % 3 ? "16" : "", "0"};
}

}  // namespace

// Each test builds its own CanvasHistory, so the slots share no state and can run in any order.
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

    void theBudgetDropsTheOldestStates()
    {
        std::vector<QImage> pictures;
        // Measures what the twelve pictures take under the default budget. Twelve states have
        // eleven steps between them, so a total of 1100 bytes would give a budget of 1100 / 11 * 4
        // = 400.
        CanvasHistory unbounded;
        for (int i = 0; i < 12; ++i) {
            pictures.push_back(randomPicture({200, 150}, quint32(i), false));
            unbounded.record(pictures.back(), textsOf(i), {});
        }
        // Room for about four of the differences.
        const std::size_t budget = unbounded.bytes() / 11 * 4;
        CanvasHistory history(budget);
        for (int i = 0; i < 12; ++i) {
            history.record(pictures[std::size_t(i)], textsOf(i), {});
            // Checked after each record, so old states have to go during the call and not at some
            // later point.
            QVERIFY(history.bytes() <= budget);
        }
        QVERIFY(history.states() < 12);
        // The bounds are loose because the random rectangles make the differences unequal in size.
        QVERIFY(history.states() >= 3);
        // The newest states are those kept, exactly.
        int i = 11;
        // Counts down from the newest index, so i ends at the oldest state kept: with five states
        // left, four undos bring it from 11 to 7, which is 12 - 5.
        while (const CanvasHistory::State* state = history.undo()) {
            --i;
            QCOMPARE(state->picture, pictures[std::size_t(i)]);
        }
        QCOMPARE(i, 12 - int(history.states()));

        // A difference beyond the whole budget leaves the current state alone.
        CanvasHistory tiny(16);
        tiny.record(pictures[0], textsOf(0), {});
        // Sixteen bytes cannot hold the step between two such pictures, so the older state goes
        // and the new one stays as the only state.
        tiny.record(pictures[1], textsOf(1), {});
        QCOMPARE(tiny.states(), std::size_t(1));
        QVERIFY(!tiny.canUndo());
        QCOMPARE(tiny.current()->picture, pictures[1]);
    }
};

FIGURES_QTEST_MAIN(HistoryTest)
#include "history_test.moc"
