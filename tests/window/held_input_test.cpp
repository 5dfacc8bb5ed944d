// The held input on its own, in a plain window of two inputs and a pointer target: the order it is
// handed on in, where keys and clicks go, a busy window, the slice, the moves that come together
// and the cap.

#include "platform/application.h"
#include "qt_test_main.h"
#include "window/held_input.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace {

// Logs the pointer's events it is given: their kind and place.
class PointerLog final : public QWidget {
public:
    using QWidget::QWidget;
    QStringList log;

protected:
    bool event(QEvent* event) override
    {
        if (HeldInput::kindOf(event->type()) == HeldInput::Kind::pointer) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = mouse->position().toPoint();
            const char* kind = event->type() == QEvent::MouseMove          ? "move"
                               : event->type() == QEvent::MouseButtonPress ? "press"
                                                                           : "release";
            log << QStringLiteral("%1 %2,%3").arg(kind).arg(at.x()).arg(at.y());
            return true;
        }
        return QWidget::event(event);
    }
};

QKeyEvent key(QEvent::Type type, Qt::Key code, const QString& text)
{
    return QKeyEvent(type, code, Qt::NoModifier, text);
}

QMouseEvent mouse(QEvent::Type type, QPoint at)
{
    const Qt::MouseButtons down =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    return QMouseEvent(type, QPointF(at), QPointF(at), button, down, Qt::NoModifier);
}

}  // namespace

class HeldInputTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        first_ = new QLineEdit(window_.get());
        second_ = new QLineEdit(window_.get());
        pointer_ = new PointerLog(window_.get());
        pointer_->setMinimumSize(100, 100);
        layout->addWidget(first_);
        layout->addWidget(second_);
        layout->addWidget(pointer_);
        window_->show();
        QApplication::setActiveWindow(window_.get());
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        first_->setFocus();
        busy_ = false;
        handedOn_ = 0;
        beeps_ = 0;
        platform::Application->SetBeepHook([this] { ++beeps_; });
    }
    void cleanup()
    {
        platform::Application->SetBeepHook(nullptr);
        held_.reset();
        window_.reset();
    }

    // Keys typed into the first input, a click on the second and more keys: the later keys follow
    // the focus the click gave.
    void keysGoWhereTheFocusIsWhenHandedOn()
    {
        make(std::chrono::milliseconds(16));
        type(first_, Qt::Key_A, "a");
        held_->hold(second_, mouse(QEvent::MouseButtonPress, {5, 5}));
        held_->hold(second_, mouse(QEvent::MouseButtonRelease, {5, 5}));
        type(first_, Qt::Key_B, "b");
        QCOMPARE(first_->text(), QString());
        QCOMPARE(handedOn_, 0);
        held_->handOn();
        QCOMPARE(first_->text(), QStringLiteral("a"));
        QCOMPARE(second_->text(), QStringLiteral("b"));
        QCOMPARE(QApplication::focusWidget(), second_);
        QVERIFY(held_->empty());
        QCOMPARE(handedOn_, 1);
    }

    // A handler that makes the window busy (starts a drawing) holds the rest until it is done.
    void aBusyWindowHoldsTheRest()
    {
        make(std::chrono::milliseconds(16));
        connect(first_, &QLineEdit::textChanged, this, [this] { busy_ = true; });
        type(first_, Qt::Key_A, "a");
        type(first_, Qt::Key_B, "b");
        held_->handOn();
        QCOMPARE(first_->text(), QStringLiteral("a"));
        QVERIFY(!held_->empty());
        QCOMPARE(handedOn_, 0);
        disconnect(first_, &QLineEdit::textChanged, this, nullptr);
        busy_ = false;
        held_->handOn();
        QCOMPARE(first_->text(), QStringLiteral("ab"));
        QCOMPARE(handedOn_, 1);
    }

    // Past its slice, the rest is handed on from the event loop; one event goes each time,
    // however short the slice.
    void pastASliceTheRestGoesOnFromTheEventLoop()
    {
        make(std::chrono::nanoseconds(0));
        type(first_, Qt::Key_A, "a");
        type(first_, Qt::Key_B, "b");
        type(first_, Qt::Key_C, "c");
        held_->handOn();
        QCOMPARE(first_->text(), QStringLiteral("a"));
        QCOMPARE(handedOn_, 0);
        QTRY_COMPARE(first_->text(), QStringLiteral("abc"));
        QTRY_COMPARE(handedOn_, 1);
    }

    // The pointer's moves come together into the last before the next other event.
    void movesComeTogether()
    {
        make(std::chrono::milliseconds(16));
        for (int i = 1; i <= 3; ++i)
            held_->hold(pointer_, mouse(QEvent::MouseMove, {i, i}));
        held_->hold(pointer_, mouse(QEvent::MouseButtonPress, {3, 3}));
        held_->hold(pointer_, mouse(QEvent::MouseMove, {4, 4}));
        held_->hold(pointer_, mouse(QEvent::MouseMove, {5, 5}));
        held_->hold(pointer_, mouse(QEvent::MouseButtonRelease, {5, 5}));
        QCOMPARE(held_->size(), std::size_t(4));
        held_->handOn();
        QCOMPARE(pointer_->log, (QStringList{"move 3,3", "press 3,3", "move 5,5", "release 5,5"}));
    }

    // Beyond the cap, input is refused with a beep, but for the release of a held press; the
    // release of a refused press goes with it.
    void theCapRefusesAllButTheReleasesOfHeldPresses()
    {
        make(std::chrono::milliseconds(16));
        held_->hold(first_, key(QEvent::KeyPress, Qt::Key_X, "x"));
        // Moves to two targets by turns, which do not come together.
        while (held_->size() < HeldInput::kMaxHeld)
            held_->hold(held_->size() % 2 ? second_ : static_cast<QWidget*>(pointer_),
                        mouse(QEvent::MouseMove, {1, 1}));
        QCOMPARE(beeps_, 0);
        type(first_, Qt::Key_Y, "y");
        QCOMPARE(beeps_, 2);
        held_->hold(first_, key(QEvent::KeyRelease, Qt::Key_X, "x"));
        QCOMPARE(beeps_, 2);
        QCOMPARE(held_->size(), HeldInput::kMaxHeld + 1);
        held_->handOn();
        QTRY_VERIFY(held_->empty());
        QCOMPARE(first_->text(), QStringLiteral("x"));
    }

private:
    void make(std::chrono::nanoseconds slice)
    {
        held_ = std::make_unique<HeldInput>(
            *window_, slice, [this] { return busy_; }, [this] { ++handedOn_; });
    }
    // A key's press and release held, aimed at target.
    void type(QWidget* target, Qt::Key code, const QString& text)
    {
        held_->hold(target, key(QEvent::KeyPress, code, text));
        held_->hold(target, key(QEvent::KeyRelease, code, text));
    }

    std::unique_ptr<QWidget> window_;
    QLineEdit* first_ = nullptr;
    QLineEdit* second_ = nullptr;
    PointerLog* pointer_ = nullptr;
    std::unique_ptr<HeldInput> held_;
    bool busy_ = false;
    int handedOn_ = 0;
    int beeps_ = 0;
};

FIGURES_QTEST_MAIN(HeldInputTest)
#include "held_input_test.moc"
