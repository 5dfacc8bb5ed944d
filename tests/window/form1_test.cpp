// The main window driven by keys and clicks: layout, start values, focus and mnemonics, the live
// view, clearing, the sweeps and the error report.
//
// Cases, in order:
//   layout: designedBoundsUntilShown, startValuesTopToBottom, controls, accessibleInputs,
//     accessibleProgressBar, inputColours, fillsWorkAreaWhenShownAndWhenItChanges
//   keys and focus: tabOrderAndInitialFocus, enterAndSpaceClickTheFocusedButton, mnemonics
//   drawing: liveView, liveViewAddsEachValuesFigure, clearBlanksOnce, sweeps,
//     viewNormalFirstPixels
//   the application and its error report: applicationTitle, handlerErrorGoesToTheReport,
//     modalReportWhileTheTimerTicks
//   the canvas: canvasIsRetainedAndUnderTheControls, scrollBarsLeaveFiguresInPlace

#include "figure/plot.h"
#include "figure/surface.h"
#include "figure/sweeps.h"
#include "platform/errors.h"
#include "form_fixture.h"
#include "form_session.h"
#include "qt_test_main.h"
#include "window/Unit1.h"

#include <QAccessible>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

using platform::TColor;

// Registers the enum with Qt's meta-type system, so that sweeps_data can store a SweepVariant in a
// table column and sweeps can fetch it. It has to stand at global scope and ahead of the first use
// of the type in a column.
Q_DECLARE_METATYPE(figures::SweepVariant)

namespace {

// One call of the error reporter, kept as copies of its two strings so that a test can compare
// them after the handler has returned.
struct Report {
    std::string caption;
    std::string text;
};

// The pixel colour at a client point of the form as it appears on screen, controls included.
TColor shownPixel(QWidget& form, QPoint at)
{
    // grab renders the form together with its child widgets, so a control lying over the canvas
    // hides the figure here, whereas Canvas->Pixels would still return the drawing. An empty grab
    // gives kNoColor, which callers can tell from a drawn colour.
    const QImage shot = form.grab(QRect(at, QSize(1, 1))).toImage();
    return shot.isNull() ? platform::TCanvas::kNoColor : platform::fromQRgb(shot.pixel(0, 0));
}

// Counts over the canvas's present clip rectangle, so the result depends on the form's size at the
// time of the call. Right and Bottom are exclusive, and each comparison adds 0 or 1.
int nonBlackPixels(const platform::TCanvas& canvas)
{
    const platform::TRect clip = canvas.ClipRect();
    int count = 0;
    for (int y = clip.Top; y < clip.Bottom; ++y)
        for (int x = clip.Left; x < clip.Right; ++x)
            count += canvas.Pixels(x, y) != platform::clBlack;
    return count;
}

}  // namespace

// QtTest calls init before and cleanup after each test function, and again for each row of a _data
// table, so no case sees another's form, reports or beeps. The live view tests call Timer1Timer
// themselves to get a tick at a known point; only modalReportWhileTheTimerTicks switches Timer1
// on. Keys are sent to QApplication::focusWidget() because inside an input it is the inner line
// edit that holds the focus.
class Form1Test : public QObject, private FormFixture {
    Q_OBJECT

private slots:
    void init()
    {
        makeForm();
        reports_.clear();
        beeps_ = 0;
        // Takes the place of the modal error box. With the box, a handler that throws would block
        // inside mouseClick until somebody closed it; here the report is only stored for the test
        // to read.
        platform::Application->SetErrorReporter(
            [this](const std::string& caption, const std::string& text) {
                reports_.push_back({caption, text});
            });
        // Beeps are counted rather than sounded, which is how mnemonics tells a refused key from
        // one that was merely ignored.
        platform::Application->SetBeepHook([this] { ++beeps_; });
    }
    // Both hooks capture this and are held by the global Application, so they are taken off before
    // the form goes and before the test object itself can.
    void cleanup()
    {
        platform::Application->SetErrorReporter(nullptr);
        platform::Application->SetBeepHook(nullptr);
        form_.reset();
    }

    // Must run without show(), since showing the form makes it fill the work area and these
    // designed bounds would be gone.
    void designedBoundsUntilShown()
    {
        QCOMPARE(form_->windowTitle(), QStringLiteral("Form1"));
        QCOMPARE(form_->pos(), QPoint(192, 114));
        QCOMPARE(form_->size(), QSize(749, 520));
        QCOMPARE(form_->font().pixelSize(), 11);
        QCOMPARE(form_->Timer1->Interval(), 1);
    }

    // Checks the start values twice, by input index and by position on the form, because the two
    // orders differ. SpinEdit5 (top 104, value 16) sits above SpinEdit4 (top 136, value 1), so the
    // 16 moves from fifth place to fourth.
    void startValuesTopToBottom()
    {
        QCOMPARE(texts(), QStringList({"90", "1", "1", "1", "16", "0"}));

        std::vector<TSpinEdit*> sorted;
        for (int i = 0; i < 6; ++i)
            sorted.push_back(input(i));
        // The tops are all different (8, 40, 72, 104, 136, 168), so the order is definite although
        // std::sort is not stable.
        std::sort(sorted.begin(), sorted.end(),
                  [](auto* a, auto* b) { return a->geometry().top() < b->geometry().top(); });
        QStringList topToBottom;
        for (TSpinEdit* input : sorted)
            topToBottom << input->Text();
        QCOMPARE(topToBottom, QStringList({"90", "1", "1", "16", "1", "0"}));
    }

    // Bounds are relative to the control's parent, as geometry() gives them. Button captions are
    // written with their ampersand, since QPushButton::text() keeps it; dropping one from a row
    // would hide a lost mnemonic.
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<QString>("text");  // caption, or an input's hint
        QTest::newRow("Button1") << "Button1" << QRect(904, 528, 105, 25) << "&View Normal";
        QTest::newRow("SpinEdit1") << "SpinEdit1" << QRect(112, 8, 81, 22) << "Radius";
        QTest::newRow("SpinEdit2") << "SpinEdit2" << QRect(112, 40, 81, 22) << "Phase 1";
        QTest::newRow("SpinEdit3") << "SpinEdit3" << QRect(112, 72, 81, 22) << "Phase 2";
        QTest::newRow("SpinEdit4") << "SpinEdit4" << QRect(112, 136, 81, 22) << "Degree";
        QTest::newRow("Button2") << "Button2" << QRect(904, 664, 105, 25) << "&Clear";
        QTest::newRow("SpinEdit5") << "SpinEdit5" << QRect(112, 104, 81, 22) << "Density";
        QTest::newRow("Panel1") << "Panel1" << QRect(8, 8, 97, 25) << "Radius";
        QTest::newRow("Panel2") << "Panel2" << QRect(8, 40, 97, 25) << "Angle Phase (X)";
        QTest::newRow("Panel3") << "Panel3" << QRect(8, 72, 97, 25) << "Angle Phase (Y)";
        QTest::newRow("Panel4") << "Panel4" << QRect(8, 104, 97, 25) << "Density,Resolution";
        QTest::newRow("Panel5") << "Panel5" << QRect(8, 136, 97, 25) << "Degree";
        QTest::newRow("SpinEdit6") << "SpinEdit6" << QRect(112, 168, 81, 22) << "Gravity";
        QTest::newRow("Panel6") << "Panel6" << QRect(8, 168, 97, 25) << "Gravity";
        QTest::newRow("Button3") << "Button3" << QRect(904, 560, 105, 25) << "&View Reflection";
        QTest::newRow("Button4") << "Button4" << QRect(904, 592, 105, 25) << "View 3";
        QTest::newRow("Button5") << "Button5" << QRect(904, 624, 105, 25) << "&View 4";
    }
    void controls()
    {
        QFETCH(QString, name);
        QWidget* control = form_->findChild<QWidget*>(name);
        QVERIFY(control);
        QTEST(control->geometry(), "bounds");
        QString text;
        // Picks the text by the control's type. Whatever is neither a button nor a panel is taken
        // for a TSpinEdit without a check, so a row for another kind of control needs a branch of
        // its own before the last one.
        if (auto* button = qobject_cast<QPushButton*>(control))
            text = button->text();
        else if (auto* panel = dynamic_cast<TPanel*>(control))
            text = panel->text();
        else
            text = static_cast<TSpinEdit*>(control)->Hint();
        QTEST(text, "text");
    }

    // What a screen reader hears of each input: its caption as its name, its panel as its label,
    // a spin box with its value that the value interface and the actions step.
    void accessibleInputs_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("name");
        QTest::newRow("Radius") << "SpinEdit1" << "Panel1" << "Radius";
        QTest::newRow("Angle Phase (X)") << "SpinEdit2" << "Panel2" << "Angle Phase (X)";
        QTest::newRow("Angle Phase (Y)") << "SpinEdit3" << "Panel3" << "Angle Phase (Y)";
        // The numbers cross here: SpinEdit5 belongs to Panel4 and SpinEdit4 to Panel5, following
        // their places on the form and not their names.
        QTest::newRow("Density") << "SpinEdit5" << "Panel4" << "Density,Resolution";
        QTest::newRow("Degree") << "SpinEdit4" << "Panel5" << "Degree";
        QTest::newRow("Gravity") << "SpinEdit6" << "Panel6" << "Gravity";
    }
    void accessibleInputs()
    {
        QFETCH(QString, input);
        QFETCH(QString, panel);
        QFETCH(QString, name);
        auto* spin = form_->findChild<TSpinEdit*>(input);
        QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(spin);
        QVERIFY(a11y);
        QCOMPARE(a11y->role(), QAccessible::SpinBox);
        QCOMPARE(a11y->text(QAccessible::Name), name);
        // Name and description come from different sources. SpinEdit2, for example, is named
        // "Angle Phase (X)" after its panel but described by its hint, "Phase 1".
        QCOMPARE(a11y->text(QAccessible::Description), spin->Hint());
        // The line edit inside holds the focus, and is named alike.
        QCOMPARE(QAccessible::queryAccessibleInterface(spin->Editor())->text(QAccessible::Name),
                 name);

        // The link is checked from both ends: the input must report the panel as its label, and
        // the panel must report the input as what it labels. Qt keeps one accessible interface per
        // object, so comparing pointers is enough. A failed size check returns from the test, so
        // constFirst is not reached on an empty list.
        QAccessibleInterface* label =
            QAccessible::queryAccessibleInterface(form_->findChild<TPanel*>(panel));
        const auto labels = a11y->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.constFirst().first, label);
        const auto labelled = label->relations(QAccessible::Labelled);
        QCOMPARE(labelled.size(), 1);
        QCOMPARE(labelled.constFirst().first, a11y);

        // Starts at the largest int so that a single step up has to overflow.
        spin->SetText(QStringLiteral("2147483647"));
        QAccessibleValueInterface* value = a11y->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->currentValue().toInt(), 2147483647);
        QCOMPARE(a11y->text(QAccessible::Value), QStringLiteral("2147483647"));
        QCOMPARE(value->minimumStepSize().toInt(), 1);
        QAccessibleActionInterface* actions = a11y->actionInterface();
        QVERIFY(actions);
        actions->doAction(QAccessibleActionInterface::increaseAction());
        QCOMPARE(spin->Text(), QStringLiteral("-2147483648"));  // the step wraps, as the arrow's
        // The first step down wraps back from -2147483648 to 2147483647 and the second gives
        // 2147483646, so wrapping is covered in both directions.
        actions->doAction(QAccessibleActionInterface::decreaseAction());
        actions->doAction(QAccessibleActionInterface::decreaseAction());
        QCOMPARE(spin->Text(), QStringLiteral("2147483646"));
        value->setCurrentValue(-5);
        QCOMPARE(spin->Text(), QStringLiteral("-5"));
        // Number and text part ways for input that doesn't parse: the numeric value reads 0, while
        // the Value string still gives the reader what is actually in the field.
        spin->SetText(QStringLiteral("1.5"));
        QCOMPARE(value->currentValue().toInt(), 0);  // the value of a text that is no number
        QCOMPARE(a11y->text(QAccessible::Value), QStringLiteral("1.5"));
    }

    void accessibleProgressBar()
    {
        // Looked up by object name through QWidget, so the test relies on the name "ProgressBar"
        // and on the accessible role, not on the bar's class.
        QWidget* bar = form_->findChild<QWidget*>(QStringLiteral("ProgressBar"));
        QVERIFY(bar);
        QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(bar);
        QCOMPARE(a11y->role(), QAccessible::ProgressBar);
        QCOMPARE(a11y->text(QAccessible::Name), QStringLiteral("Drawing progress"));
    }

    void inputColours_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("background");
        QTest::addColumn<uint>("text");
        // A plain QLineEdit supplies the default colours, so the rows that expect base or
        // windowText follow whatever style and palette the tests run under. The literals are
        // TColor values, and the actual colours pass through fromQRgb before they are compared
        // with them.
        const QPalette standard = QLineEdit().palette();
        const uint base = platform::fromQRgb(standard.color(QPalette::Base).rgb());
        const uint windowText = platform::fromQRgb(standard.color(QPalette::Text).rgb());
        QTest::newRow("SpinEdit1") << "SpinEdit1" << base << windowText;
        QTest::newRow("SpinEdit2") << "SpinEdit2" << uint(platform::clInfoBk()) << windowText;
        QTest::newRow("SpinEdit3") << "SpinEdit3" << 0xC0DCC0u << windowText;
        QTest::newRow("SpinEdit4") << "SpinEdit4" << 0x808000u << 0xFFFFFFu;
        QTest::newRow("SpinEdit5") << "SpinEdit5" << 0x000080u << 0xFFFFFFu;
        QTest::newRow("SpinEdit6") << "SpinEdit6" << 0xF0CAA6u << windowText;
    }
    void inputColours()
    {
        QFETCH(QString, name);
        // The palette is read from the inner line edit, the widget that paints the text and its
        // background, and not from the TSpinEdit around it.
        const QPalette palette = form_->findChild<TSpinEdit*>(name)->Editor()->palette();
        QTEST(uint(platform::fromQRgb(palette.color(QPalette::Base).rgb())), "background");
        QTEST(uint(platform::fromQRgb(palette.color(QPalette::Text).rgb())), "text");
    }

    void fillsWorkAreaWhenShownAndWhenItChanges()
    {
        show();
        QScreen* screen = QGuiApplication::primaryScreen();
        // The frame, not the client area, has to match the work area, so any title bar and borders
        // count as part of it.
        QCOMPARE(form_->frameGeometry(), screen->availableGeometry());

        form_->setGeometry(50, 60, 400, 300);  // the user may move and resize it
        QCOMPARE(form_->geometry(), QRect(50, 60, 400, 300));
        // Qt signals are public, so the test can announce a work area change without a real one.
        // The rectangle sent is the old one; the form was moved away just before, so a refill
        // still shows.
        emit screen->availableGeometryChanged(screen->availableGeometry());
        QCOMPARE(form_->frameGeometry(), screen->availableGeometry());

        form_->setGeometry(50, 60, 400, 300);
        form_->showMinimized();
        // While minimized the form must not react to the change: the bounds set before minimizing
        // stay, ready for when it is restored.
        emit screen->availableGeometryChanged(screen->availableGeometry());
        QCOMPARE(form_->geometry(), QRect(50, 60, 400, 300));
    }

    void tabOrderAndInitialFocus()
    {
        show();
        // Tab follows this sequence and not the layout: Button2 comes between SpinEdit4 and
        // SpinEdit5, and SpinEdit5 comes after SpinEdit4 although it lies above it.
        QWidget* order[] = {form_->Button1,   form_->SpinEdit1, form_->SpinEdit2, form_->SpinEdit3,
                            form_->SpinEdit4, form_->Button2,   form_->SpinEdit5, form_->SpinEdit6,
                            form_->Button3,   form_->Button4,   form_->Button5};
        const int n = int(std::size(order));
        QVERIFY(order[0]->hasFocus());
        // Runs to i == n, so with 11 controls the last Tab has to go from Button5 round to
        // order[11 % 11], which is Button1.
        for (int i = 1; i <= n; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY2(order[i % n]->hasFocus(), qPrintable(order[i % n]->objectName()));
        }
        // Starts with the focus back on Button1, so the first Shift+Tab must wrap to Button5. Qt
        // delivers that key as Key_Backtab with the shift modifier.
        for (int i = n - 1; i >= 0; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QVERIFY2(order[i]->hasFocus(), qPrintable(order[i]->objectName()));
        }
    }

    // Sets no focus of its own: it builds on Button1 having it once the form is shown, as
    // tabOrderAndInitialFocus checks.
    void enterAndSpaceClickTheFocusedButton()
    {
        show();
        int clicks = 0;
        form_->Button1->OnClick = [&](TObject* sender) {
            // A failing QCOMPARE returns from the lambda only, before the count goes up, so a
            // wrong sender also shows in the clicks check that follows.
            QCOMPARE(sender, form_->Button1);
            ++clicks;
        };
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(clicks, 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(clicks, 2);
    }

    void mnemonics_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("clicked");  // empty: no button
        QTest::addColumn<int>("beeps");
        const int alt = Qt::AltModifier;
        // Button1, Button3 and Button5 share the V mnemonic. Button1 has to win even when the
        // focus is already on one of the others, where Qt by itself would step through the
        // candidates.
        QTest::newRow("alt+v on View Reflection") << "Button3" << int(Qt::Key_V) << alt << "Button1" << 0;
        QTest::newRow("alt+v on View 4") << "Button5" << int(Qt::Key_V) << alt << "Button1" << 0;
        QTest::newRow("alt+v in an input") << "SpinEdit2" << int(Qt::Key_V) << alt << "Button1" << 0;
        QTest::newRow("alt+c in an input") << "SpinEdit4" << int(Qt::Key_C) << alt << "Button2" << 0;
        // On a button the bare letter works as the mnemonic without Alt. Button4, "View 3", has no
        // ampersand, so V pressed there still goes to Button1.
        QTest::newRow("v on a button") << "Button4" << int(Qt::Key_V) << 0 << "Button1" << 0;
        QTest::newRow("c on a button") << "Button3" << int(Qt::Key_C) << 0 << "Button2" << 0;
        // In an input a bare letter counts as typing: it clicks nothing, is refused with one beep
        // and leaves the text as it was. Alt with an unmatched letter, in the last row, stays
        // silent.
        QTest::newRow("v in an input") << "SpinEdit1" << int(Qt::Key_V) << 0 << "" << 1;
        QTest::newRow("c in an input") << "SpinEdit6" << int(Qt::Key_C) << 0 << "" << 1;
        QTest::newRow("alt+x matches nothing") << "Button1" << int(Qt::Key_X) << alt << "" << 0;
    }
    void mnemonics()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        show();
        QString clicked;
        // The handlers are replaced so that no drawing starts. Names are appended, not assigned,
        // so a second click would show up as "Button1Button1" and fail the comparison.
        for (TButton* button : {form_->Button1, form_->Button2, form_->Button3, form_->Button4,
                                form_->Button5})
            button->OnClick = [&clicked, button](TObject*) { clicked += button->objectName(); };
        QWidget* target = form_->findChild<QWidget*>(focus);
        target->setFocus();
        QVERIFY(target->hasFocus());
        const QString textBefore =
            dynamic_cast<TSpinEdit*>(target) ? static_cast<TSpinEdit*>(target)->Text() : QString();

        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTEST(clicked, "clicked");
        QTEST(beeps_, "beeps");
        QVERIFY(target->hasFocus());  // Qt's own handling would move the focus to a V button
        if (auto* input = dynamic_cast<TSpinEdit*>(target))
            QCOMPARE(input->Text(), textBefore);
    }

    // The texts are in the order SpinEdit1 to SpinEdit6, so index 0 is Radius, 2 is Phase 2, 4 is
    // Density and 5 is Gravity. The points are samples the figure must colour. Rows without points
    // rely on the pixel count instead.
    void liveView_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<QPoint>>("red");
        QTest::addColumn<QList<QPoint>>("white");
        QTest::addColumn<int>("drawn");     // non-black pixels afterwards, -1: not counted
        QTest::addColumn<bool>("blanked");  // the earlier drawing is gone
        const QStringList start = {"90", "1", "1", "1", "16", "0"};
        // Works on a copy of the start texts, so one row's change doesn't carry over into the
        // next.
        auto with = [&](int index, const QString& text) {
            QStringList texts = start;
            texts[index] = text;
            return texts;
        };
        // The first red point is the centre (640, 250) moved down by the radius: 250 + 90 = 340.
        QTest::newRow("start values")
            << start << QList<QPoint>{{640, 340}, {648, 340}, {730, 254}, {648, 160}}
            << QList<QPoint>{{310, 402}, {334, 390}, {502, 615}, {278, 413}} << -1 << false;
        // With gravity 1 the point (640, 340) moves to (320, 170), half of each coordinate.
        QTest::newRow("gravity 1") << with(5, "1") << QList<QPoint>{{320, 170}}
                                   << QList<QPoint>{{255, 111}} << -1 << false;
        // With both signs turned, the figure is drawn again but mirrored: the red point goes from
        // 250 + 90 = 340 to 250 - 90 = 160. With only the radius negative, as in the row after it,
        // nothing is drawn.
        QStringList reflected = with(0, "-90");
        reflected[4] = "-16";
        QTest::newRow("radius -90, density -16") << reflected << QList<QPoint>{{640, 160}}
                                                 << QList<QPoint>{{590, 518}} << -1 << false;
        // In this and the other rows that expect 1, the one pixel left is the blue mark liveView
        // sets before the tick: nothing was drawn and nothing erased.
        QTest::newRow("negative count") << with(0, "-90") << QList<QPoint>() << QList<QPoint>() << 1
                                        << false;
        QTest::newRow("density 0 is silent") << with(4, "0") << QList<QPoint>() << QList<QPoint>()
                                             << 1 << false;
        QTest::newRow("phase 0 is silent") << with(2, "0") << QList<QPoint>() << QList<QPoint>() << 1
                                           << false;
        QStringList zeroes = with(0, "0");
        zeroes[4] = "0";
        QTest::newRow("0/0 is silent") << zeroes << QList<QPoint>() << QList<QPoint>() << 1 << false;
        // A single space is not the same as an empty field: it reads as 0 and leaves the canvas
        // alone, while the empty texts further down blank it and leave 0 pixels.
        QTest::newRow("blank text reads 0") << with(0, " ") << QList<QPoint>() << QList<QPoint>() << 1
                                            << false;
        QTest::newRow("fraction reads 0") << with(0, "1.5") << QList<QPoint>() << QList<QPoint>() << 1
                                          << false;
        QTest::newRow("empty radius blanks") << with(0, "") << QList<QPoint>() << QList<QPoint>() << 0
                                             << true;
        QTest::newRow("empty gravity blanks") << with(5, "") << QList<QPoint>() << QList<QPoint>()
                                              << 0 << true;
    }
    void liveView()
    {
        QFETCH(QStringList, texts);
        QFETCH(QList<QPoint>, red);
        QFETCH(QList<QPoint>, white);
        QFETCH(int, drawn);
        QFETCH(bool, blanked);
        show();
        // Gives the canvas a known size that holds the sample points, the lowest of which is at y
        // = 615, whatever the screen's work area is.
        form_->resize(1100, 800);
        platform::TCanvas& canvas = *form_->Canvas;
        const QPoint earlier(5, 300);  // something drawn before the tick
        // With a third argument Pixels writes, with two it reads. The mark shows afterwards
        // whether the tick drew over the old picture or blanked it first.
        canvas.Pixels(earlier.x(), earlier.y(), figures::kBlue);
        setTexts(texts);

        form_->Timer1Timer(form_->Timer1);
        for (QPoint p : red)
            QCOMPARE(canvas.Pixels(p.x(), p.y()), figures::kRed);
        for (QPoint p : white)
            QCOMPARE(canvas.Pixels(p.x(), p.y()), figures::kWhite);
        if (drawn >= 0)
            QCOMPARE(nonBlackPixels(canvas), drawn);
        QCOMPARE(canvas.Pixels(earlier.x(), earlier.y()), blanked ? figures::kBlack : figures::kBlue);
        // Covers the division by zero and unreadable text rows too: a tick must not turn such
        // input into an error report. The cast is there because QCOMPARE wants both sides of one
        // type.
        QCOMPARE(reports_.size(), std::size_t(0));
    }

    void liveViewAddsEachValuesFigure()
    {
        show();
        platform::TCanvas& canvas = *form_->Canvas;
        form_->Timer1Timer(form_->Timer1);
        form_->SpinEdit6->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);  // Gravity 0 -> 1
        form_->Timer1Timer(form_->Timer1);
        // Both figures are there, the one for gravity 0 and the one for gravity 1, so a tick with
        // new values adds to the picture and doesn't replace it.
        QCOMPARE(canvas.Pixels(640, 340), figures::kRed);
        QCOMPARE(canvas.Pixels(320, 170), figures::kRed);

        // Emptying Density blanks on every tick; typing 16 passes through Density 1.
        form_->SpinEdit5->setFocus();
        // Selects the whole text and deletes it, so the field is truly empty and not just 0.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        form_->Timer1Timer(form_->Timer1);
        QCOMPARE(nonBlackPixels(canvas), 0);
        // Draws the density 1 figure alone on a surface of the canvas's size, so that it is
        // clipped alike, and counts its pixels. The canvas was blank just before, so the tick
        // after typing "1" must give exactly this count.
        const int densityOne = [&] {
            figures::MemorySurface reference(canvas.ClipRect().Right, canvas.ClipRect().Bottom);
            figures::PlotFigure(1, reference, figures::kRed, 640, 250, 90, 1, 1, 1, 1);
            return int(std::count_if(reference.colors().begin(), reference.colors().end(),
                                     [](figures::Color c) { return c != figures::kBlack; }));
        }();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_1);
        form_->Timer1Timer(form_->Timer1);
        QCOMPARE(nonBlackPixels(canvas), densityOne);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_6);
        form_->Timer1Timer(form_->Timer1);
        // The "6" makes the text 16, and that figure comes on top of the density 1 figure, so the
        // count can only pass if the first one is still there and new pixels were added.
        QVERIFY(nonBlackPixels(canvas) > densityOne);
        QCOMPARE(canvas.Pixels(320, 170), figures::kRed);
    }

    // Clear wipes the picture but doesn't stop the live view: with the inputs untouched, the next
    // tick draws the same figure again.
    void clearBlanksOnce()
    {
        show();
        platform::TCanvas& canvas = *form_->Canvas;
        form_->Timer1Timer(form_->Timer1);
        QVERIFY(nonBlackPixels(canvas) > 0);
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QCOMPARE(nonBlackPixels(canvas), 0);
        form_->Timer1Timer(form_->Timer1);
        QCOMPARE(canvas.Pixels(640, 340), figures::kRed);
    }

    void sweeps_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<figures::SweepVariant>("variant");
        QTest::newRow("View Normal") << "Button1" << figures::SweepVariant::normal;
        QTest::newRow("View Reflection") << "Button3" << figures::SweepVariant::reflection;
        QTest::newRow("View 3") << "Button4" << figures::SweepVariant::view3;
        QTest::newRow("View 4") << "Button5" << figures::SweepVariant::view4;
    }
    void sweeps()
    {
        QFETCH(QString, button);
        QFETCH(figures::SweepVariant, variant);
        show();
        // The same six values in the same order as the texts set below; the comparison means
        // something only while the two lists agree.
        const figures::Parameters values{12, 2, 1, 3, 4, 1};
        setTexts({"12", "2", "1", "3", "4", "1"});
        QTest::mouseClick(form_->findChild<TButton*>(button), Qt::LeftButton);
        // Done in its first slice unless the slice ran out first, as when the worker threads
        // start slowly (a checked build's first drawing): it then goes on from the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(!form_->CurrentDrawing().running(), kDrawingTimeout);

        const platform::TCanvas& canvas = *form_->Canvas;
        // runSweep draws the expected picture straight into memory, at the canvas's size so that
        // both are clipped at the same edges. The button's drawing, done in slices, has to match
        // it in each pixel.
        figures::MemorySurface expected(canvas.ClipRect().Right, canvas.ClipRect().Bottom);
        figures::runSweep(variant, values, expected);
        // Differences are summed and compared once, which avoids a QCOMPARE per pixel.
        int differences = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                differences += canvas.Pixels(x, y) != expected.pixel(x, y);
        QCOMPARE(differences, 0);
        // Two blank pictures would match as well, so something must have been drawn.
        QVERIFY(nonBlackPixels(canvas) > 0);
        QCOMPARE(reports_.size(), std::size_t(0));
    }

    // Runs without show(): the canvas keeps its pixels even while the form is hidden, at the
    // designed 749 by 520, which holds both points. Radius 2 keeps the drawing down to two pixels,
    // the red one at 250 + 2 = 252.
    void viewNormalFirstPixels()
    {
        setTexts({"2", "1", "1", "1", "16", "0"});
        QTest::mouseClick(form_->Button1, Qt::LeftButton);
        const platform::TCanvas& canvas = *form_->Canvas;
        QCOMPARE(canvas.Pixels(640, 252), figures::kRed);
        QCOMPARE(canvas.Pixels(447, 459), figures::kWhite);
        QCOMPARE(nonBlackPixels(canvas), 2);
    }

    void applicationTitle_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "figures" << "figures";
        // The first character stays as it is and the rest goes to lower case, after a cut at the
        // first dot: "FIGURES.EXE" becomes "FIGURES", then "Figures". The row above shows that a
        // small first letter is not raised.
        QTest::newRow("upper case with extension") << "FIGURES.EXE" << "Figures";
        QTest::newRow("up to the first dot") << "Form_Tests.bin.old" << "Form_tests";
        QTest::newRow("empty") << "" << "";
    }
    void applicationTitle()
    {
        QFETCH(QString, fileName);
        QTEST(QString::fromStdString(platform::applicationTitle(fileName.toStdString())), "title");
    }

    // An exception from a handler must end up in the reporter and not travel on through Qt's event
    // dispatch. The reports pile up within the test, hence the counts 1, 2 and 3.
    void handlerErrorGoesToTheReport()
    {
        form_->Button3->OnClick = [](TObject*) { throw platform::EZeroDivide(); };
        QTest::mouseClick(form_->Button3, Qt::LeftButton);
        QCOMPARE(reports_.size(), std::size_t(1));
        // The caption is the application's title, here taken from the test program's own name, so
        // renaming the executable breaks this check and the one on the box's title.
        QCOMPARE(reports_[0].caption, std::string("form1_tests"));
        QCOMPARE(reports_[0].text, std::string("Floating point division by zero."));

        form_->Button3->OnClick = [](TObject*) { throw platform::EConvertError("'x' is not valid!"); };
        QTest::mouseClick(form_->Button3, Qt::LeftButton);
        QCOMPARE(reports_.size(), std::size_t(2));
        QCOMPARE(reports_[1].text, std::string("'x' is not valid!"));

        // An exception from the standard library, not one of the platform's own, gets a fixed text
        // too.
        form_->Button3->OnClick = [](TObject*) { throw std::bad_alloc(); };
        QTest::mouseClick(form_->Button3, Qt::LeftButton);
        QCOMPARE(reports_.size(), std::size_t(3));
        QCOMPARE(reports_[2].text, std::string("Out of memory."));
    }

    // The real report is a modal box; the live view keeps drawing behind it.
    void modalReportWhileTheTimerTicks()
    {
        // Takes off the collector that init installed, so that the real message box opens.
        platform::Application->SetErrorReporter(nullptr);
        show();
        form_->Button1->OnClick = [](TObject*) { throw platform::EInvalidOp(); };
        form_->Timer1->SetEnabled(true);

        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        bool drewBehindTheBox = false;
        QTimer poll;
        QElapsedTimer waited;
        waited.start();
        // The click on Button1 doesn't return until the box closes, so the checks run from a timer
        // inside the box's own event loop. It has to be connected and started before the click.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // The empty title marks the first visit: the box's properties are noted and the canvas
            // is blanked once. Later visits skip this, or they would wipe what the ticks draw.
            if (title.isEmpty()) {
                title = box->windowTitle();
                text = box->text();
                icon = box->icon();
                buttons = box->standardButtons();
                form_->Button2Click(form_->Button2);  // blank, so a tick must redraw
            }
            drewBehindTheBox = form_->Canvas->Pixels(640, 340) == figures::kRed;
            // Closes the box once the figure is back, or after 20 seconds without it, so a live
            // view that stands still fails the last check and doesn't hang the run.
            if (drewBehindTheBox || waited.elapsed() > 20000)
                box->button(QMessageBox::Ok)->click();
        });
        poll.start(1);
        QTest::mouseClick(form_->Button1, Qt::LeftButton);
        poll.stop();

        QCOMPARE(title, QStringLiteral("form1_tests"));
        QCOMPARE(text, QStringLiteral("Invalid floating point operation."));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(drewBehindTheBox);
    }

    void canvasIsRetainedAndUnderTheControls()
    {
        show();
        form_->resize(1100, 800);
        platform::TCanvas& canvas = *form_->Canvas;
        QCOMPARE(canvas.ClipRect(), (platform::TRect{0, 0, form_->width(), form_->height()}));
        canvas.Brush.Color = figures::kRed;
        canvas.FillRect(canvas.ClipRect());
        QCOMPARE(shownPixel(*form_, {500, 500}), figures::kRed);
        // Button1 spans x 904 to 1008 and y 528 to 552, so the point falls on it. The canvas was
        // filled red there too, so any other colour proves the button is painted above the
        // drawing.
        const TColor onButton = shownPixel(*form_, {950, 540});  // inside Button1
        QVERIFY(onButton != figures::kRed && onButton != platform::TCanvas::kNoColor);

        // Shrinking narrows the clip but keeps the pixels beyond it: (500, 500) is out of reach at
        // 300 by 200, so the white write is dropped, and its red is back once the form grows
        // again.
        form_->resize(300, 200);
        QCOMPARE(canvas.ClipRect(), (platform::TRect{0, 0, 300, 200}));
        canvas.Pixels(500, 500, figures::kWhite);  // outside the client area: ignored
        form_->resize(1200, 900);
        QCOMPARE(canvas.Pixels(500, 500), figures::kRed);
        QCOMPARE(canvas.Pixels(1150, 850), figures::kBlack);  // grown area starts black
        QCOMPARE(shownPixel(*form_, {500, 500}), figures::kRed);
        QCOMPARE(canvas.Pixels(-1, 0), platform::TCanvas::kNoColor);
    }

    void scrollBarsLeaveFiguresInPlace()
    {
        show();
        // The controls reach to x = 1009 and y = 689, so a form of 800 by 500 needs both scroll
        // bars.
        form_->setGeometry(0, 0, 800, 500);
        QVERIFY(form_->HorzScrollBar()->isVisible());
        QVERIFY(form_->VertScrollBar()->isVisible());
        form_->HorzScrollBar()->setValue(150);
        form_->VertScrollBar()->setValue(form_->VertScrollBar()->maximum());
        // The controls move with the bar, Button1 from 904 to 754, but the figure is drawn in
        // client coordinates and its red point must stay at (640, 340).
        QCOMPARE(form_->Button1->mapTo(form_.get(), QPoint(0, 0)).x(), 904 - 150);
        form_->Timer1Timer(form_->Timer1);
        QCOMPARE(shownPixel(*form_, {640, 340}), figures::kRed);

        // At 1100 by 800 all the controls fit again. The bars must go and take their offset with
        // them, or Button1 would stay shifted from its designed place.
        form_->setGeometry(0, 0, 1100, 800);
        QVERIFY(!form_->HorzScrollBar()->isVisible());
        QVERIFY(!form_->VertScrollBar()->isVisible());
        QCOMPARE(form_->Button1->mapTo(form_.get(), QPoint(0, 0)), QPoint(904, 528));
    }

private:
    // Filled by the reporter that init installs, in the order the errors occur.
    std::vector<Report> reports_;
    int beeps_ = 0;
};

// The Q_OBJECT class is defined in a .cpp, so the moc output has to be included here, after the
// class; without it the meta-object that QtTest uses to find the slots is not defined.
FIGURES_QTEST_MAIN(Form1Test)
#include "form1_test.moc"
