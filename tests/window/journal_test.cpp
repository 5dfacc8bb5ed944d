// The session's journal on its own, against the history it keeps: every length a kill or a power
// cut can leave of a real journal restores a state the window was at rest in, or is refused;
// a clean close after a restore leaves nothing for the next start.

#include "qt_test_main.h"
#include "window/canvas_history.h"
#include "window/journal_format.h"
#include "window/session_journal.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include <vector>

namespace {

using Texts = CanvasHistory::Texts;
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 24;

QImage pictureOf(int i, QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(0xFF000000);
    for (int y = i; y < size.height(); y += 3)
        for (int x = 0; x < size.width(); x += i + 1)
            picture.setPixel(x, y, i % 2 ? 0xFFFF0000 : 0xFF00FF00);
    return picture;
}

Texts textsOf(int i) { return {QString::number(i), "1", "1", "1", "16", "0"}; }

// What the window was at: every state, oldest first, and the current one.
struct Model {
    std::vector<std::pair<QImage, Texts>> states;
    std::size_t index = 0;
};

std::int64_t sizeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_size : -1;
}

// The session holds the model's states, its current one at the model's.
bool holds(journal::Session session, const Model& model)
{
    if (session.steps.size() != model.states.size() || session.index != model.index)
        return false;
    CanvasHistory history;
    history.restoreSteps(std::move(session.steps), model.index, std::move(session.picture));
    while (history.undo()) {
    }
    for (std::size_t i = 0;; ++i) {
        const CanvasHistory::State& state = *history.current();
        if (state.picture != model.states[i].first || state.texts != model.states[i].second)
            return false;
        if (!history.redo())
            return i + 1 == model.states.size();
    }
}

}  // namespace

class JournalTest : public QObject {
    Q_OBJECT

private slots:
    void everyLengthRestoresAStateAtRestOrIsRefused()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        SessionJournal::Found found;
        SessionJournal journal(folder.path(), found, kMaxPixels);
        QVERIFY(!found.session && !found.problem);

        CanvasHistory history;
        Model model;
        // The journal's length after each write, and the model then.
        std::vector<std::pair<std::int64_t, Model>> atRest;
        const QSize sizes[] = {{40, 30}, {40, 30}, {56, 30}, {56, 44}, {30, 20}, {30, 20}};
        const auto synced = [&] {
            journal.sync(history);
            journal.flush();
            atRest.emplace_back(sizeOf(journal.path()), model);
        };
        const auto record = [&](int i) {
            QVERIFY(history.record(pictureOf(i, sizes[i]), textsOf(i), {}));
            model.states.resize(model.index + (model.states.empty() ? 0 : 1));
            model.states.emplace_back(pictureOf(i, sizes[i]), textsOf(i));
            model.index = model.states.size() - 1;
            synced();
        };
        for (int i = 0; i < 4; ++i)
            record(i);
        QVERIFY(history.undo());
        QVERIFY(history.undo());
        model.index -= 2;
        synced();
        record(4);  // the states undone go
        QVERIFY(history.undo());
        --model.index;
        synced();
        QVERIFY(history.redo());
        ++model.index;
        record(5);
        QVERIFY(journal.error().isEmpty());

        QFile file(journal.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QCOMPARE(std::int64_t(bytes.size()), atRest.back().first);
        for (qsizetype length = 0; length <= bytes.size(); ++length) {
            auto read = journal::readJournal(QByteArrayView(bytes).first(length), kMaxPixels);
            const auto rest = std::find_if(atRest.begin(), atRest.end(),
                                           [&](const auto& at) { return at.first == length; });
            auto* session = std::get_if<journal::Session>(&read);
            if (rest == atRest.end())
                QVERIFY2(!session, qPrintable(QStringLiteral("restored at %1").arg(length)));
            else
                QVERIFY2(session && holds(std::move(*session), rest->second),
                         qPrintable(QStringLiteral("not as it was at %1").arg(length)));
        }
    }

    // A write the disk cannot take whole (the file's size limit stands for a full disk) leaves
    // the journal as it was before it: the state written last comes back.
    void fullDiskKeepsTheStateBefore()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        CanvasHistory history;
        QVERIFY(history.record(pictureOf(1, {30, 20}), textsOf(1), {}));
        QString path;
        {
            SessionJournal::Found found;
            SessionJournal journal(folder.path(), found, kMaxPixels);
            journal.sync(history);
            journal.flush();
            path = journal.path();
            rlimit was;
            QCOMPARE(::getrlimit(RLIMIT_FSIZE, &was), 0);
            const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit = was;
            limit.rlim_cur = rlim_t(sizeOf(path) + 40);
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            QVERIFY(history.record(pictureOf(2, {300, 200}), textsOf(2), {}));
            journal.sync(history);
            journal.flush();
            ::setrlimit(RLIMIT_FSIZE, &was);
            std::signal(SIGXFSZ, oldSignal);
            QVERIFY(!journal.error().isEmpty());
        }  // dropped without end()
        SessionJournal::Found found;
        SessionJournal next(folder.path(), found, kMaxPixels);
        QVERIFY(!found.problem);
        QVERIFY(found.session);
        QCOMPARE(found.session->steps.size(), std::size_t(1));
        QCOMPARE(found.session->steps[0].texts, textsOf(1));
        QCOMPARE(found.session->picture, pictureOf(1, {30, 20}));
    }

    // The journal a window restored goes with the window's clean close, even when the window's
    // own has not been written yet: the next start is the fresh start.
    void cleanCloseAfterARestoreEndsBoth()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        {
            SessionJournal::Found found;
            SessionJournal left(folder.path(), found, kMaxPixels);
            CanvasHistory history;
            QVERIFY(history.record(pictureOf(1, {20, 20}), textsOf(1), {}));
            left.sync(history);
        }  // dropped without end(), as a kill leaves it
        {
            SessionJournal::Found found;
            SessionJournal restoring(folder.path(), found, kMaxPixels);
            QVERIFY(found.session);
            restoring.end();
        }
        SessionJournal::Found found;
        SessionJournal next(folder.path(), found, kMaxPixels);
        QVERIFY(!found.session);
        QVERIFY(!found.problem);
    }
};

FIGURES_QTEST_MAIN(JournalTest)
#include "journal_test.moc"
