#include "platform/picture.h"

#include "platform/picture_parts.h"

#include <QCoreApplication>
#include <QByteArray>
#include <QFile>
#include <QFileDevice>
#include <QIODevice>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

// The safe file: a new or regular file written to an unnamed file in its folder, synced, named and
// renamed into place; a device or FIFO written in place, with a cancel that ends a stalled write.
// The target is opened by the kernel, which follows its links by its own rules.

namespace platform {

using namespace picture_parts;

namespace {

constexpr long kProcSuperMagic = 0x9fa0;  // statfs's f_type of /proc
constexpr int kMaxLinks = 40;             // the kernel's own bound on a chain of symbolic links
constexpr int kMaxTemporaryBase = 200;    // of the 255 bytes a name may have

std::atomic<bool> gUnnamedFiles{true};

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

bool onProcFileSystem(const QByteArray& path)
{
    struct statfs fs;
    return statfs(folderOf(path).constData(), &fs) == 0 && fs.f_type == kProcSuperMagic;
}

// Whether path's chain of links passes through a link of /proc (such as /dev/stdout's): it names
// an open file, which is written in place.
bool namesAnOpenFile(QByteArray path)
{
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st;
        if (lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return false;
        if (onProcFileSystem(path))
            return true;
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = readlink(path.constData(), link.data(), std::size_t(link.size()));
        if (length < 0)
            return false;
        link.truncate(length);
        path = link.startsWith('/') ? link : folderOf(path) + '/' + link;
    }
    return false;
}

QByteArray procPath(int fd) { return "/proc/self/fd/" + QByteArray::number(fd); }

// The path of the file open at fd, as the kernel knows it, or empty.
QByteArray openedPath(int fd)
{
    QByteArray path(PATH_MAX, Qt::Uninitialized);
    const ssize_t length =
        readlink(procPath(fd).constData(), path.data(), std::size_t(path.size()));
    if (length <= 0 || length >= path.size() || path[0] != '/')
        return {};
    path.truncate(length);
    return path;
}

// Holds every signal back from the calling thread while it lives, so that a signal handler's
// abandon() sees a temporary file's name exactly when the file exists.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

// A fresh name for a temporary file beside target, in out (256 bytes).
void temporaryName(const QByteArray& target, char* out)
{
    // Cut so that a target name near the file system's limit still leaves room for the rest.
    const QByteArray name = "." + target.left(kMaxTemporaryBase) + '.'
                            + QByteArray::number(QRandomGenerator::global()->generate(), 36)
                            + ".tmp";
    std::memcpy(out, name.constData(), std::size_t(name.size()) + 1);
}

// A file descriptor as a QIODevice, written unbuffered. With a cancel it is non-blocking: a
// reader that takes nothing is waited for in poll() beside the cancel's descriptor, so that a
// cancel ends the wait at once.
class DescriptorDevice final : public QIODevice {
public:
    DescriptorDevice(int fd, const SaveCancel* cancel) : fd_(fd), cancel_(cancel)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        for (;;) {
            if (cancel_ && cancel_->cancelled()) {
                setErrorString(saveCancelledMessage());
                return -1;
            }
            const ssize_t written = ::write(fd_, data, std::size_t(size));
            if (written >= 0)
                return written;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN || !cancel_) {
                setErrorString(systemMessage(errno));
                return -1;
            }
            pollfd ready[2] = {{fd_, POLLOUT, 0}, {cancel_->descriptor(), POLLIN, 0}};
            // Without a cancel descriptor the flag is looked at every 50 ms.
            const int waited = poll(ready, ready[1].fd >= 0 ? 2 : 1, ready[1].fd >= 0 ? -1 : 50);
            if (waited < 0 && errno != EINTR) {
                setErrorString(systemMessage(errno));
                return -1;
            }
        }
    }

private:
    int fd_;
    const SaveCancel* cancel_;
};

}  // namespace

namespace picture_parts {

void setUnnamedFiles(bool on) { gUnnamedFiles.store(on); }

}  // namespace picture_parts

PictureFile::PictureFile(const QString& path, PictureFormat format, Reader reader)
    : PictureFile(QFile::encodeName(path), format, reader)
{
}

PictureFile::PictureFile(const QByteArray& localPath, PictureFormat format, Reader reader)
    : format_(format)
{
    if (localPath == "-") {
        fd_ = STDOUT_FILENO;
        return;
    }
    if (localPath.isEmpty()) {
        error_ = systemMessage(ENOENT);
        return;
    }
    // Neither created nor truncated: what is opened is only looked at, unless it is written in
    // place. Without a reader a FIFO refuses a non-blocking open (ENXIO).
    int fd = open(localPath.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat st;
        if (error == ENOENT && lstat(localPath.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            error_ = QCoreApplication::translate("Picture",
                                                 "not writing through dangling symbolic link");
            return;
        }
        if (error == ENOENT) {
            // A new file, in the folder the path names.
            name_ = nameOf(localPath);
            folderFd_ = open(folderOf(localPath).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (folderFd_ < 0 || name_.isEmpty()) {
                error_ = systemMessage(folderFd_ < 0 ? errno : EISDIR);
                abandon();
                return;
            }
            openTemporary();
            return;
        }
        int failed = error;
        if (error == ENXIO && reader == Reader::wait) {
            // A FIFO without a reader: its reader is waited for, on the FIFO the kernel found.
            const int found = open(localPath.constData(), O_PATH | O_CLOEXEC);
            if (found >= 0 && fstat(found, &st) == 0 && S_ISFIFO(st.st_mode)) {
                fd = open(procPath(found).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
                failed = errno;
            }
            if (found >= 0)
                close(found);
        }
        if (fd < 0 && failed == ENXIO && stat(localPath.constData(), &st) == 0
            && S_ISFIFO(st.st_mode)) {
            error_ = QCoreApplication::translate("Picture", "no program is reading %1")
                         .arg(QFile::decodeName(localPath));
            return;
        }
        if (fd < 0) {
            error_ = systemMessage(failed);
            return;
        }
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0) {
        error_ = systemMessage(errno);
        close(fd);
        return;
    }
    if (!S_ISREG(opened.st_mode) || namesAnOpenFile(localPath)) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (S_ISREG(opened.st_mode) && ftruncate(fd, 0) != 0) {
            error_ = systemMessage(errno);
            close(fd);
            return;
        }
        fd_ = fd;
        ownsFd_ = true;
        return;
    }
    // A regular file, replaced in the folder of the file the kernel opened, under its name there:
    // a link keeps linking to the new picture. The folder must hold that very file under that
    // name, whatever was renamed in between.
    QByteArray found = openedPath(fd);
    close(fd);
    if (found.isEmpty())  // no /proc: the path itself, which the check below holds to the file
        found = localPath;
    name_ = nameOf(found);
    folderFd_ = open(folderOf(found).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat there;
    if (folderFd_ < 0 || fstatat(folderFd_, name_.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0
        || there.st_dev != opened.st_dev || there.st_ino != opened.st_ino) {
        error_ = QCoreApplication::translate("Picture", "the file changed while it was opened");
        abandon();
        return;
    }
    existed_ = true;
    mode_ = opened.st_mode & 07777;
    owner_ = opened.st_uid;
    group_ = opened.st_gid;
    openTemporary();
}

void PictureFile::openTemporary()
{
    if (gUnnamedFiles.load()) {
        fd_ = openat(folderFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        struct stat named;
        // It is named through /proc, without which it could not be.
        if (fd_ >= 0 && lstat(procPath(fd_).constData(), &named) != 0) {
            close(fd_);
            fd_ = -1;
            errno = EOPNOTSUPP;
        }
        if (fd_ >= 0) {
            ownsFd_ = true;
            unnamed_ = true;
            if (existed_)
                keepPermissions();
            return;
        }
        // A file system without unnamed files refuses them in one of these ways.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            error_ = systemMessage(errno);
            abandon();
            return;
        }
    }
    // The named temporary file is made only once the picture is drawn; the folder is looked at
    // now, so that a file that cannot be made fails before any drawing.
    if (faccessat(folderFd_, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        error_ = systemMessage(errno);
        abandon();
    }
}

void PictureFile::keepPermissions()
{
    // The new picture keeps the old one's owner where we may, else at least its group (a file
    // shared through a group's folder), then its permissions, which a change of owner may clear.
    if (fchown(fd_, uid_t(owner_), gid_t(group_)) != 0) {
        [[maybe_unused]] const int grouped = fchown(fd_, uid_t(-1), gid_t(group_));
    }
    fchmod(fd_, mode_t(mode_));
}

PictureFile::~PictureFile() { abandon(); }

void PictureFile::abandon() noexcept
{
    if (ownsFd_)
        close(fd_);
    ownsFd_ = false;
    fd_ = -1;
    if (temporaryNamed_)
        unlinkat(folderFd_, temporary_, 0);
    temporaryNamed_ = false;
    if (folderFd_ >= 0)
        close(folderFd_);
    folderFd_ = -1;
}

QString PictureFile::commit(const PictureView& picture, const QByteArray& recipe)
{
    const QString error = write(picture, recipe);
    return error.isEmpty() ? place() : error;
}

QString PictureFile::write(const PictureView& picture, const QByteArray& recipe)
{
    if (!error_.isEmpty())
        return error_;
    if (written_ || (fd_ < 0 && folderFd_ < 0))
        return QCoreApplication::translate("Picture", "the picture file is already written");
    const bool replacing = folderFd_ >= 0;
    if (replacing && fd_ < 0) {
        // No unnamed file: a named one, made now that the picture is drawn.
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            char name[sizeof temporary_];
            temporaryName(name_, name);
            const SignalsHeld held;
            fd_ = openat(folderFd_, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                std::memcpy(temporary_, name, sizeof name);
                temporaryNamed_ = true;
                ownsFd_ = true;
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (fd_ < 0) {
            error_ = systemMessage(errno);
            abandon();
            return error_;
        }
        if (existed_)
            keepPermissions();
    }
    // Only a descriptor of our own: standard output's may be shared with other programs.
    if (cancel_ && !replacing && ownsFd_)
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    QString error;
    {
        DescriptorDevice device(fd_, cancel_);
        error = writePicture(picture, format_, device, recipe);
    }
    // The picture reaches the disk before it replaces the old one, so that a crash in between
    // leaves one of the two whole.
    if (error.isEmpty() && replacing && fsync(fd_) != 0)
        error = systemMessage(errno);
    // An unnamed file stays open until it is named.
    if (error.isEmpty() && ownsFd_ && !unnamed_) {
        // Some file systems report a full disk only when the file is closed.
        const int closed = close(fd_);
        ownsFd_ = false;
        fd_ = -1;
        if (closed != 0)
            error = systemMessage(errno);
    }
    if (error.isEmpty() && cancel_ && cancel_->cancelled())
        error = saveCancelledMessage();
    if (!error.isEmpty()) {
        error_ = error;
        abandon();
        return error;
    }
    if (!replacing)
        fd_ = -1;
    written_ = true;
    return {};
}

QString PictureFile::nameUnnamed()
{
    const QByteArray file = procPath(fd_);
    {
        // A new file goes straight to its name, unless a file has taken it since.
        const SignalsHeld held;
        if (!existed_
            && linkat(AT_FDCWD, file.constData(), folderFd_, name_.constData(), AT_SYMLINK_FOLLOW)
                   == 0)
            return {};
        if (!existed_ && errno != EEXIST)
            return systemMessage(errno);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[sizeof temporary_];
        temporaryName(name_, name);
        const SignalsHeld held;
        if (linkat(AT_FDCWD, file.constData(), folderFd_, name, AT_SYMLINK_FOLLOW) == 0) {
            std::memcpy(temporary_, name, sizeof name);
            temporaryNamed_ = true;
            return {};
        }
        if (errno != EEXIST)
            break;
    }
    return systemMessage(errno);
}

QString PictureFile::place()
{
    if (!error_.isEmpty())
        return error_;
    if (!written_)
        return QCoreApplication::translate("Picture", "the picture file is not written yet");
    written_ = false;
    const bool naming = unnamed_ || temporaryNamed_;
    QString error;
    if (unnamed_) {
        error = nameUnnamed();
        const bool named = error.isEmpty();
        const int closed = close(fd_);
        ownsFd_ = false;
        fd_ = -1;
        if (named && closed != 0) {
            error = systemMessage(errno);
            if (!temporaryNamed_)
                unlinkat(folderFd_, name_.constData(), 0);
        }
    }
    if (error.isEmpty() && temporaryNamed_) {
        const SignalsHeld held;
        if (renameat(folderFd_, temporary_, folderFd_, name_.constData()) != 0)
            error = systemMessage(errno);
        else
            temporaryNamed_ = false;
    }
    // The new name reaches the disk too, so that a crash just after the picture is in place
    // does not take it back (the folder's descriptor is a path's; a folder opened for reading
    // can be synced; where that fails, the name is still in place).
    if (error.isEmpty() && naming && folderFd_ >= 0) {
        const int folder =
            open(procPath(folderFd_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            fsync(folder);
            close(folder);
        }
    }
    abandon();
    return error;
}

SaveCancel::SaveCancel() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SaveCancel::~SaveCancel()
{
    if (fd_ >= 0)
        close(fd_);
}

void SaveCancel::cancel() noexcept
{
    if (cancelled_.exchange(true) || fd_ < 0)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

QString saveCancelledMessage()
{
    return QCoreApplication::translate("Picture", "the save was cancelled");
}

bool isWrittenInPlace(const QByteArray& localPath)
{
    struct stat st;
    if (localPath == "-" || localPath.isEmpty() || stat(localPath.constData(), &st) != 0
        || S_ISDIR(st.st_mode))
        return false;
    return !S_ISREG(st.st_mode) || namesAnOpenFile(localPath);
}

}  // namespace platform
