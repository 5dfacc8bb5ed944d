// The live view's memory on its own: when a tick rests, blanks or draws, after what it drew, a
// hold and a release.

#include "window/live_view.h"

#include <QTest>

#include <functional>

namespace {

using Texts = LiveView::Texts;
using Before = std::function<void(LiveView&)>;

// The three sets feed every row: kOther differs from kTexts in its first text alone, kOneEmpty in
// its fifth, which is empty.
const Texts kTexts{"90", "1", "1", "1", "16", "0"};
const Texts kOther{"91", "1", "1", "1", "16", "0"};
const Texts kOneEmpty{"90", "1", "1", "1", "", "0"};

}  // namespace

// QVariant carries the table's cells, so addColumn and QFETCH need these types registered, and the
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Before)
Q_DECLARE_METATYPE(Texts)
Q_DECLARE_METATYPE(LiveView::Tick)

class LiveViewTest : public QObject {
    Q_OBJECT

private slots:
    // A tick for kTexts (or the texts given) on the canvas at version 5, after what came before.
    void whatATickDoes_data()
    {
        // The setup is itself a cell: a function run on a fresh view just before the one tick that
        // is checked.
        QTest::addColumn<Before>("before");
        QTest::addColumn<Texts>("texts");
        QTest::addColumn<LiveView::Tick>("tick");
        using Tick = LiveView::Tick;
        const Before nothing = [](LiveView&) {};
        QTest::newRow("nothing drawn yet") << nothing << kTexts << Tick::figure;
        for (int empty = 0; empty < 6; ++empty) {
            Texts texts = kTexts;
            texts[empty].clear();
            QTest::addRow("input %d empty", empty) << nothing << texts << Tick::blank;
        }
        // The tick comes at version 5 too, so texts and canvas both match what was drawn.
        const Before drawn = [](LiveView& view) { view.drawn(kTexts, 5); };
        QTest::newRow("drawn, the canvas untouched") << drawn << kTexts << Tick::rest;
        QTest::newRow("drawn, then an input emptied") << drawn << kOneEmpty << Tick::blank;
        QTest::newRow("drawn for other texts") << drawn << kOther << Tick::figure;
        // The same texts drawn at version 4 no longer count at version 5.
        QTest::newRow("drawn, the canvas changed since")
            << Before([](LiveView& view) { view.drawn(kTexts, 4); }) << kTexts << Tick::figure;
        // Texts and version still match here; forget() alone makes the tick draw again.
        QTest::newRow("drawn, then a figure drawn at once over it") << Before([](LiveView& view) {
            view.drawn(kTexts, 5);
            view.forget();
        }) << kTexts << Tick::figure;
        const Before held = [](LiveView& view) { view.hold(kTexts); };
        QTest::newRow("held at these texts") << held << kTexts << Tick::rest;
        QTest::newRow("held at other texts") << held << kOther << Tick::figure;
        // A hold goes before the blank: the same texts after a drawing give blank, as a row above
        // shows.
        QTest::newRow("held at texts with one empty")
            << Before([](LiveView& view) { view.hold(kOneEmpty); }) << kOneEmpty << Tick::rest;
        QTest::newRow("held, then released") << Before([](LiveView& view) {
            view.hold(kTexts);
            view.release();
        }) << kTexts << Tick::figure;
        // next() changes the view: the tick for kOther ends the hold, so the second tick, at the
        // held texts again, draws instead of resting.
        QTest::newRow("held, then other texts ticked: the hold is gone")
            << Before([](LiveView& view) {
                   view.hold(kTexts);
                   QCOMPARE(view.next(kOther, 5), LiveView::Tick::figure);
               })
            << kTexts << Tick::figure;
        QTest::newRow("held, then Clear") << Before([](LiveView& view) {
            view.hold(kTexts);
            view.cleared();
        }) << kTexts << Tick::figure;
        // cleared() ends a hold set by hold(), as above, but not one set by holdStopped().
        QTest::newRow("held at a figure Esc stopped, then Clear") << Before([](LiveView& view) {
            view.holdStopped(kTexts);
            view.cleared();
        }) << kTexts << Tick::rest;
        // The later hold() replaces the stopped one even at the same texts, so cleared() ends it.
        QTest::newRow("held at a stopped figure, then held by an undo, then Clear")
            << Before([](LiveView& view) {
                   view.holdStopped(kTexts);
                   view.hold(kTexts);
                   view.cleared();
               })
            << kTexts << Tick::figure;
        // Holding at kOther leaves the memory of the drawing in place. The tick's texts end the
        // hold, and as they match the drawing at version 5 there is nothing to draw.
        QTest::newRow("drawn, then held elsewhere and released by these texts")
            << Before([](LiveView& view) {
                   view.drawn(kTexts, 5);
                   view.hold(kOther);
               })
            << kTexts << Tick::rest;
    }
    void whatATickDoes()
    {
        QFETCH(Before, before);
        QFETCH(Texts, texts);
        QFETCH(LiveView::Tick, tick);
        LiveView view;
        before(view);
        QCOMPARE(view.next(texts, 5), tick);
    }
};

// LiveView is driven by plain calls here, so no application object is made.
QTEST_APPLESS_MAIN(LiveViewTest)
#include "live_view_test.moc"
