#include "platform/picture_parts.h"
#include "platform/picture_recipe.h"

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>
#include <zlib.h>

// PNG files: palette or RGB pixels in bands of rows deflated on several threads, the recipe's
// chunk written and read back.

namespace platform {

using namespace picture_parts;

namespace {

// zlib level 1: a canvas of a few colours compresses nearly as well as at the default level, in a
// fraction of the time.
constexpr int kPaletteLevel = 1;
// Filtered RGB rows: level 3 makes files within about a tenth of the default level's, gradients
// and photos alike, at a few times the speed.
constexpr int kRgbLevel = 3;
constexpr int kRgbStrategy = Z_DEFAULT_STRATEGY;
// A PNG's rows are made and deflated in bands of rows of about this many bytes or more, at most
// this many bands, on threads of their own: each band's deflate starts without the window of the
// one before, which costs a few hundred bytes of a dense picture's file. The bands depend only on
// the picture's size, so that the file is the same whatever the threads.
constexpr qsizetype kMinBandBytes = qsizetype{1} << 17;
constexpr unsigned kMaxBands = 8;
constexpr int kMaxPaletteColours = 256;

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
    const uLong crc =
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(out.constData() + start),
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
QByteArray deflatePiece(const char* data, qsizetype size, bool last, int level, int strategy)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy) != Z_OK)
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

// How rows are deflated: zlib's level and strategy.
struct Deflating {
    int level;
    int strategy;
};

// The zlib stream of rows, of rowBytes each, deflated a band at a time on up to threads threads
// at once, each band first finished by finish(band): raw deflate pieces one after the other,
// behind the stream's header and followed by the Adler-32 of all rows, which is put together
// from the pieces'.
QByteArray zlibStream(QByteArray& rows, qsizetype rowBytes, const std::vector<int>& bands,
                      unsigned threads, Deflating deflating,
                      const std::function<void(unsigned)>& finish)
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
        deflated[i] = deflatePiece(data + begin(i), length, i + 1 == pieces, deflating.level,
                                   deflating.strategy);
        adlers[i] = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data + begin(i)),
                            uInt(length));
    });

    uLong adler = adler32(0, nullptr, 0);
    qsizetype total = 6;
    for (unsigned i = 0; i < pieces; ++i) {
        adler = adler32_combine(adler, adlers[i], z_off_t(begin(i + 1) - begin(i)));
        total += deflated[i].size();
    }
    QByteArray stream;
    stream.reserve(total);
    // Deflate with a 32 KiB window, and the level in the two bits that tell it: fastest, fast,
    // default, best.
    const char levelByte = deflating.level <= 1   ? '\x01'
                           : deflating.level <= 5 ? '\x5E'
                           : deflating.level == 6 ? '\x9C'
                                                  : '\xDA';
    stream.append('\x78');
    stream.append(levelByte);
    for (QByteArray& piece : deflated) {
        stream.append(piece);
        piece = QByteArray();
    }
    appendBigEndian(stream, std::uint32_t(adler));
    return stream;
}

// The PNG of rows already filtered, rowBytes each, in colour type (2 RGB, 3 palette) with palette
// plte, deflated as deflating tells on up to threads threads; each band of rows is finished by
// finish(band) before it is deflated.
QByteArray pngOf(const PictureView& picture, char colourType, const QByteArray& plte,
                 const QByteArray& text, QByteArray& rows, qsizetype rowBytes,
                 const std::vector<int>& bands, unsigned threads, Deflating deflating,
                 const std::function<void(unsigned)>& finish = {})
{
    const QByteArray compressed = zlibStream(rows, rowBytes, bands, threads, deflating, finish);
    rows = QByteArray();

    QByteArray png;
    png.reserve(compressed.size() + plte.size() + text.size() + 64);
    png.append("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, std::uint32_t(picture.width));
    appendBigEndian(header, std::uint32_t(picture.height));
    // 8 bits a sample, deflate, the five row filters, not interlaced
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
        fitted[i] =
            paletteRows(picture, bands[i], bands[i + 1], palettes[i], data + bands[i] * rowBytes);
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

    QByteArray plte(3 * palette.size(), Qt::Uninitialized);
    const int shift = firstSampleShift(picture, false);
    for (int i = 0; i < palette.size(); ++i)
        pixelBytes(palette.colour(i), shift, plte.data() + 3 * i);
    return pngOf(picture, 3, plte, text, rows, rowBytes, bands, threads,
                 {kPaletteLevel, Z_DEFAULT_STRATEGY}, finish);
}

// Row y of picture as its samples, three a pixel, at out.
void rowSamples(const PictureView& picture, int y, int shift, std::uint8_t* out)
{
    const std::uint32_t* line = rowOf(picture, y);
    char* at = reinterpret_cast<char*>(out);
    for (int x = 0; x < picture.width; ++x)
        at = pixelBytes(line[x], shift, at);
}

// The sum of bytes taken as signed, how far a filtered row is from all zeros.
std::uint64_t signedSum(const std::uint8_t* bytes, qsizetype size)
{
    std::uint64_t sum = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned v = bytes[i];
        sum += v < 128 ? v : 256 - v;
    }
    return sum;
}

int paeth(int left, int up, int upLeft)
{
    const int p = left + up - upLeft;
    const int toLeft = std::abs(p - left), toUp = std::abs(p - up), toUpLeft = std::abs(p - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft)
        return left;
    return toUp <= toUpLeft ? up : upLeft;
}

// The samples of a row, size of them over the row above's, filtered by each of the four filters
// Sub, Up, Average and Paeth into filtered (size bytes each, in that order).
void filterRow(const std::uint8_t* row, const std::uint8_t* above, qsizetype size,
               std::uint8_t* filtered)
{
    std::uint8_t* sub = filtered;
    std::uint8_t* up = filtered + size;
    std::uint8_t* average = filtered + 2 * size;
    std::uint8_t* predicted = filtered + 3 * size;
    const qsizetype first = std::min<qsizetype>(3, size);  // the first pixel has none to its left
    for (qsizetype i = 0; i < first; ++i) {
        sub[i] = row[i];
        up[i] = std::uint8_t(row[i] - above[i]);
        average[i] = std::uint8_t(row[i] - above[i] / 2);
        predicted[i] = std::uint8_t(row[i] - above[i]);
    }
    for (qsizetype i = first; i < size; ++i) {
        sub[i] = std::uint8_t(row[i] - row[i - 3]);
        up[i] = std::uint8_t(row[i] - above[i]);
        average[i] = std::uint8_t(row[i] - (row[i - 3] + above[i]) / 2);
        predicted[i] = std::uint8_t(row[i] - paeth(row[i - 3], above[i], above[i - 3]));
    }
}

// An 8-bit RGB PNG, for pictures of more colours than a palette holds. Each row takes the filter
// whose bytes have the smallest sum taken as signed (None, Sub, Up, Average, Paeth, the first at
// a tie); a band's first row is filtered over the row before it, which is in the picture.
QByteArray encodeRgbPng(const PictureView& picture, const QByteArray& text, unsigned threads)
{
    const qsizetype samples = qsizetype(picture.width) * 3;
    const qsizetype rowBytes = samples + 1;
    QByteArray rows(picture.height * rowBytes, Qt::Uninitialized);
    const std::vector<int> bands = bandsOf(picture.height, rowBytes);
    const int shift = firstSampleShift(picture, false);
    char* const data = rows.data();
    inParallel(static_cast<unsigned>(bands.size() - 1), threads, [&](unsigned i) {
        // This row's samples, the row above's (zeros above the first), then the four filtered.
        std::vector<std::uint8_t> work(std::size_t(samples) * 6, 0);
        std::uint8_t* row = work.data();
        std::uint8_t* above = row + samples;
        std::uint8_t* filtered = above + samples;
        if (bands[i] > 0)
            rowSamples(picture, bands[i] - 1, shift, above);
        char* out = data + bands[i] * rowBytes;
        for (int y = bands[i]; y < bands[i + 1]; ++y) {
            rowSamples(picture, y, shift, row);
            filterRow(row, above, samples, filtered);
            int best = 0;
            const std::uint8_t* bestBytes = row;
            std::uint64_t bestSum = signedSum(row, samples);
            for (int filter = 1; filter <= 4; ++filter) {
                const std::uint8_t* bytes = filtered + (filter - 1) * samples;
                const std::uint64_t sum = signedSum(bytes, samples);
                if (sum < bestSum) {
                    best = filter;
                    bestBytes = bytes;
                    bestSum = sum;
                }
            }
            *out++ = char(best);
            std::memcpy(out, bestBytes, std::size_t(samples));
            out += samples;
            std::swap(row, above);
        }
    });
    return pngOf(picture, 2, {}, text, rows, rowBytes, bands, threads, {kRgbLevel, kRgbStrategy});
}

// The data of a zTXt chunk holding recipe, or nothing for an empty one.
QByteArray recipeChunk(const QByteArray& recipe)
{
    if (recipe.isEmpty())
        return {};
    uLongf size = compressBound(uLong(recipe.size()));
    QByteArray data(kRecipeName);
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

}  // namespace

namespace picture_parts {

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

}  // namespace picture_parts

}  // namespace platform
