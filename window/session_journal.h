#pragma once
// The window's journal of its session: the recipe and the undo history, kept on disk in a folder
// of the user's ($XDG_STATE_HOME/figures, by default ~/.local/state/figures), one file a window,
// locked while the window lives. Each sync() appends what changed in the history since the last
// (journal_format.h), written and made durable (fsync, at most five times a second) on a thread
// of its own; once the appended records outgrow half the last snapshot, a new snapshot replaces
// the file (written beside it, synced, renamed into place). A clean close removes the file; one
// left behind by a window that ended otherwise (its lock free) is restored by the next start.

#include "window/canvas_history.h"
#include "window/journal_format.h"

#include <QImage>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class SessionJournal {
public:
    // What opening found.
    struct Found {
        std::optional<journal::Session> session;  // the newest journal left, restored
        std::optional<journal::Problem> problem;  // or why it was set aside
        QString setAsideAs;                       // the name it was set aside under
    };

    // The folder of the journals: $XDG_STATE_HOME/figures, or ~/.local/state/figures.
    static QString defaultFolder();
    // Makes the folder (0700) and this window's journal in it, after taking up the newest
    // journal whose window is gone: restored into found, or set aside (renamed NAME.damaged-
    // DATE) when it cannot be. The others left are kept for later starts. Throws
    // std::runtime_error when the folder or the file cannot be made.
    SessionJournal(const QString& folder, Found& found, std::int64_t maxPixels);
    // Writes what it was given and leaves the journal for the next start.
    ~SessionJournal();

    // Journals the history's changes since the last sync.
    void sync(const CanvasHistory& history);
    // The clean close: the journal is removed.
    void end();
    // Waits until everything given so far is on disk.
    void flush();
    QString path() const { return path_; }
    // The first error writing met, if any.
    QString error() const;

private:
    // A snapshot's parts, put together on the journal's thread.
    struct Snapshot {
        QByteArray recipes;  // their records
        std::vector<CanvasHistory::Step> steps;
        std::vector<std::uint64_t> recipeIds;  // of each step
        QImage picture;
        std::uint64_t current = 0;
    };
    struct Job {
        QByteArray append;                 // records to append
        std::optional<Snapshot> snapshot;  // or a whole new file
    };
    struct RecipeEntry {
        std::weak_ptr<figures::Recipe> recipe;
        std::uint64_t id = 0;
        std::vector<figures::RecipeStep> written;
    };
    void run();
    void snapshot(const CanvasHistory& history);
    // The journal's number for the step's recipe (0: none), its new lines appended to out.
    std::uint64_t recipeId(const CanvasHistory::RecipeMark& mark, QByteArray& out);
    void enqueue(Job job);

    QString folder_;
    QString path_;
    int fd_ = -1;
    // The journal restored, removed once the first snapshot is on disk; held locked until then.
    QString restoredPath_;
    int restoredFd_ = -1;

    // Kept by sync() on the window's thread.
    std::uint64_t lastSerial_ = 0;                         // the newest step written
    std::uint64_t oldest_ = 0, newest_ = 0, current_ = 0;  // the states last written as kept
    std::vector<RecipeEntry> recipes_;
    std::uint64_t nextRecipe_ = 1;
    std::int64_t appended_ = 0, snapshotBytes_ = 0;
    bool snapshotted_ = false;

    mutable std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    bool ending_ = false;
    QString error_;
    std::thread thread_;
};
