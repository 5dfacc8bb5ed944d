#include "platform/picture.h"

#include "platform/cores.h"

#include <QByteArray>
#include <QFile>
#include <QFileDevice>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/eventfd.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace platform {

namespace {

// zlib level 1: a canvas of a few colours compresses nearly as well as at the default level, in a
// fraction of the time.
constexpr int kPngCompressionLevel = 1;
// A PNG's rows are made and deflated in bands of rows of about this many bytes or more, at most
// this many bands, on threads of their own: each band's deflate starts without the window of the
// one before, which costs a few hundred bytes of a dense picture's file. The bands depend only on
// the picture's size, so that the file is the same whatever the threads.
constexpr qsizetype kMinBandBytes = qsizetype{1} << 17;
constexpr unsigned kMaxBands = 8;
std::atomic<unsigned> gPictureThreads{0};
constexpr int kMaxPaletteColours = 256;
constexpr char kRecipeKeyword[] = "Figures recipe";
constexpr long kProcSuperMagic = 0x9fa0;  // statfs's f_type of /proc
constexpr int kMaxLinks = 40;             // the kernel's own bound on a chain of symbolic links
constexpr int kMaxTemporaryBase = 200;    // of the 255 bytes a name may have

QString systemMessage(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

void appendBigEndian(QByteArray& out, std::uint32_t value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

void appendChunk(QByteArray& out, const char (&type)[5], const char* data, qsizetype size)
{
    appendBigEndian(out, std::uint32_t(size));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data, size);
    const uLong crc = crc32(crc32(0, nullptr, 0),
                            reinterpret_cast<const Bytef*>(out.constData() + start),
                            uInt(out.size() - start));
    appendBigEndian(out, std::uint32_t(crc));
}

// The colours seen so far and their palette indices, by open addressing on the 24-bit colour.
class Palette {
public:
    Palette() { slots_.fill(kEmpty); }

    // The index of colour, added if new; -1 once the palette is full.
    int indexOf(std::uint32_t colour)
    {
        std::uint32_t slot = (colour * 0x9E3779B1u) >> (32 - kSlotBits);
        while (slots_[slot] != kEmpty) {
            if (colours_[std::size_t(slots_[slot])] == colour)
                return slots_[slot];
            slot = (slot + 1) & (kSlots - 1);
        }
        if (size_ == kMaxPaletteColours)
            return -1;
        colours_[std::size_t(size_)] = colour;
        slots_[slot] = std::int16_t(size_);
        return size_++;
    }
    int size() const { return size_; }
    std::uint32_t colour(int index) const { return colours_[std::size_t(index)]; }

private:
    static constexpr int kSlotBits = 10;  // four times the palette: probes stay short
    static constexpr int kSlots = 1 << kSlotBits;
    static constexpr std::int16_t kEmpty = -1;
    std::array<std::int16_t, kSlots> slots_;
    std::array<std::uint32_t, kMaxPaletteColours> colours_{};
    int size_ = 0;
};

const std::uint32_t* rowOf(const PictureView& picture, int y)
{
    return picture.bits + std::ptrdiff_t(y) * picture.stride;
}

unsigned pictureThreads()
{
    const unsigned set = gPictureThreads.load(std::memory_order_relaxed);
    return set != 0 ? set : usableCores();
}

// Runs work(i) for every i below count, on up to threads threads at once counting the calling
// thread; once all have ended, the first failure of any is thrown again. The threads that cannot
// be had leave their share to those there are.
template <class Work>
void inParallel(unsigned count, unsigned threads, const Work& work)
{
    std::vector<std::exception_ptr> failures(count);
    std::atomic<unsigned> next{0};
    auto run = [&] {
        for (unsigned i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            try {
                work(i);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> started;
    started.reserve(count);  // so that only starting a thread can fail below
    try {
        for (unsigned t = 1; t < std::min(count, threads); ++t)
            started.emplace_back(run);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    run();
    for (std::thread& t : started)
        t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

// The bands of rows that a picture's rows are made and deflated in, as the first row of each
// and then the height: at most kMaxBands, each of about kMinBandBytes or more when there are
// several (whole rows of them). They depend only on the picture's size.
std::vector<int> bandsOf(int height, qsizetype rowBytes)
{
    const auto bands = static_cast<int>(std::clamp<qsizetype>(
        qsizetype(height) * rowBytes / kMinBandBytes, 1, std::min<qsizetype>(kMaxBands, height)));
    std::vector<int> starts(std::size_t(bands) + 1);
    for (int i = 0; i <= bands; ++i)
        starts[std::size_t(i)] = int(qsizetype(height) * i / bands);
    return starts;
}

// Raw deflate of size bytes at data: ending on a byte boundary (a sync flush) so that the next
// piece can follow it, or finishing the stream when last.
QByteArray deflatePiece(const char* data, qsizetype size, bool last)
{
    z_stream z{};
    if (deflateInit2(&z, kPngCompressionLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY)
        != Z_OK)
        throw std::bad_alloc();
    QByteArray out;
    try {
        out.resize(qsizetype(deflateBound(&z, uLong(size))) + 64);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = uInt(size);
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        // The bound holds the whole piece: anything else is a fault of the bound, or memory.
        if (result != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0 || z.avail_out == 0)
            throw std::bad_alloc();
        out.resize(qsizetype(z.total_out));
    } catch (...) {
        deflateEnd(&z);
        throw;
    }
    deflateEnd(&z);
    return out;
}

// The zlib stream of rows, of rowBytes each, deflated a band at a time on up to threads threads
// at once, each band first finished by finish(band): raw deflate pieces one after the other,
// behind the stream's header and followed by the Adler-32 of all rows, which is put together
// from the pieces'.
QByteArray zlibStream(QByteArray& rows, qsizetype rowBytes, const std::vector<int>& bands,
                      unsigned threads, const std::function<void(unsigned)>& finish)
{
    const auto pieces = static_cast<unsigned>(bands.size() - 1);
    std::vector<QByteArray> deflated(pieces);
    std::vector<uLong> adlers(pieces);
    auto begin = [&](unsigned i) { return qsizetype(bands[i]) * rowBytes; };
    char* const data = rows.data();
    inParallel(pieces, threads, [&](unsigned i) {
        if (finish)
            finish(i);
        const qsizetype length = begin(i + 1) - begin(i);
        deflated[i] = deflatePiece(data + begin(i), length, i + 1 == pieces);
        adlers[i] = adler32(adler32(0, nullptr, 0),
                            reinterpret_cast<const Bytef*>(data + begin(i)), uInt(length));
    });

    uLong adler = adler32(0, nullptr, 0);
    qsizetype total = 6;
    for (unsigned i = 0; i < pieces; ++i) {
        adler = adler32_combine(adler, adlers[i], z_off_t(begin(i + 1) - begin(i)));
        total += deflated[i].size();
    }
    QByteArray stream;
    stream.reserve(total);
    stream.append("\x78\x01", 2);  // deflate with a 32 KiB window, the fastest level
    for (QByteArray& piece : deflated) {
        stream.append(piece);
        piece = QByteArray();
    }
    appendBigEndian(stream, std::uint32_t(adler));
    return stream;
}

// The PNG of rows already filtered, rowBytes each, in colour type (2 RGB, 3 palette) with palette
// plte, on up to threads threads; each band of rows is finished by finish(band) before it is
// deflated.
QByteArray pngOf(const PictureView& picture, char colourType, const QByteArray& plte,
                 const QByteArray& text, QByteArray& rows, qsizetype rowBytes,
                 const std::vector<int>& bands, unsigned threads,
                 const std::function<void(unsigned)>& finish = {})
{
    const QByteArray compressed = zlibStream(rows, rowBytes, bands, threads, finish);
    rows = QByteArray();

    QByteArray png;
    png.reserve(compressed.size() + plte.size() + text.size() + 64);
    png.append("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, std::uint32_t(picture.width));
    appendBigEndian(header, std::uint32_t(picture.height));
    // 8 bits a sample, deflate, no filters, not interlaced
    const char rest[5] = {8, colourType, 0, 0, 0};
    header.append(rest, 5);
    appendChunk(png, "IHDR", header.constData(), header.size());
    if (!plte.isEmpty())
        appendChunk(png, "PLTE", plte.constData(), plte.size());
    if (!text.isEmpty())
        appendChunk(png, "zTXt", text.constData(), text.size());
    appendChunk(png, "IDAT", compressed.constData(), compressed.size());
    appendChunk(png, "IEND", nullptr, 0);
    return png;
}

// Rows y0 to y1 of picture as filtered PNG rows of palette indices at out, the colours numbered
// in palette as they first appear; false if they are more than a palette holds.
bool paletteRows(const PictureView& picture, int y0, int y1, Palette& palette, char* out)
{
    const qsizetype width = picture.width;
    // The colours of the last two runs and their indices; none is ever above 0xFFFFFF.
    std::uint32_t recent[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    int recentIndex[2] = {-1, -1};
    for (int y = y0; y < y1; ++y) {
        const std::uint32_t* line = rowOf(picture, y);
        *out++ = 0;  // filter type None
        // Runs of one colour are the rule on a canvas: the colour is looked up where a run
        // starts, and a run is measured eight pixels at a time while it lasts.
        for (qsizetype x = 0; x < width;) {
            const std::uint32_t colour = line[x] & 0xFFFFFFu;
            // Runs of two colours alternate most often (a figure's pixels on black).
            if (colour != recent[0]) {
                std::swap(recent[0], recent[1]);
                std::swap(recentIndex[0], recentIndex[1]);
                if (colour != recent[0]) {
                    recent[0] = colour;
                    recentIndex[0] = palette.indexOf(colour);
                }
            }
            const int index = recentIndex[0];
            if (index < 0)
                return false;
            qsizetype end = x + 1;
            for (; end + 8 <= width; end += 8) {
                std::uint32_t differ = 0;
                for (int k = 0; k < 8; ++k)
                    differ |= line[end + k] ^ colour;
                if ((differ & 0xFFFFFFu) != 0)
                    break;
            }
            while (end < width && (line[end] & 0xFFFFFFu) == colour)
                ++end;
            if (end - x >= 16) {
                std::memset(out, index, std::size_t(end - x));
                out += end - x;
            } else {
                for (qsizetype k = x; k < end; ++k)
                    *out++ = char(index);
            }
            x = end;
        }
    }
    return true;
}

// An 8-bit palette PNG with no row filters, which is exact for a picture of at most 256 colours;
// empty when the picture has more. Each band of rows is numbered on its own thread in a palette
// of its own; the picture's palette then takes the bands' colours in band order, which is the
// order a single pass over the rows would have met them in, and a band whose numbers differ is
// renumbered before it is deflated.
QByteArray encodePalettePng(const PictureView& picture, const QByteArray& text, unsigned threads)
{
    const qsizetype width = picture.width;
    const qsizetype rowBytes = width + 1;
    QByteArray rows(picture.height * rowBytes, Qt::Uninitialized);
    const std::vector<int> bands = bandsOf(picture.height, rowBytes);
    const auto count = static_cast<unsigned>(bands.size() - 1);
    char* const data = rows.data();
    std::vector<Palette> palettes(count);
    std::unique_ptr<bool[]> fitted(new bool[count]);
    inParallel(count, threads, [&](unsigned i) {
        fitted[i] = paletteRows(picture, bands[i], bands[i + 1], palettes[i],
                                data + bands[i] * rowBytes);
    });

    Palette palette;
    std::vector<std::array<std::uint8_t, kMaxPaletteColours>> renumber(count);
    std::unique_ptr<bool[]> same(new bool[count]);
    for (unsigned i = 0; i < count; ++i) {
        if (!fitted[i])
            return {};
        same[i] = true;
        for (int k = 0; k < palettes[i].size(); ++k) {
            const int index = palette.indexOf(palettes[i].colour(k));
            if (index < 0)
                return {};
            renumber[i][std::size_t(k)] = std::uint8_t(index);
            same[i] = same[i] && index == k;
        }
    }
    auto finish = [&](unsigned i) {
        if (same[i])
            return;
        for (int y = bands[i]; y < bands[i + 1]; ++y) {
            auto* line = reinterpret_cast<std::uint8_t*>(data + y * rowBytes) + 1;
            for (qsizetype x = 0; x < width; ++x)
                line[x] = renumber[i][line[x]];
        }
    };

    QByteArray plte;
    for (int i = 0; i < palette.size(); ++i) {
        const std::uint32_t c = palette.colour(i);
        const int redShift = picture.redInLowByte ? 0 : 16;
        const char entry[3] = {char(c >> redShift), char(c >> 8), char(c >> (16 - redShift))};
        plte.append(entry, 3);
    }
    return pngOf(picture, 3, plte, text, rows, rowBytes, bands, threads, finish);
}

// An 8-bit RGB PNG with no row filters, for pictures of more colours than a palette holds.
QByteArray encodeRgbPng(const PictureView& picture, const QByteArray& text, unsigned threads)
{
    const qsizetype rowBytes = qsizetype(picture.width) * 3 + 1;
    QByteArray rows(picture.height * rowBytes, Qt::Uninitialized);
    const std::vector<int> bands = bandsOf(picture.height, rowBytes);
    const int redShift = picture.redInLowByte ? 0 : 16;
    char* const data = rows.data();
    inParallel(static_cast<unsigned>(bands.size() - 1), threads, [&](unsigned i) {
        char* out = data + bands[i] * rowBytes;
        for (int y = bands[i]; y < bands[i + 1]; ++y) {
            const std::uint32_t* line = rowOf(picture, y);
            *out++ = 0;  // filter type None
            for (int x = 0; x < picture.width; ++x) {
                *out++ = char(line[x] >> redShift);
                *out++ = char(line[x] >> 8);
                *out++ = char(line[x] >> (16 - redShift));
            }
        }
    });
    return pngOf(picture, 2, {}, text, rows, rowBytes, bands, threads);
}

// The data of a zTXt chunk holding recipe, or nothing for an empty one.
QByteArray recipeChunk(const QByteArray& recipe)
{
    if (recipe.isEmpty())
        return {};
    uLongf size = compressBound(uLong(recipe.size()));
    QByteArray data(kRecipeKeyword);
    data.append('\0');  // the keyword's end
    data.append('\0');  // compression method 0: zlib's deflate
    const qsizetype head = data.size();
    data.resize(head + qsizetype(size));
    if (compress2(reinterpret_cast<Bytef*>(data.data() + head), &size,
                  reinterpret_cast<const Bytef*>(recipe.constData()), uLong(recipe.size()),
                  Z_BEST_COMPRESSION)
        != Z_OK)
        throw std::bad_alloc();
    data.resize(head + qsizetype(size));
    return data;
}

// The picture as a palette PNG when it can be one, an RGB PNG otherwise, made on up to threads
// threads, with the chunk of its recipe.
QByteArray encodePng(const PictureView& picture, const QByteArray& recipe, unsigned threads)
{
    const QByteArray text = recipeChunk(recipe);
    QByteArray png = encodePalettePng(picture, text, threads);
    if (png.isEmpty())
        png = encodeRgbPng(picture, text, threads);
    return png;
}

// Writes size bytes from data, in as many calls as the device needs.
QString put(QIODevice& device, const char* data, qsizetype size)
{
    for (qsizetype done = 0; done < size;) {
        const qint64 written = device.write(data + done, size - done);
        if (written <= 0)
            return device.errorString();
        done += written;
    }
    return {};
}

void appendLittleEndian(QByteArray& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char(value >> 8 * i));
}

// Uncompressed rows of 8-bit samples, red, green and blue (blue first for BMP), padded to a
// multiple of pad bytes, written a batch of rows at a time so that no copy of the picture is made.
QString putRows(QIODevice& device, const PictureView& picture, bool bottomUp, bool blueFirst,
                int pad)
{
    constexpr qsizetype kBatchBytes = 1 << 18;  // fits a cache, few enough calls
    const int width = picture.width;
    const int height = picture.height;
    const qsizetype rowBytes = (qsizetype(width) * 3 + pad - 1) / pad * pad;
    const int batchRows = int(std::max<qsizetype>(1, kBatchBytes / rowBytes));
    const int redShift = (picture.redInLowByte != blueFirst) ? 0 : 16;
    const int blueShift = 16 - redShift;
    QByteArray batch(rowBytes * batchRows, '\0');
    for (int first = 0; first < height; first += batchRows) {
        const int rows = std::min(batchRows, height - first);
        char* out = batch.data();
        for (int i = 0; i < rows; ++i) {
            const int y = bottomUp ? height - 1 - (first + i) : first + i;
            const std::uint32_t* line = rowOf(picture, y);
            char* end = out + rowBytes;
            for (int x = 0; x < width; ++x) {
                *out++ = char(line[x] >> redShift);
                *out++ = char(line[x] >> 8);
                *out++ = char(line[x] >> blueShift);
            }
            out = end;
        }
        if (QString error = put(device, batch.constData(), rowBytes * rows); !error.isEmpty())
            return error;
    }
    return {};
}

QString putPpm(QIODevice& device, const PictureView& picture)
{
    const QByteArray header = "P6\n" + QByteArray::number(picture.width) + ' '
                              + QByteArray::number(picture.height) + "\n255\n";
    if (QString error = put(device, header.constData(), header.size()); !error.isEmpty())
        return error;
    return putRows(device, picture, false, false, 1);
}

// A 24-bit BMP: BITMAPFILEHEADER and BITMAPINFOHEADER, then rows bottom-up, blue first.
QString putBmp(QIODevice& device, const PictureView& picture)
{
    constexpr std::uint32_t kHeaderBytes = 14 + 40;
    constexpr std::uint32_t kPixelsPerMetre = 2835;  // 72 dots per inch
    const std::uint64_t imageBytes = std::uint64_t((std::int64_t(picture.width) * 3 + 3) / 4 * 4)
                                     * std::uint64_t(picture.height);
    if (imageBytes + kHeaderBytes > UINT32_MAX)
        return QStringLiteral("the picture is too large for a BMP file");
    QByteArray header("BM");
    appendLittleEndian(header, std::uint32_t(imageBytes) + kHeaderBytes, 4);
    appendLittleEndian(header, 0, 4);
    appendLittleEndian(header, kHeaderBytes, 4);
    appendLittleEndian(header, 40, 4);
    appendLittleEndian(header, std::uint32_t(picture.width), 4);
    appendLittleEndian(header, std::uint32_t(picture.height), 4);
    appendLittleEndian(header, 1, 2);   // planes
    appendLittleEndian(header, 24, 2);  // bits per pixel
    appendLittleEndian(header, 0, 4);   // no compression
    appendLittleEndian(header, std::uint32_t(imageBytes), 4);
    appendLittleEndian(header, kPixelsPerMetre, 4);
    appendLittleEndian(header, kPixelsPerMetre, 4);
    appendLittleEndian(header, 0, 4);  // colours in the palette: none
    appendLittleEndian(header, 0, 4);  // important colours: all
    if (QString error = put(device, header.constData(), header.size()); !error.isEmpty())
        return error;
    return putRows(device, picture, true, true, 4);
}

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
            const int waited = poll(ready, ready[1].fd >= 0 ? 2 : 1,
                                    ready[1].fd >= 0 ? -1 : 50);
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

void setPictureThreads(unsigned threads)
{
    gPictureThreads.store(threads, std::memory_order_relaxed);
}

std::optional<PictureFormat> pictureFormatFor(const QString& fileName)
{
    if (fileName.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return PictureFormat::png;
    if (fileName.endsWith(QLatin1String(".ppm"), Qt::CaseInsensitive))
        return PictureFormat::ppm;
    if (fileName.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive))
        return PictureFormat::bmp;
    return std::nullopt;
}

QString writePicture(const PictureView& picture, PictureFormat format, QIODevice& device,
                     const QByteArray& recipe)
{
    if (!picture.bits || picture.width <= 0 || picture.height <= 0)
        return QStringLiteral("there is no picture to write");
    try {
        QString error;
        switch (format) {
        case PictureFormat::png: {
            const unsigned threads = pictureThreads();
            QByteArray bytes;
            try {
                bytes = encodePng(picture, recipe, threads);
            } catch (const std::bad_alloc&) {
                // Each thread takes a stack and buffers of its own: short of that room (under
                // an address-space limit, say) the picture may still be made on this thread.
                if (threads <= 1)
                    throw;
                bytes = encodePng(picture, recipe, 1);
            }
            error = put(device, bytes.constData(), bytes.size());
            break;
        }
        case PictureFormat::ppm: error = putPpm(device, picture); break;
        case PictureFormat::bmp: error = putBmp(device, picture); break;
        }
        if (auto* file = qobject_cast<QFileDevice*>(&device);
            error.isEmpty() && file && !file->flush())
            error = file->errorString();
        return error;
    } catch (const std::bad_alloc&) {
        return QStringLiteral("not enough memory to write the picture");
    }
}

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

namespace {

std::uint32_t bigEndian(const char* bytes)
{
    return std::uint32_t(std::uint8_t(bytes[0])) << 24 | std::uint32_t(std::uint8_t(bytes[1])) << 16
           | std::uint32_t(std::uint8_t(bytes[2])) << 8 | std::uint32_t(std::uint8_t(bytes[3]));
}

// Reads exactly size bytes into out; false at the device's end.
bool readExactly(QIODevice& device, char* out, qint64 size)
{
    while (size > 0) {
        const qint64 got = device.read(out, size);
        if (got <= 0)
            return false;
        out += got;
        size -= got;
    }
    return true;
}

// Reads and drops size bytes, a buffer at a time.
bool skip(QIODevice& device, qint64 size)
{
    char buffer[1 << 16];
    while (size > 0) {
        const qint64 part = std::min<qint64>(size, sizeof buffer);
        if (!readExactly(device, buffer, part))
            return false;
        size -= part;
    }
    return true;
}

// The text of a zTXt chunk's compressed data, at most maxText bytes.
PngRecipe inflateRecipe(const char* data, qsizetype size, qsizetype maxText)
{
    PngRecipe out;
    out.status = PngRecipe::Status::error;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw std::bad_alloc();
    QByteArray text;
    char buffer[1 << 14];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = uInt(size);
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof buffer - z.avail_out);
        if (text.size() + produced > maxText) {
            inflateEnd(&z);
            out.error =
                QStringLiteral("the recipe in the PNG is longer than %1 bytes").arg(maxText);
            return out;
        }
        text.append(buffer, produced);
    }
    inflateEnd(&z);
    if (status == Z_MEM_ERROR)
        throw std::bad_alloc();
    if (status != Z_STREAM_END) {
        out.error = QStringLiteral("the recipe chunk of the PNG is damaged");
        return out;
    }
    out.status = PngRecipe::Status::found;
    out.text = text;
    return out;
}

}  // namespace

PngRecipe readPngRecipe(QIODevice& device, qsizetype maxText)
{
    const qsizetype keyword = qsizetype(sizeof kRecipeKeyword);  // with its NUL
    // Deflate adds a few bytes in 16 KiB to what it cannot compress, and zlib 6 more.
    const qint64 maxChunk = keyword + 1 + maxText + maxText / 1024 + 64;
    auto fail = [](const QString& message) {
        PngRecipe out;
        out.status = PngRecipe::Status::error;
        out.error = message;
        return out;
    };
    for (;;) {
        char head[8];
        if (!readExactly(device, head, 8))
            return fail(QStringLiteral("the PNG is truncated"));
        const std::uint32_t length = bigEndian(head);
        if (length > 0x7FFFFFFFu)
            return fail(QStringLiteral("the PNG is damaged: a chunk's length is out of range"));
        const QByteArray type(head + 4, 4);
        if (type == "IEND")
            return {};
        if (type != "zTXt") {
            if (!skip(device, qint64(length) + 4))
                return fail(QStringLiteral("the PNG is truncated in its %1 chunk")
                                .arg(QString::fromLatin1(type.toHex())));
            continue;
        }
        // Only as much of another program's text chunk as tells its keyword.
        const qint64 start = std::min<qint64>(length, keyword);
        QByteArray data(4 + start, Qt::Uninitialized);
        std::memcpy(data.data(), head + 4, 4);
        if (!readExactly(device, data.data() + 4, start))
            return fail(QStringLiteral("the PNG is truncated in a text chunk"));
        if (start < keyword || std::memcmp(data.constData() + 4, kRecipeKeyword, keyword) != 0) {
            if (!skip(device, qint64(length) - start + 4))
                return fail(QStringLiteral("the PNG is truncated in a text chunk"));
            continue;
        }
        if (length > maxChunk)
            return fail(QStringLiteral("the recipe chunk of the PNG is larger than %1 bytes")
                            .arg(maxChunk));
        data.resize(4 + qsizetype(length) + 4);
        if (!readExactly(device, data.data() + 4 + start, qint64(length) - start + 4))
            return fail(QStringLiteral("the PNG is truncated in its recipe chunk"));
        const uLong crc = crc32(crc32(0, nullptr, 0),
                                reinterpret_cast<const Bytef*>(data.constData()), uInt(4 + length));
        if (std::uint32_t(crc) != bigEndian(data.constData() + 4 + length))
            return fail(QStringLiteral("the recipe chunk of the PNG is damaged (its CRC differs)"));
        if (length < std::uint32_t(keyword) + 1 || data[4 + keyword] != '\0')
            return fail(QStringLiteral("the recipe chunk of the PNG is compressed by an unknown "
                                       "method"));
        return inflateRecipe(data.constData() + 4 + keyword + 1, qsizetype(length) - keyword - 1,
                             maxText);
    }
}

}  // namespace platform
