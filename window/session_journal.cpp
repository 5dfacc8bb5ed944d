/*
 * Turns a window's undo history into records and keeps them in a locked file that a later start
 * can restore. The constructor takes up a journal left behind, creates this window's own and
 * starts the thread last. From then on sync() compares the history with what it last recorded and
 * queues either the difference or a whole snapshot, and run() takes the queue in batches and does
 * the disk work. The queue, the flags and the error text are shared under mutex_; the two
 * descriptors belong to run() until the destructor has joined the thread, and the serials and
 * recipe entries to the thread calling sync().
 */
#include "window/session_journal.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr auto kSyncGap = std::chrono::milliseconds(200);  // at most five syncs a second
constexpr std::int64_t kMinAppended = std::int64_t{1} << 20;

QByteArray local(const QString& path) { return QFile::encodeName(path); }

// Reads errno as it stands, so it has to come before any other call that may change it.
QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A single write may take only part of the bytes, so this goes on from where it stopped. On false,
// some of the bytes may already be in the file, and the caller has to deal with them. A write of 0
// counts as failure, or the loop could spin.
bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= std::size_t(written);
    }
    return true;
}

// Creating, renaming or unlinking a file changes its folder, and that change lasts through a crash
// only once the folder itself is synced. Failure is ignored here.
void syncFolder(const QString& folder)
{
    const int fd = ::open(local(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Makes each missing folder of path, 0700.
bool makeFolder(const QString& path)
{
    // For /a/b the parts are "", "a" and "b", and at grows from "/" to "/a/" to "/a/b/"; the empty
    // part only supplies the leading slash.
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'));
    QString at;
    for (const QString& part : parts) {
        at += part;
        at += QLatin1Char('/');
        if (part.isEmpty())
            continue;
        if (::mkdir(local(at).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    // EEXIST above is also what a plain file of that name gives, so only this check tells that the
    // path ends in a folder.
    return ::stat(local(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads at explicit offsets, leaving the descriptor's own position alone. False also when the file
// ends before size bytes.
bool readAll(int fd, QByteArray& out, std::int64_t size)
{
    out.resize(qsizetype(size));
    std::int64_t at = 0;
    while (at < size) {
        const ssize_t got = ::pread(fd, out.data() + at, std::size_t(size - at), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
    }
    return true;
}

}  // namespace

QString SessionJournal::defaultFolder()
{
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    // A relative path is not one the folders' rules allow: it is passed over.
    if (!state.isEmpty() && state.startsWith('/'))
        return QFile::decodeName(state) + QStringLiteral("/figures");
    return QDir::homePath() + QStringLiteral("/.local/state/figures");
}

SessionJournal::SessionJournal(const QString& folder, Found& found, std::int64_t maxPixels)
    : folder_(folder)
{
    if (!makeFolder(folder))
        throw std::runtime_error("cannot make " + local(folder).toStdString() + ": "
                                 + errnoText().toStdString());
    // The journals left whose windows are gone (their locks free), newest first; each held
    // locked while looked at, so that two starts never take up the same one.
    struct Left {
        QString path;
        int fd;
        std::int64_t modified;
    };
    std::vector<Left> left;
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("session-*.journal")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        // A lock from flock belongs to the open file, which a child process shares; O_CLOEXEC
        // keeps a program started later from holding the lock after this window ends. O_NOFOLLOW
        // makes the open fail on a symbolic link, which is then skipped.
        const int fd = ::open(local(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat st;
        // A file renamed over while it was opened is no journal any more (st_nlink 0).
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
            || st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        // The time in nanoseconds, so that journals written within the same second still sort. The
        // descriptor stays open, and with it the lock, until the choice below is made.
        left.push_back(
            {path, fd, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
    }
    std::sort(left.begin(), left.end(),
              [](const Left& a, const Left& b) { return a.modified > b.modified; });
    if (!left.empty()) {
        const Left& newest = left.front();
        struct stat st;
        QByteArray bytes;
        // Stays damaged when the file cannot be read to its full size.
        std::variant<journal::Session, journal::Problem> read = journal::Problem::damaged;
        if (::fstat(newest.fd, &st) == 0 && st.st_size > journal::kMaxBytes)
            read = journal::Problem::tooLarge;
        else if (readAll(newest.fd, bytes, st.st_size))
            read = journal::readJournal(bytes, maxPixels);
        bytes = {};
        if (auto* session = std::get_if<journal::Session>(&read)) {
            found.session = std::move(*session);
            // The restored file stays in place and locked: if this window dies before its first
            // snapshot is on disk, the lock goes with it and the next start finds the file again.
            restoredPath_ = newest.path;
            restoredFd_ = newest.fd;
        } else {
            found.problem = std::get<journal::Problem>(read);
            // Never deleted: renamed aside, where no start looks again.
            found.setAsideAs =
                newest.path + QStringLiteral(".damaged-")
                + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
            if (::rename(local(newest.path).constData(), local(found.setAsideAs).constData()) != 0)
                found.setAsideAs.clear();
            ::close(newest.fd);
        }
        for (std::size_t i = 1; i < left.size(); ++i)
            ::close(left[i].fd);
    }
    // This window's own, locked until it ends.
    for (int attempt = 0; fd_ < 0; ++attempt) {
        // Process 4242 with the random number 0xbeef gives session-4242-0000beef.journal. The
        // random part matters because process numbers are used again while old journals may
        // remain.
        path_ = folder
                + QStringLiteral("/session-%1-%2.journal")
                      .arg(::getpid())
                      .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        // O_EXCL refuses a name already taken, so another journal is never overwritten. A taken
        // name is tried again with a new number, ten tries in all; any other error throws at once.
        fd_ = ::open(local(path_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0 && (errno != EEXIST || attempt > 8))
            throw std::runtime_error("cannot make " + local(path_).toStdString() + ": "
                                     + errnoText().toStdString());
    }
    ::flock(fd_, LOCK_EX);
    // Last, because run() uses path_, fd_ and the restored journal's fields without a lock.
    thread_ = std::thread([this] { run(); });
}

SessionJournal::~SessionJournal()
{
    {
        std::lock_guard lock(mutex_);
        // Jobs still queued are not dropped: run() returns on stopping_ only once the queue is
        // empty, unless end() was called.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // After the join nothing else uses the descriptors. Closing frees the locks and leaves the
    // files; after end() both are already -1.
    if (fd_ >= 0)
        ::close(fd_);
    if (restoredFd_ >= 0)
        ::close(restoredFd_);
}

QString SessionJournal::error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

void SessionJournal::enqueue(Job job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
}

void SessionJournal::flush()
{
    std::unique_lock lock(mutex_);
    // An empty queue is not enough, since run() takes the jobs out before writing them; busy_
    // covers that time. It returns after a failed write too, so error() has to be asked whether
    // the data arrived.
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void SessionJournal::end()
{
    {
        std::lock_guard lock(mutex_);
        // A batch already being written is finished first; jobs queued after this are never
        // written.
        ending_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    // Until the journal is gone: an idle thread has not seen ending_ yet.
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return ended_; });
}

std::uint64_t SessionJournal::recipeId(const CanvasHistory::RecipeMark& mark, QByteArray& out)
{
    if (!mark.recipe)
        return 0;
    // Recipes are matched by object, not by content. The weak pointer of a recipe that is gone
    // locks to null and so matches none.
    auto entry = std::find_if(recipes_.begin(), recipes_.end(),
                              [&](const RecipeEntry& e) { return e.recipe.lock() == mark.recipe; });
    if (entry == recipes_.end())
        entry = recipes_.insert(recipes_.end(), RecipeEntry{mark.recipe, nextRecipe_++, {}});
    const std::vector<figures::RecipeStep>& steps = mark.recipe->steps();
    const std::size_t count = std::min(mark.steps, steps.size());
    // The steps of states undone are replaced by new ones: the lines go from the first that
    // differs.
    std::size_t same = 0;
    const std::size_t common = std::min(count, entry->written.size());
    // With A, B, C written and the recipe now A, D, same stops at 1: only D is recorded, from
    // position 1, and written becomes A, D.
    while (same < common && entry->written[same] == steps[same])
        ++same;
    // A mark that covers only the beginning of what is written needs no record, and written keeps
    // its longer list for later marks.
    if (same == count && entry->written.size() >= count)
        return entry->id;
    journal::appendRecipe(out, entry->id, same, std::span(steps).subspan(same, count - same));
    entry->written.assign(steps.begin(), steps.begin() + std::ptrdiff_t(count));
    return entry->id;
}

void SessionJournal::snapshot(const CanvasHistory& history)
{
    // The new file holds none of the old records, so each recipe must be written in full again.
    // nextRecipe_ is not reset, so numbers are not used twice.
    recipes_.clear();
    Snapshot snap;
    std::int64_t bytes = 0;
    for (const CanvasHistory::Step& step : history.steps()) {
        snap.recipeIds.push_back(recipeId(step.recipe, snap.recipes));
        snap.steps.push_back(step);
        bytes += std::int64_t(step.fromPrevious.bytes());
    }
    snap.picture = history.current()->picture;
    snap.current = history.steps()[history.index()].serial;
    // An estimate, used only to decide when the next snapshot is due. A picture of 4,000,000 bytes
    // counts as 500,000.
    snapshotBytes_ = bytes + snap.recipes.size() + snap.picture.sizeInBytes() / 8;
    appended_ = 0;
    snapshotted_ = true;
    lastSerial_ = history.steps().back().serial;
    oldest_ = history.steps().front().serial;
    newest_ = lastSerial_;
    current_ = snap.current;
    enqueue({{}, std::move(snap)});
}

void SessionJournal::sync(const CanvasHistory& history)
{
    const std::deque<CanvasHistory::Step>& steps = history.steps();
    if (steps.empty())
        return;
    // A new oldest state not written yet has no state before it in the journal (the history
    // began again, its only state replaced): the journal begins again too.
    if (!snapshotted_ || steps.front().serial > lastSerial_
        || appended_ > std::max(snapshotBytes_ / 2, kMinAppended)) {
        // After a snapshot of 10 MiB this comes once more than 5 MiB were appended; after one of
        // 400 KiB the floor of 1 MiB applies, so small journals are not rewritten every few steps.
        snapshot(history);
        return;
    }
    QByteArray out;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].serial <= lastSerial_)
            continue;
        const std::uint64_t recipe = recipeId(steps[i].recipe, out);
        // Each step is recorded with the serial of the one before it. If 7 was the last written
        // and the history is now 4, 5, 8, only 8 is added, following 5.
        journal::appendStep(out, steps[i], i ? steps[i - 1].serial : 0, recipe);
    }
    lastSerial_ = std::max(lastSerial_, steps.back().serial);
    const std::uint64_t oldest = steps.front().serial, newest = steps.back().serial,
                        current = steps[history.index()].serial;
    // A plain undo adds no step but moves current, so it still needs a state record.
    if (out.isEmpty() && oldest == oldest_ && newest == newest_ && current == current_)
        return;
    journal::appendState(out, oldest, newest, current);
    oldest_ = oldest;
    newest_ = newest;
    current_ = current;
    appended_ += out.size();
    enqueue({std::move(out), std::nullopt});
}

void SessionJournal::run()
{
    using Clock = std::chrono::steady_clock;
    // One gap in the past, so that the first batch does not wait.
    Clock::time_point lastSync = Clock::now() - kSyncGap;
    bool failed = false;
    const auto fail = [&](const QString& what) {
        // Takes the mutex itself, so it may be called only while run() has released its lock.
        std::lock_guard lock(mutex_);
        if (error_.isEmpty()) {
            error_ = what;
            std::fprintf(stderr, "figures: the session's journal: %s\n", qPrintable(what));
        }
        // Stays set for good: later batches are taken from the queue and dropped, which still lets
        // flush() return.
        failed = true;
    };
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || ending_ || !jobs_.empty(); });
        if (ending_) {
            // The clean close: nothing more is written, and the journal goes.
            jobs_.clear();
            if (fd_ >= 0) {
                ::unlink(local(path_).constData());
                ::close(fd_);
                fd_ = -1;
            }
            // The session restored ended with this window's, even before its snapshot was here.
            if (restoredFd_ >= 0) {
                ::unlink(local(restoredPath_).constData());
                ::close(restoredFd_);
                restoredFd_ = -1;
            }
            syncFolder(folder_);
            busy_ = false;
            ended_ = true;
            idle_.notify_all();
            // The work is done, but the thread waits here for the destructor to join it.
            wake_.wait(lock, [this] { return stopping_; });
            return;
        }
        if (jobs_.empty() && stopping_)
            return;
        // A sync at most every kSyncGap: what comes meanwhile goes with the next.
        if (!stopping_ && Clock::now() - lastSync < kSyncGap) {
            // New jobs do not end this wait. With a sync at 0 ms, jobs arriving at 50 and 120 ms
            // are both written at about 200 ms. Stopping or ending cuts it short.
            wake_.wait_until(lock, lastSync + kSyncGap, [this] { return stopping_ || ending_; });
            if (ending_)
                continue;
        }
        std::deque<Job> jobs;
        // Taking the whole queue at once lets sync() go on adding jobs while the disk is slow.
        jobs.swap(jobs_);
        busy_ = true;
        lock.unlock();
        for (Job& job : jobs) {
            if (failed)
                break;
            if (job.snapshot) {
                const Snapshot& snap = *job.snapshot;
                QByteArray bytes = journal::header();
                bytes += snap.recipes;
                for (std::size_t i = 0; i < snap.steps.size(); ++i)
                    journal::appendStep(bytes, snap.steps[i], i ? snap.steps[i - 1].serial : 0,
                                        snap.recipeIds[i]);
                journal::appendPicture(bytes, snap.current, snap.picture);
                journal::appendState(bytes, snap.steps.front().serial, snap.steps.back().serial,
                                     snap.current);
                // Written beside the journal, synced, locked and renamed into place.
                const QString temporary = path_ + QStringLiteral(".tmp");
                // The name ends in .tmp, which the constructor's search does not match, so a
                // half-written file is never taken for a journal.
                const int fd = ::open(local(temporary).constData(),
                                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (fd < 0) {
                    fail(errnoText());
                    break;
                }
                ::flock(fd, LOCK_EX);
                // The order matters: the contents are on disk before the rename, so the journal's
                // name refers to either the old file or the complete new one.
                if (!writeAll(fd, bytes) || ::fsync(fd) != 0
                    || ::rename(local(temporary).constData(), local(path_).constData()) != 0) {
                    // The text is taken before unlink and close can change errno.
                    fail(errnoText());
                    ::unlink(local(temporary).constData());
                    ::close(fd);
                    break;
                }
                ::close(fd_);
                // The new descriptor stands at the end of the snapshot, where the next records go,
                // and already holds the lock on the file now at path_.
                fd_ = fd;
                syncFolder(folder_);
                if (restoredFd_ >= 0) {
                    // The session restored is in this journal now.
                    ::unlink(local(restoredPath_).constData());
                    ::close(restoredFd_);
                    restoredFd_ = -1;
                    // The restored file went only after the rename was synced above, so at each
                    // moment one of the two journals is there to restore.
                    syncFolder(folder_);
                }
            } else {
                // Each job ends with the states kept: cut back to the job's start, a journal
                // that could not take it all (a full disk) still restores the state before.
                const off_t start = ::lseek(fd_, 0, SEEK_CUR);
                if (!writeAll(fd_, job.append)) {
                    fail(errnoText());
                    if (start >= 0 && ::ftruncate(fd_, start) == 0)
                        ::lseek(fd_, start, SEEK_SET);
                }
            }
        }
        jobs = {};
        // One sync covers all the jobs appended in this batch.
        if (!failed && ::fdatasync(fd_) != 0)
            fail(errnoText());
        lastSync = Clock::now();
        lock.lock();
        busy_ = false;
        // Jobs may have arrived during the writing; those waiting in flush() are then woken after
        // a later batch.
        if (jobs_.empty())
            idle_.notify_all();
    }
}
