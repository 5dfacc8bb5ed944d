// PNG pictures: checked chunk by chunk, their rows proven to be all there, then decoded by Qt
// from only the chunks that make the pixels.

#include "platform/picture_read_internal.h"

#include <QIODevice>
#include <QImageReader>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace platform::picture_read {

namespace {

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

}  // namespace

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
                refuseSize(header.width, header.height);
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

}  // namespace platform::picture_read
