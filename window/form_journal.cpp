// The form's journal of its session: each step at rest goes to it, a start after a window that
// ended without a clean close restores what it kept, and a clean close ends it.

#include "window/Unit1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

namespace {

// How long the status note shows.
constexpr int kStatusTime = 20000;

// Each text completes the sentence "The last session could not be restored: %1.", hence no capital
// and no full stop.
QString problemText(journal::Problem problem)
{
    switch (problem) {
    case journal::Problem::damaged: return QCoreApplication::translate("TForm1", "it is damaged");
    case journal::Problem::truncated:
        return QCoreApplication::translate("TForm1", "it is cut short");
    case journal::Problem::otherVersion:
        return QCoreApplication::translate("TForm1", "another version of Figures wrote it");
    case journal::Problem::tooLarge:
        return QCoreApplication::translate("TForm1", "it is too large");
    }
    return {};
}

}  // namespace

void TForm1::StartJournal(const QString& folder)
{
    // Filled in by the journal's constructor: a session to restore, a problem with the old
    // journal, or neither, in which case no note is shown.
    SessionJournal::Found found;
    try {
        // The factor is widened before the multiplication, so the limit in pixels is worked out in
        // 64 bits. If the constructor throws, journal_ stays null and the window runs without a
        // journal: syncJournal() and closeEvent() both check for that.
        journal_ = std::make_unique<SessionJournal>(
            folder, found, std::int64_t(figures::Recipe::kMaxSide) * figures::Recipe::kMaxSide);
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "figures: the session's journal: %s\n", error.what());
        return;
    }
    if (found.session) {
        restoreSession(std::move(*found.session));
        showStatus(
            QCoreApplication::translate("TForm1", "Restored the drawing of the last session"));
    } else if (found.problem) {
        const QString why = problemText(*found.problem);
        showStatus(found.setAsideAs.isEmpty()
                       ? QCoreApplication::translate("TForm1",
                                                     "The last session could not be restored: %1.")
                             .arg(why)
                       : QCoreApplication::translate(
                             "TForm1",
                             "The last session could not be restored: %1. Its journal is kept "
                             "as %2.")
                             .arg(why, QFileInfo(found.setAsideAs).fileName()));
        // The note names only the file; the tooltip gives its full path.
        status_->setToolTip(QDir::toNativeSeparators(found.setAsideAs));
    }
    // A first write that fails is thus told at once, its note replacing the one just shown.
    syncJournal();
}

void TForm1::restoreSession(journal::Session session)
{
    // A drawing still running would go on over the restored picture.
    stopDrawing();
    const std::size_t index = session.index;
    // The session must hold at least one step: current() is null for an empty history, and it is
    // dereferenced next.
    history_.restoreSteps(std::move(session.steps), index, std::move(session.picture));
    showState(*history_.current());
}

void TForm1::showStatus(const QString& text)
{
    status_->setText(text);
    status_->setAccessibleName(text);
    status_->show();
    status_->raise();
    // Each note has its own timer, which hides the label only while it still shows that note's
    // text. With one note at 0 s and another at 15 s, the first timer finds a different text at 20
    // s and leaves it; the second hides it at 35 s. As the timer's context, status_ also cancels
    // it when destroyed.
    QTimer::singleShot(kStatusTime, status_, [this, text] {
        if (status_->text() == text)
            status_->hide();
    });
}

void TForm1::syncJournal()
{
    if (!journal_)
        return;
    journal_->sync(history_);
    // Told once: after a failed write the journal keeps nothing more, and a crash would lose
    // what follows.
    if (!journalFailureShown_) {
        // Asked after sync(), so that a failure of this very write is seen.
        if (const QString error = journal_->error(); !error.isEmpty()) {
            journalFailureShown_ = true;
            showStatus(QCoreApplication::translate(
                           "TForm1",
                           "The session's journal cannot be written: %1. A crash would lose the "
                           "drawing; save it with Ctrl+S.")
                           .arg(error));
        }
    }
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Null when StartJournal() failed or has not run.
    if (journal_)
        journal_->end();
    platform::TForm::closeEvent(event);
}
