#include "platform/picture_read.h"

#include <QIODevice>
#include <QImageReader>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

// The decoder of the pictures Ctrl+O opens. Every length a file states is checked against the
// bytes there before it is used, and the picture's size against maxPixels before any allocation.

namespace platform {
namespace {

const char* const kNotPicture = "not a PNG, PPM or BMP picture";
const char* const kEndsEarly = "the picture ends early";
const char* const kDamaged = "the picture is damaged";
const char* const kTooManyPixels = "the picture has more pixels than Figures can hold";
const char* const kPngVariant = "the picture is of a kind of PNG Figures does not read";
const char* const kBmpVariant = "the picture is of a kind of BMP Figures does not read";
const char* const kNoMemory = "not enough memory to open the picture";
const char* const kCancelled = "the opening of the picture was cancelled";

// Why a decode stops; caught in decodePicture.
struct Refusal {
    const char* error;
};

[[noreturn]] void refuse(const char* error) { throw Refusal{error}; }

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

void checkCancel(const std::atomic<bool>* cancel)
{
    if (cancelled(cancel))
        refuse(kCancelled);
}

// The file's bytes; every read is within size, checked by the caller.
struct Bytes {
    const unsigned char* data;
    qint64 size;

    std::uint32_t le16(qint64 at) const { return data[at] | unsigned(data[at + 1]) << 8; }
    std::uint32_t le32(qint64 at) const { return le16(at) | le16(at + 2) << 16; }
    std::uint32_t be32(qint64 at) const
    {
        return std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16
               | std::uint32_t(data[at + 2]) << 8 | data[at + 3];
    }
};

// An opaque picture of width x height, black, or a refusal when it has more than maxPixels.
QImage newPicture(qint64 width, qint64 height, qint64 maxPixels)
{
    if (width > INT_MAX || height > INT_MAX || width * height > maxPixels)
        refuse(kTooManyPixels);
    QImage picture(int(width), int(height), QImage::Format_RGB32);
    if (picture.isNull())
        throw std::bad_alloc();
    picture.fill(0xFF000000u);
    return picture;
}

// value scaled from 0..max to 0..255, rounded to the nearest.
std::uint32_t toByte(std::uint64_t value, std::uint64_t max)
{
    return std::uint32_t((value * 255 + max / 2) / max);
}

// PNG

// The chunks of a PNG that go to Qt's decoder, as pieces of the file's bytes: the signature,
// IHDR, PLTE, tRNS, the run of IDAT chunks and IEND.
struct Pieces {
    struct Piece {
        qint64 at;
        qint64 size;
    };
    std::array<Piece, 6> piece{};
    int count = 0;

    void add(qint64 at, qint64 size) { piece.at(std::size_t(count++)) = {at, size}; }
};

// The pieces of the file read as one file, by Qt's decoder: no read succeeds once cancelled.
class PiecesDevice : public QIODevice {
public:
    PiecesDevice(const Bytes& bytes, const Pieces& pieces, const std::atomic<bool>* cancel)
        : bytes_(bytes), pieces_(pieces), cancel_(cancel)
    {
        for (int i = 0; i < pieces_.count; ++i)
            size_ += pieces_.piece[std::size_t(i)].size;
        open(QIODevice::ReadOnly);
    }
    qint64 size() const override { return size_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (cancelled(cancel_))
            return -1;
        qint64 at = pos();
        qint64 done = 0;
        qint64 start = 0;
        for (int i = 0; i < pieces_.count && done < maxSize; ++i) {
            const Pieces::Piece& piece = pieces_.piece[std::size_t(i)];
            if (at < start + piece.size) {
                const qint64 from = at - start;
                const qint64 n = std::min(piece.size - from, maxSize - done);
                std::memcpy(data + done, bytes_.data + piece.at + from, std::size_t(n));
                done += n;
                at += n;
            }
            start += piece.size;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    Bytes bytes_;
    Pieces pieces_;
    const std::atomic<bool>* cancel_;
    qint64 size_ = 0;
};

struct PngHeader {
    qint64 width = 0;
    qint64 height = 0;
    int bitsPerPixel = 0;
    bool interlaced = false;
    bool palette = false;
};

PngHeader pngHeader(const Bytes& bytes, qint64 at)
{
    PngHeader header;
    header.width = bytes.be32(at);
    header.height = bytes.be32(at + 4);
    const int depth = bytes.data[at + 8];
    const int colour = bytes.data[at + 9];
    if (header.width == 0 || header.height == 0 || header.width > INT_MAX
        || header.height > INT_MAX)
        refuse(kDamaged);
    // The samples of each colour type and the bit depths it allows, as a mask of depths.
    int samples = 0;
    unsigned depths = 0;
    switch (colour) {
    case 0: samples = 1, depths = 1 << 1 | 1 << 2 | 1 << 4 | 1 << 8 | 1 << 16; break;
    case 2: samples = 3, depths = 1 << 8 | 1 << 16; break;
    case 3: samples = 1, depths = 1 << 1 | 1 << 2 | 1 << 4 | 1 << 8; break;
    case 4: samples = 2, depths = 1 << 8 | 1 << 16; break;
    case 6: samples = 4, depths = 1 << 8 | 1 << 16; break;
    default: refuse(kDamaged);
    }
    if (depth > 16 || !(depths >> depth & 1))
        refuse(kDamaged);
    if (bytes.data[at + 10] != 0 || bytes.data[at + 11] != 0 || bytes.data[at + 12] > 1)
        refuse(kDamaged);
    header.bitsPerPixel = samples * depth;
    header.interlaced = bytes.data[at + 12] == 1;
    header.palette = colour == 3;
    return header;
}

// The bytes the inflated IDAT stream must hold: each row of each pass a filter byte and its pixels.
qint64 pngRowBytes(const PngHeader& header)
{
    const auto passBytes = [&](qint64 x0, qint64 y0, qint64 dx, qint64 dy) -> qint64 {
        if (header.width <= x0 || header.height <= y0)
            return 0;
        const qint64 width = (header.width - x0 + dx - 1) / dx;
        const qint64 height = (header.height - y0 + dy - 1) / dy;
        return height * (1 + (width * header.bitsPerPixel + 7) / 8);
    };
    if (!header.interlaced)
        return passBytes(0, 0, 1, 1);
    return passBytes(0, 0, 8, 8) + passBytes(4, 0, 8, 8) + passBytes(0, 4, 4, 8)
           + passBytes(2, 0, 4, 4) + passBytes(0, 2, 2, 4) + passBytes(1, 0, 2, 2)
           + passBytes(0, 1, 1, 2);
}

// Inflates the IDAT chunks of bytes[from, to) into a buffer of fixed size, output discarded, until
// they yield needed bytes: refuses a damaged stream or one that ends first.
void checkPngRows(const Bytes& bytes, qint64 from, qint64 to, qint64 needed,
                  const std::atomic<bool>* cancel)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        throw std::bad_alloc();
    struct End {
        z_stream* stream;
        ~End() { inflateEnd(stream); }
    } end{&stream};
    static constexpr qint64 kPiece = 1 << 16;
    unsigned char out[1 << 14];
    qint64 made = 0;
    bool ended = false;
    for (qint64 at = from; at < to && made < needed && !ended;) {
        const qint64 length = bytes.be32(at);
        const unsigned char* data = bytes.data + at + 8;
        const unsigned char* dataEnd = data + length;
        at += 12 + length;
        while ((data < dataEnd || stream.avail_in > 0) && made < needed && !ended) {
            checkCancel(cancel);
            if (stream.avail_in == 0) {
                const qint64 in = std::min<qint64>(kPiece, dataEnd - data);
                stream.next_in = const_cast<unsigned char*>(data);
                stream.avail_in = uInt(in);
                data += in;
            }
            stream.next_out = out;
            stream.avail_out = sizeof out;
            const int status = inflate(&stream, Z_NO_FLUSH);
            made += qint64(sizeof out - stream.avail_out);
            if (status == Z_STREAM_END)
                ended = true;
            else if (status == Z_MEM_ERROR)
                throw std::bad_alloc();
            else if (status != Z_OK && status != Z_BUF_ERROR)
                refuse(kDamaged);
        }
    }
    if (made < needed)
        refuse(kEndsEarly);
}

QImage decodePng(const Bytes& bytes, qint64 maxPixels, const std::atomic<bool>* cancel)
{
    Pieces pieces;
    pieces.add(0, 8);
    PngHeader header;
    bool seenHeader = false, seenPalette = false, seenTransparency = false;
    qint64 idatFrom = -1, idatTo = -1;  // the run of IDAT chunks, with what lies between them
    bool idatEnded = false;
    for (qint64 at = 8;;) {
        checkCancel(cancel);
        if (bytes.size - at < 12)
            refuse(kEndsEarly);
        const qint64 length = bytes.be32(at);
        if (length > INT_MAX)
            refuse(kDamaged);
        if (length > bytes.size - at - 12)
            refuse(kEndsEarly);
        const unsigned char* type = bytes.data + at + 4;
        if (std::uint32_t(crc32(crc32(0, nullptr, 0), type, uInt(length + 4)))
            != bytes.be32(at + 8 + length))
            refuse(kDamaged);
        const auto is = [&](const char* name) { return std::memcmp(type, name, 4) == 0; };
        const qint64 chunk = 12 + length;
        if (!seenHeader && !is("IHDR"))
            refuse(kDamaged);
        const bool idat = is("IDAT");
        // Any other chunk after an IDAT ends their run: a later IDAT is refused.
        if (idatFrom >= 0 && !idat)
            idatEnded = true;
        if (is("IHDR")) {
            if (seenHeader || length != 13)
                refuse(kDamaged);
            seenHeader = true;
            header = pngHeader(bytes, at + 8);
            if (header.width * header.height > maxPixels)
                refuse(kTooManyPixels);
            pieces.add(at, chunk);
        } else if (is("PLTE") || is("tRNS")) {
            bool& seen = is("PLTE") ? seenPalette : seenTransparency;
            if (seen || idatFrom >= 0)
                refuse(kDamaged);
            seen = true;
            pieces.add(at, chunk);
        } else if (idat) {
            // Qt's decoder takes the IDAT chunks only as one run, nothing else between them.
            if (idatEnded)
                refuse(kDamaged);
            if (idatFrom < 0)
                idatFrom = at;
            idatTo = at + chunk;
        } else if (is("IEND")) {
            if (idatFrom < 0)
                refuse(kEndsEarly);
            if (header.palette && !seenPalette)
                refuse(kDamaged);
            checkPngRows(bytes, idatFrom, idatTo, pngRowBytes(header), cancel);
            pieces.add(idatFrom, idatTo - idatFrom);
            pieces.add(at, chunk);
            break;
        } else if (!(type[0] & 0x20)) {
            refuse(kPngVariant);  // a chunk the pixels need that is not known here
        }
        at += chunk;
    }

    PiecesDevice device(bytes, pieces, cancel);
    QImageReader reader(&device, "png");
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    // The limit, in MiB, allows the decoder's widest pixels: 16-bit RGBA, 8 bytes each.
    reader.setAllocationLimit(int(std::min<qint64>(INT_MAX, (maxPixels * 8 >> 20) + 1)));
    // One handle on the pixels throughout, so that each conversion below works in place or
    // frees what it replaces: the pixels are held once, or twice only while 16-bit ones narrow.
    QImage opaque = reader.read();
    checkCancel(cancel);
    if (opaque.isNull()) {
        if (reader.error() == QImageReader::InvalidDataError
            || reader.error() == QImageReader::UnknownError)
            refuse(kDamaged);
        throw std::bad_alloc();
    }
    // Palette indices past the palette take the first entry's colour here: the decoder gives them
    // index 0 (a BMP's are black).
    opaque.convertTo(QImage::Format_RGB32);
    if (opaque.isNull() || opaque.format() != QImage::Format_RGB32)
        throw std::bad_alloc();
    for (int y = 0; y < opaque.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(opaque.scanLine(y));
        for (int x = 0; x < opaque.width(); ++x)
            row[x] |= 0xFF000000u;
    }
    return opaque;
}

// PPM

bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A PPM's header and samples, read from at on.
struct PpmReader {
    const Bytes& bytes;
    qint64 at = 2;

    // Skips white space and, in the header, comments from '#' to the end of the line.
    void skipSpace(bool comments)
    {
        while (at < bytes.size) {
            if (isSpace(bytes.data[at])) {
                ++at;
            } else if (comments && bytes.data[at] == '#') {
                while (at < bytes.size && bytes.data[at] != '\n' && bytes.data[at] != '\r')
                    ++at;
            } else {
                break;
            }
        }
    }

    // A decimal number of at most max, after white space.
    std::uint32_t number(bool comments, std::uint32_t max)
    {
        skipSpace(comments);
        if (at == bytes.size)
            refuse(kEndsEarly);
        if (bytes.data[at] < '0' || bytes.data[at] > '9')
            refuse(kDamaged);
        std::uint64_t value = 0;
        while (at < bytes.size && bytes.data[at] >= '0' && bytes.data[at] <= '9') {
            value = value * 10 + (bytes.data[at++] - '0');
            if (value > max)
                refuse(kDamaged);
        }
        if (at < bytes.size && !isSpace(bytes.data[at]) && bytes.data[at] != '#')
            refuse(kDamaged);
        return std::uint32_t(value);
    }
};

QImage decodePpm(const Bytes& bytes, qint64 maxPixels, const std::atomic<bool>* cancel)
{
    const bool plain = bytes.data[1] == '3';
    PpmReader reader{bytes};
    const std::uint32_t width = reader.number(true, INT_MAX);
    const std::uint32_t height = reader.number(true, INT_MAX);
    const std::uint32_t maxval = reader.number(true, 65535);
    if (width == 0 || height == 0 || maxval == 0)
        refuse(kDamaged);
    // The single white space character that ends the header.
    if (reader.at == bytes.size)
        refuse(kEndsEarly);
    if (bytes.data[reader.at] == '#') {
        while (reader.at < bytes.size && bytes.data[reader.at] != '\n'
               && bytes.data[reader.at] != '\r')
            ++reader.at;
        if (reader.at == bytes.size)
            refuse(kEndsEarly);
    }
    ++reader.at;
    if (width * qint64(height) > maxPixels)
        refuse(kTooManyPixels);
    const int sampleBytes = maxval > 255 ? 2 : 1;
    if (!plain && (bytes.size - reader.at) / 3 / sampleBytes / width < height)
        refuse(kEndsEarly);
    QImage picture = newPicture(width, height, maxPixels);
    for (std::uint32_t y = 0; y < height; ++y) {
        checkCancel(cancel);
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(int(y)));
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint32_t rgb[3];
            for (std::uint32_t& sample : rgb) {
                if (plain) {
                    sample = reader.number(false, 65535);
                } else if (sampleBytes == 1) {
                    sample = bytes.data[reader.at++];
                } else {
                    sample = std::uint32_t(bytes.data[reader.at]) << 8 | bytes.data[reader.at + 1];
                    reader.at += 2;
                }
                if (sample > maxval)
                    refuse(kDamaged);
                sample = maxval == 255 ? sample : toByte(sample, maxval);
            }
            row[x] = qRgb(int(rgb[0]), int(rgb[1]), int(rgb[2]));
        }
    }
    return picture;
}

// BMP

// A bit field's value scaled to 0..255; a field with no bits is 0.
std::uint32_t field(std::uint32_t value, std::uint32_t mask)
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    return toByte((value & mask) >> shift, mask >> shift);
}

QImage decodeBmp(const Bytes& bytes, qint64 maxPixels, const std::atomic<bool>* cancel)
{
    if (bytes.size < 18)
        refuse(kEndsEarly);
    const qint64 offBits = bytes.le32(10);
    const qint64 headerSize = bytes.le32(14);
    const bool core = headerSize == 12;
    if (!core && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108
        && headerSize != 124)
        refuse(kBmpVariant);
    if (bytes.size < 14 + headerSize)
        refuse(kEndsEarly);
    qint64 width, height;
    std::uint32_t bits, compression = 0, colours = 0;
    if (core) {
        width = bytes.le16(18);
        height = bytes.le16(20);
        bits = bytes.le16(24);
    } else {
        width = std::int32_t(bytes.le32(18));
        height = std::int32_t(bytes.le32(22));
        bits = bytes.le16(28);
        compression = bytes.le32(30);
        colours = bytes.le32(46);
    }
    if (width <= 0 || height == 0)
        refuse(kDamaged);
    const bool topDown = height < 0;
    const qint64 rows = topDown ? -height : height;
    enum Compression : std::uint32_t { rgb = 0, rle8 = 1, rle4 = 2, bitfields = 3, alpha = 6 };
    const bool masked = compression == bitfields || compression == alpha;
    const bool rle = compression == rle8 || compression == rle4;
    const bool bitsKnown =
        bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if ((compression == rgb && !bitsKnown) || (compression == rle8 && bits != 8)
        || (compression == rle4 && bits != 4) || (masked && bits != 16 && bits != 32)
        || (!masked && !rle && compression != rgb))
        refuse(kBmpVariant);
    if (rle && topDown)
        refuse(kDamaged);

    // The colour masks, after the header's first 40 bytes (its own or following it).
    std::uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};
    if (bits == 16)
        masks[0] = 0x7C00, masks[1] = 0x3E0, masks[2] = 0x1F;
    qint64 tables = 14 + headerSize;
    if (masked) {
        if (headerSize == 40)
            tables += compression == alpha ? 16 : 12;
        if (bytes.size < tables)
            refuse(kEndsEarly);
        for (int i = 0; i < 3; ++i)
            masks[i] = bytes.le32(54 + 4 * i);
    }
    if (offBits < 14 + headerSize)
        refuse(kDamaged);
    if (offBits > bytes.size)
        refuse(kEndsEarly);
    // The palette, of the colours the header gives (all when 0) as far as they come before the
    // pixels; an index past it is black.
    std::array<QRgb, 256> palette;
    palette.fill(0xFF000000u);
    if (bits <= 8) {
        const std::uint32_t most = 1u << bits;
        const int entry = core ? 3 : 4;
        const std::uint32_t count =
            std::min<qint64>(colours == 0 || colours > most ? most : colours,
                             std::max<qint64>(0, offBits - tables) / entry);
        for (std::uint32_t i = 0; i < count; ++i) {
            const unsigned char* c = bytes.data + tables + i * entry;
            palette[i] = qRgb(c[2], c[1], c[0]);
        }
    }
    const qint64 rowBytes = (width * bits + 31) / 32 * 4;
    if (!rle && (bytes.size - offBits) / rowBytes < rows)
        refuse(kEndsEarly);
    if (width * rows > maxPixels)
        refuse(kTooManyPixels);
    QImage picture = newPicture(width, rows, maxPixels);
    const auto line = [&](qint64 fileRow) {
        return reinterpret_cast<QRgb*>(
            picture.scanLine(int(topDown ? fileRow : rows - 1 - fileRow)));
    };

    if (rle) {
        // Runs and absolute runs of indices; 0,0 ends a line, 0,1 the bitmap, 0,2,dx,dy moves.
        const bool four = compression == rle4;
        qint64 at = offBits, x = 0, y = 0;
        const auto put = [&](std::uint32_t index) {
            if (x < width && y < rows)
                line(y)[x] = palette[index];
            ++x;
        };
        for (int step = 0;; ++step) {
            if ((step & 0xFFF) == 0)
                checkCancel(cancel);
            if (bytes.size - at < 2)
                refuse(kEndsEarly);
            const std::uint32_t count = bytes.data[at], code = bytes.data[at + 1];
            at += 2;
            if (count > 0) {
                for (std::uint32_t i = 0; i < count && x < width; ++i)
                    put(four ? (i % 2 == 0 ? code >> 4 : code & 15) : code);
            } else if (code == 0) {
                x = 0;
                ++y;
            } else if (code == 1) {
                break;
            } else if (code == 2) {
                if (bytes.size - at < 2)
                    refuse(kEndsEarly);
                x += bytes.data[at];
                y += bytes.data[at + 1];
                at += 2;
            } else {
                const qint64 stored = four ? (code + 1) / 2 : code;
                const qint64 padded = (stored + 1) / 2 * 2;
                if (bytes.size - at < padded)
                    refuse(kEndsEarly);
                for (std::uint32_t i = 0; i < code && x < width; ++i) {
                    const std::uint32_t byte = bytes.data[at + (four ? i / 2 : i)];
                    put(four ? (i % 2 == 0 ? byte >> 4 : byte & 15) : byte);
                }
                at += padded;
            }
        }
        return picture;
    }

    for (qint64 r = 0; r < rows; ++r) {
        checkCancel(cancel);
        const unsigned char* in = bytes.data + offBits + r * rowBytes;
        QRgb* out = line(r);
        for (qint64 x = 0; x < width; ++x) {
            switch (bits) {
            case 1:
            case 4:
            case 8: {
                const qint64 bit = x * bits;
                const std::uint32_t index =
                    in[bit / 8] >> (8 - bits - bit % 8) & ((1u << bits) - 1);
                out[x] = palette[index];
                break;
            }
            case 24: out[x] = qRgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]); break;
            default: {
                const unsigned char* p = in + x * (bits / 8);
                const std::uint32_t value = bits == 16
                                                ? p[0] | unsigned(p[1]) << 8
                                                : p[0] | unsigned(p[1]) << 8 | unsigned(p[2]) << 16
                                                      | std::uint32_t(p[3]) << 24;
                out[x] = qRgb(int(field(value, masks[0])), int(field(value, masks[1])),
                              int(field(value, masks[2])));
            }
            }
        }
    }
    return picture;
}

}  // namespace

DecodedPicture decodePicture(const QByteArray& bytes, qint64 maxPixels,
                             const std::atomic<bool>* cancel)
{
    const Bytes in{reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size()};
    const auto starts = [&](const char* signature, qint64 n) {
        return in.size >= n && std::memcmp(in.data, signature, std::size_t(n)) == 0;
    };
    try {
        checkCancel(cancel);
        if (starts("\x89PNG\r\n\x1a\n", 8))
            return {decodePng(in, maxPixels, cancel), {}};
        if (in.size >= 3 && in.data[0] == 'P' && (in.data[1] == '6' || in.data[1] == '3')
            && (isSpace(in.data[2]) || in.data[2] == '#'))
            return {decodePpm(in, maxPixels, cancel), {}};
        if (starts("BM", 2))
            return {decodeBmp(in, maxPixels, cancel), {}};
        return {{}, QString::fromLatin1(kNotPicture)};
    } catch (const Refusal& refusal) {
        return {{}, QString::fromLatin1(refusal.error)};
    } catch (const std::bad_alloc&) {
        return {{}, QString::fromLatin1(kNoMemory)};
    }
}

}  // namespace platform
