#pragma once
// Pictures written to files: PNG, binary PPM or BMP, exactly, and without ever leaving a
// half-written file in place of a good one.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

class QIODevice;
class QImage;

namespace platform {

enum class PictureFormat { png, ppm, bmp };

// The format a file name's suffix asks for (case-insensitive .png, .ppm, .bmp), or none.
std::optional<PictureFormat> pictureFormatFor(const QString& fileName);

// A picture's pixels in memory, row y at bits + y * stride: 32-bit words whose low 24 bits hold
// the colour, red in the highest of the three bytes (QImage's RGB32) or in the lowest (the
// program's Color).
struct PictureView {
    const std::uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;  // in pixels
    bool redInLowByte = false;
};

// Writes image to device in format, exactly (at most 256 colours go out as an 8-bit palette PNG at
// a fast compression level, more as an RGB PNG whose rows each take the filter that suits them,
// made and deflated in bands of rows on several threads). The picture is opaque: an alpha channel
// is not written. A PNG carries a non-empty recipe (Latin-1 text) in a compressed text chunk, zTXt
// with the keyword "Figures recipe", ahead of its pixels; PPM and BMP have no place for it. Returns
// an empty string, or the error (the system's message where there is one).
QString writePicture(const QImage& image, PictureFormat format, QIODevice& device,
                     const QByteArray& recipe = {});
// The same for pixels in memory; this and the rest but the QImage overloads need only Qt Core.
QString writePicture(const PictureView& picture, PictureFormat format, QIODevice& device,
                     const QByteArray& recipe = {});

// The eight bytes every PNG file starts with.
inline constexpr char kPngSignature[9] = "\x89PNG\r\n\x1a\n";

// What a PNG says of its recipe: the text of its first "Figures recipe" chunk, at most maxText
// bytes, or none, or why it cannot be read (a truncated file, a damaged or oversized chunk).
struct PngRecipe {
    enum class Status { found, none, error };
    Status status = Status::none;
    QByteArray text;
    QString error;
};
// Reads device, positioned just past a PNG's signature, chunk by chunk up to the recipe's or the
// end; memory is bounded by maxText and a few buffers whatever the chunks' lengths say.
PngRecipe readPngRecipe(QIODevice& device, qsizetype maxText);

// The threads that compress a PNG at once, at most: 0 (the default) for one per core.
void setPictureThreads(unsigned threads);

// Runs work(i) once for every i below count, on up to threads threads counting the calling
// thread, and returns once all have run; never throws (work does not). What a picture's bands
// are made on when set, in place of threads started for each picture: a program whose threads
// are started already (the renderer's drawing helpers) lends them. nullptr (the default): the
// writer starts its own.
using PictureRunner = void (*)(unsigned count, unsigned threads,
                               const std::function<void(unsigned)>& work);
void setPictureRunner(PictureRunner runner);

// Stops a picture file's write from another thread, at once, even while the reader of a FIFO or
// device takes nothing: a PictureFile given it waits for its reader in poll(), never in a write.
class SaveCancel {
public:
    SaveCancel();
    ~SaveCancel();
    SaveCancel(const SaveCancel&) = delete;
    SaveCancel& operator=(const SaveCancel&) = delete;

    // Thread-safe; later calls do nothing.
    void cancel() noexcept;
    bool cancelled() const noexcept { return cancelled_.load(); }
    // Readable once cancelled; -1 when the system gave no descriptor (the flag alone then stops
    // the write between its pieces).
    int descriptor() const { return fd_; }

private:
    int fd_ = -1;
    std::atomic<bool> cancelled_{false};
};

// A picture file opened before drawing starts, by the kernel, which follows its links by its own
// rules (a link it may not follow, such as one planted in a sticky folder, is "Permission
// denied"); a dangling link is refused, as cp refuses it. A new or regular file is written to an
// unnamed file in the folder of the file opened, named and renamed over it on commit() (where the
// file system has no unnamed files, a named one made as the picture is written); an existing
// non-regular file (device, FIFO) is written in place; "-" is standard output. An existing file
// this process may not write is refused ("Permission denied"), as cp refuses it. error() is set
// when it cannot be opened; destroying it uncommitted leaves the target untouched and no
// temporary file behind.
class PictureFile {
public:
    // Whether opening a FIFO waits for its reader (a command line may), or fails at once with
    // "no program is reading NAME" when there is none (a window must not hang).
    enum class Reader { wait, mustBeThere };

    PictureFile(const QString& path, PictureFormat format, Reader reader = Reader::wait);
    // The same for a file name given as the file system's bytes, such as a command-line argument.
    PictureFile(const QByteArray& localPath, PictureFormat format, Reader reader = Reader::wait);
    ~PictureFile();
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;

    // Empty once the file is open.
    QString error() const { return error_; }
    // Writes the picture and puts it in place; empty or the error. Only the first call writes.
    QString commit(const QImage& image, const QByteArray& recipe = {});
    QString commit(const PictureView& picture, const QByteArray& recipe = {});
    // The two halves of commit(): write() writes the whole picture to the temporary file (fsynced)
    // or in place; place() then names it and renames it over the target, or only forgets it when
    // written in place. Once write() has failed, place() returns its error.
    QString write(const PictureView& picture, const QByteArray& recipe = {});
    QString place();
    // write() for bytes made elsewhere, such as a film's.
    QString writeBytes(const QByteArray& bytes);
    // Makes a later write() stop with an error as soon as cancel is cancelled, the target kept
    // as it was (what a FIFO or device has read excepted). cancel must outlive the write.
    void setCancel(const SaveCancel* cancel) { cancel_ = cancel; }
    // Closes and removes the temporary file, keeping the target as it was; safe to call from a
    // signal handler.
    void abandon() noexcept;

private:
    QString writeWith(const std::function<QString(QIODevice&)>& writeTo);
    void openTemporary();
    void keepPermissions();
    QString nameUnnamed();

    PictureFormat format_;
    QString error_;
    int fd_ = -1;           // the temporary file's, or the file written in place
    bool ownsFd_ = false;   // false for standard output
    int folderFd_ = -1;     // the folder of the file replaced, -1 when written in place
    QByteArray name_;       // the file's name in that folder
    bool existed_ = false;  // the file existed when opened: its permissions are kept
    unsigned mode_ = 0, owner_ = 0, group_ = 0;
    bool unnamed_ = false;         // fd_ is an unnamed file, until place() names it
    char temporary_[256] = {};     // the named temporary file's name in the folder
    bool temporaryNamed_ = false;  // temporary_ exists
    const SaveCancel* cancel_ = nullptr;
    bool written_ = false;  // write() succeeded: place() may rename
};

// Whether PictureFile writes the existing file at localPath in place rather than replacing it: a
// device, a FIFO, or an open file named through /proc, such as /dev/stdout.
bool isWrittenInPlace(const QByteArray& localPath);

// Both steps at once, for a save dialog: a FIFO without a reader is an error, never a wait. With
// cancel, the save can be stopped from another thread (see SaveCancel).
QString savePicture(const QImage& image, const QString& path, PictureFormat format,
                    const QByteArray& recipe = {}, const SaveCancel* cancel = nullptr);

// The error a cancelled save returns.
QString saveCancelledMessage();

}  // namespace platform
