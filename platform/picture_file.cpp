#include "platform/picture.h"

#include "platform/picture_parts.h"

#include <QByteArray>
#include <QFile>
#include <QFileDevice>
#include <QIODevice>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

// The safe file: a new or regular file written to a temporary file beside it, synced and renamed
// into place; a device or FIFO written in place, with a cancel that ends a stalled write.

namespace platform {

using namespace picture_parts;

namespace {

constexpr long kProcSuperMagic = 0x9fa0;  // statfs's f_type of /proc
constexpr int kMaxLinks = 40;             // the kernel's own bound on a chain of symbolic links
constexpr int kMaxTemporaryBase = 200;    // of the 255 bytes a name may have

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

bool onProcFileSystem(const QByteArray& path)
{
    struct statfs fs;
    return statfs(folderOf(path).constData(), &fs) == 0 && fs.f_type == kProcSuperMagic;
}

// Where a picture file goes: replaced through a temporary file, written in place, or an error.
struct Target {
    enum Kind { replace, inPlace, failed } kind;
    QByteArray path;
    int error = 0;
    struct stat existing {};
    bool exists = false;
};

// Follows symbolic links to the file they name, so that a link to a regular file keeps linking to
// the new picture; a link of /proc (such as /dev/stdout's) names an open file, which is written in
// place.
Target resolve(QByteArray path)
{
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st;
        if (lstat(path.constData(), &st) != 0) {
            if (errno == ENOENT)
                return {Target::replace, path};
            return {Target::failed, path, errno};
        }
        if (S_ISREG(st.st_mode))
            return {Target::replace, path, 0, st, true};
        if (S_ISDIR(st.st_mode))
            return {Target::failed, path, EISDIR};
        if (!S_ISLNK(st.st_mode) || onProcFileSystem(path))
            return {Target::inPlace, path};
        QByteArray link(st.st_size > 0 ? st.st_size + 1 : 4096, Qt::Uninitialized);
        const ssize_t length = readlink(path.constData(), link.data(), std::size_t(link.size()));
        if (length < 0)
            return {Target::failed, path, errno};
        link.truncate(length);
        path = link.startsWith('/') ? link : folderOf(path) + '/' + link;
    }
    return {Target::failed, path, ELOOP};
}

// Creates a new file beside path under a name of its own, with the permissions the kernel gives a
// new file; -1 and errno on failure.
int createTemporary(const QByteArray& path, QByteArray& name)
{
    const QByteArray folder = folderOf(path);
    // Cut so that a target name near the file system's limit still leaves room for the rest.
    const QByteArray base = path.mid(path.lastIndexOf('/') + 1).left(kMaxTemporaryBase);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "/." + base + '.'
               + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        const int fd = open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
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
    const Target target = resolve(localPath);
    switch (target.kind) {
    case Target::failed: error_ = systemMessage(target.error); return;
    case Target::inPlace:
        if (reader == Reader::wait) {
            fd_ = open(target.path.constData(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
        } else {
            // Without a reader a FIFO refuses a non-blocking open (ENXIO); the writes that
            // follow block as usual.
            fd_ = open(target.path.constData(),
                       O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
            if (fd_ >= 0)
                fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        }
        break;
    case Target::replace:
        // The rename needs only the folder's permission, and would replace a file that we may
        // not write: refused, as cp refuses it. A process that may write any file (root) may
        // replace it, as with cp.
        if (target.exists && faccessat(AT_FDCWD, target.path.constData(), W_OK, AT_EACCESS) != 0) {
            error_ = systemMessage(errno);
            return;
        }
        fd_ = createTemporary(target.path, temporary_);
        if (fd_ >= 0 && target.exists) {
            // The new picture keeps the old one's permissions and, where we may, its owner.
            fchmod(fd_, target.existing.st_mode & 07777);
            [[maybe_unused]] const int owned =
                fchown(fd_, target.existing.st_uid, target.existing.st_gid);
        }
        target_ = target.path;
        break;
    }
    if (fd_ < 0) {
        error_ = systemMessage(errno);
        temporary_.clear();
        return;
    }
    ownsFd_ = true;
}

PictureFile::~PictureFile() { abandon(); }

void PictureFile::abandon() noexcept
{
    if (ownsFd_)
        close(fd_);
    ownsFd_ = false;
    fd_ = -1;
    if (!temporary_.isEmpty())
        unlink(temporary_.constData());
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
    if (fd_ < 0)
        return QStringLiteral("the picture file is already written");
    // Only a descriptor of our own: standard output's may be shared with other programs.
    if (cancel_ && temporary_.isEmpty() && ownsFd_)
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    QString error;
    {
        DescriptorDevice device(fd_, cancel_);
        error = writePicture(picture, format_, device, recipe);
    }
    // The picture reaches the disk before it replaces the old one, so that a crash in between
    // leaves one of the two whole.
    if (error.isEmpty() && !temporary_.isEmpty() && fsync(fd_) != 0)
        error = systemMessage(errno);
    if (error.isEmpty() && ownsFd_) {
        // Some file systems report a full disk only when the file is closed.
        const int closed = close(fd_);
        ownsFd_ = false;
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
    fd_ = -1;
    written_ = true;
    return {};
}

QString PictureFile::place()
{
    if (!error_.isEmpty())
        return error_;
    if (!written_)
        return QStringLiteral("the picture file is not written yet");
    written_ = false;
    QString error;
    if (!temporary_.isEmpty()) {
        if (rename(temporary_.constData(), target_.constData()) != 0)
            error = systemMessage(errno);
        else
            temporary_.clear();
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

QString saveCancelledMessage() { return QStringLiteral("the save was cancelled"); }

bool isWrittenInPlace(const QByteArray& localPath)
{
    return localPath != "-" && !localPath.isEmpty() && resolve(localPath).kind == Target::inPlace;
}

}  // namespace platform
