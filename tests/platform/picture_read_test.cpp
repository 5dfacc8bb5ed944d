// The decoder of the pictures Ctrl+O opens: hostile files refused with the reason or read with
// bounded memory, good ones of every variant to the pixels they were made of, and a cancel.

#include "platform/picture.h"
#include "platform/picture_read.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Pictures are built in memory, by Qt's writers, by writePicture or byte by byte with the PNG and
// BMP helpers, and handed to decodePicture. A test then expects either an exact error text with a
// null picture, or no error and every pixel equal to the picture the bytes were made from. The
// hand-made files reach what Qt does not write: broken chunks, odd masks, RLE, interlacing. The
// memory test decodes in a forked child, so that its peak can be measured apart. PrintTo stands in
// Qt's namespace because GoogleTest looks it up by the argument's type; with it a failed
// comparison shows readable text.
QT_BEGIN_NAMESPACE
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace platform {
namespace {

// 2^24 is 16777216, the number written out in two of the expected messages below; changing one
// means changing the others.
constexpr qint64 kMaxPixels = qint64(1) << 24;

// These texts are compared whole with the decoder's, so a message reworded there has to be
// reworded here as well.
const QString kNotPicture = QStringLiteral("not a PNG, PPM or BMP picture");
const QString kEndsEarly = QStringLiteral("the picture ends early");
const QString kDamaged = QStringLiteral("the picture is damaged");
const QString kBmpKind = QStringLiteral("the picture is of a kind of BMP Figures does not read");
const QString kPngKind = QStringLiteral("the picture is of a kind of PNG Figures does not read");

// Colours over the whole range, different in every pixel of a small picture.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The & 255 also wraps the negative values of the blue term: at 63,63 it is 255 - 189 - 1827 =
    // -1761, which becomes 31.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(
                x, y,
                qRgb((x * 37 + y * 11) & 255, (x * y * 5 + 3) & 255, (255 - x * 3 - y * 29) & 255));
    return image;
}

// The failure check is EXPECT and not ASSERT because a fatal assertion can only stand in a
// function returning void; after a failed save the bytes are still returned and the caller's own
// checks go on.
QByteArray saved(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// The product's own writer, so that what it writes is also read back. An empty text from
// writePicture means success, and a default QString compares equal to it.
QByteArray ownWritten(const QImage& image, PictureFormat format, const QByteArray& recipe = {})
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_EQ(writePicture(image, format, buffer, recipe), QString());
    return bytes;
}

QByteArray zlibOf(const QByteArray& data)
{
    // compressBound gives the most that this many bytes can take once deflated, so the buffer is
    // long enough for any data. compress2 then replaces size with the length really used, and the
    // rest is cut off.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()), 9);
    out.truncate(qsizetype(size));
    return out;
}

// Most significant byte first, as PNG stores its numbers: 0x0102 is appended as 00 00 01 02.
void appendBig(QByteArray& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char(value >> shift));
}

// Least significant byte first, as BMP stores its numbers. Only the lowest given bytes are kept:
// 0x7C00 in 2 bytes is 00 7C.
void appendLittle(QByteArray& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char(value >> 8 * i));
}

QByteArray chunk(const char* type, const QByteArray& data)
{
    QByteArray out;
    // The length counts the data alone, while the CRC at the end covers the type and the data. A
    // chunk built any other way would be refused for its framing and not for what a test put in
    // it.
    appendBig(out, std::uint32_t(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    out += body;
    appendBig(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.constData()),
                                       uInt(body.size()))));
    return out;
}

// The unfiltered rows of a PNG (filter byte 0), Adam7's seven passes when interlaced, each pixel
// of bits given by sample, most significant bit first.
QByteArray pngRows(int width, int height, int bits, bool interlaced,
                   const std::function<std::uint32_t(int, int)>& sample)
{
    // The first column and row of a pass and the steps between its pixels; a picture that is not
    // interlaced is one pass from 0,0 in steps of 1.
    struct Pass {
        int x0, y0, dx, dy;
    };
    const std::vector<Pass> passes =
        interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                   : std::vector<Pass>{{0, 0, 1, 1}};
    QByteArray rows;
    for (const Pass& pass : passes) {
        // A pass without columns has no rows either, not even their filter bytes. In a 1 by 1
        // picture the second, fourth and sixth passes stop here, the third, fifth and seventh have
        // no y below the height, and only the first gives a row.
        if (pass.x0 >= width)
            continue;
        for (int y = pass.y0; y < height; y += pass.dy) {
            rows.append('\0');
            // Bits are gathered afresh for each row, because every PNG row starts on a whole byte.
            std::uint64_t pending = 0;
            int pendingBits = 0;
            for (int x = pass.x0; x < width; x += pass.dx) {
                // The sample must fit in bits, or it would run into the pixel before it. Bits
                // already written out stay above the pending ones and do no harm, as the
                // conversion to char keeps the lowest eight.
                pending = pending << bits | sample(x, y);
                pendingBits += bits;
                while (pendingBits >= 8) {
                    rows.append(char(pending >> (pendingBits - 8)));
                    pendingBits -= 8;
                }
            }
            // The last bits of a row go to the top of their byte, with zeros below. The first
            // Adam7 pass over a 1-bit row 13 wide takes x = 0 and 8; two set bits make 3 << 6 =
            // 0xC0.
            if (pendingBits > 0)
                rows.append(char(pending << (8 - pendingBits)));
        }
    }
    return rows;
}

// Nothing is checked, so that depths and colour types PNG does not allow can be written under a
// correct CRC.
QByteArray pngHeader(int width, int height, int depth, int colour, bool interlaced)
{
    QByteArray data;
    appendBig(data, std::uint32_t(width));
    appendBig(data, std::uint32_t(height));
    data += char(depth);
    data += char(colour);
    // The compression and filter methods, for both of which PNG defines only 0.
    data += QByteArray(2, '\0');
    data += char(interlaced ? 1 : 0);
    return chunk("IHDR", data);
}

// The chunks in before go between IHDR and IDAT, where a PLTE has to stand. Empty rows still make
// a valid zlib stream, just one that inflates to nothing.
QByteArray png(const QByteArray& header, const QByteArray& rows, const QByteArray& before = {})
{
    return QByteArray(kPngSignature, 8) + header + before + chunk("IDAT", zlibOf(rows))
           + chunk("IEND", {});
}

// A BMP: file header, an info header of headerSize bytes (masks at its bytes 40 to 55 when it
// holds them), then tables (palette or masks after a 40-byte header) and the pixel rows.
class Bmp {
public:
    // Each setter assigns and returns the object, so calls can be chained on a temporary; the
    // result is copied into the variable it initialises. Copying a finished Bmp and changing one
    // value gives a variant of it.
    Bmp& headerSize(int v) { return headerSize_ = v, *this; }
    Bmp& width(int v) { return width_ = v, *this; }
    Bmp& height(int v) { return height_ = v, *this; }
    Bmp& bits(int v) { return bits_ = v, *this; }
    Bmp& compression(int v) { return compression_ = v, *this; }
    Bmp& tables(const QByteArray& v) { return tables_ = v, *this; }
    Bmp& pixels(const QByteArray& v) { return pixels_ = v, *this; }
    Bmp& masks(std::array<std::uint32_t, 4> v) { return masks_ = v, *this; }
    Bmp& colours(std::uint32_t v) { return colours_ = v, *this; }

    QByteArray bytes() const
    {
        QByteArray out("BM");
        // The pixels start after the 14-byte file header, the info header and the tables. The
        // sizes come from what is really held, while width, height and bits are written as they
        // were set, so a header can promise more than the file has.
        const int offBits = 14 + headerSize_ + int(tables_.size());
        appendLittle(out, std::uint32_t(offBits + pixels_.size()), 4);
        appendLittle(out, 0, 4);
        appendLittle(out, std::uint32_t(offBits), 4);
        appendLittle(out, std::uint32_t(headerSize_), 4);
        // The 12-byte core header has 16-bit width and height and no fields for compression, masks
        // or a number of colours; those settings have no effect with it.
        if (headerSize_ == 12) {
            appendLittle(out, std::uint32_t(width_), 2);
            appendLittle(out, std::uint32_t(height_), 2);
            appendLittle(out, 1, 2);
            appendLittle(out, std::uint32_t(bits_), 2);
        } else {
            appendLittle(out, std::uint32_t(width_), 4);
            // A negative height, meaning rows from the top down, goes out in two's complement: -2
            // is FE FF FF FF.
            appendLittle(out, std::uint32_t(height_), 4);
            appendLittle(out, 1, 2);
            appendLittle(out, std::uint32_t(bits_), 2);
            appendLittle(out, std::uint32_t(compression_), 4);
            appendLittle(out, std::uint32_t(pixels_.size()), 4);
            appendLittle(out, 2835, 4);
            appendLittle(out, 2835, 4);
            appendLittle(out, colours_, 4);
            appendLittle(out, 0, 4);
            // Masks go in only as far as the header has room past byte 40: none at 40 bytes, all
            // four at 108 or 124. After a 40-byte header they have to be given as tables.
            for (int i = 0; i < 4 && 40 + 4 * i < headerSize_; ++i)
                appendLittle(out, masks_[i], 4);
            // Fills the header to its stated size, so that the tables begin where offBits counts
            // them from. At 124 bytes, 70 are written by now and 68 zeros follow; at 40 bytes
            // nothing is missing.
            out += QByteArray(14 + headerSize_ - out.size(), '\0');
        }
        return out + tables_ + pixels_;
    }

private:
    // By default an uncompressed 24-bit BMP under a 40-byte header; a test sets only what differs
    // from that.
    int headerSize_ = 40;
    int width_ = 0;
    int height_ = 0;
    int bits_ = 24;
    int compression_ = 0;
    QByteArray tables_;
    QByteArray pixels_;
    std::array<std::uint32_t, 4> masks_{};
    std::uint32_t colours_ = 0;
};

// The pixels are listed from the top left, row by row, and there must be at least width * height
// of them: in a picture 3 wide, entry 4 is at 1,1.
QImage picture(int width, int height, const std::vector<QRgb>& pixels)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int i = 0; i < width * height; ++i)
        image.setPixel(i % width, i / width, pixels[std::size_t(i)]);
    return image;
}

// With bytes = 4 this makes palettes, masks and 32-bit pixels, with bytes = 2 the 16-bit pixels.
// Row padding is left to the caller.
QByteArray littleWords(const std::vector<std::uint32_t>& words, int bytes)
{
    QByteArray out;
    for (std::uint32_t word : words)
        appendLittle(out, word, bytes);
    return out;
}

// The error comes first, so a refused file fails with its reason. A fatal assertion leaves only
// this function: the first wrong pixel ends the comparison, and a caller's loop goes on to its
// next case.
void expectPixels(const DecodedPicture& decoded, const QImage& expected)
{
    ASSERT_EQ(decoded.error, QString());
    ASSERT_FALSE(decoded.picture.isNull());
    EXPECT_EQ(decoded.picture.format(), QImage::Format_RGB32);
    ASSERT_EQ(decoded.picture.size(), expected.size());
    // The expected alpha is forced to opaque, so a decoded picture has to be opaque whatever the
    // alpha of the picture it came from.
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            ASSERT_EQ(decoded.picture.pixel(x, y), expected.pixel(x, y) | 0xFF000000u)
                << "at " << x << "," << y;
}

// A PNG of a small picture with count zTXt chunks each inflating to 7.9 MB, ahead of IDAT (just
// under libpng's limit on a chunk, 8 MB).
QByteArray textBomb(const QImage& image, int count)
{
    const QByteArray plain = saved(image, "png");
    const QByteArray inflated = zlibOf(QByteArray(7'900'000, 'x'));
    QByteArray texts;
    // A zTXt chunk is a keyword, a zero ending it, a compression method of 0 and the zlib stream;
    // the two zeros are the second and third of these. The number gives each chunk a keyword of
    // its own.
    for (int i = 0; i < count; ++i)
        texts += chunk("zTXt", "Comment" + QByteArray::number(i) + QByteArray(2, '\0') + inflated);
    // The signature is 8 bytes and IHDR 25: length 4, type 4, data 13 and CRC 4. The texts go in
    // right after it, so a reader meets them before any pixels.
    const qsizetype afterHeader = 8 + 25;
    return plain.left(afterHeader) + texts + plain.mid(afterHeader);
}

TEST(DecodePicture, RefusesHostileFilesWithTheReason)
{
    const QImage small = noise(64, 64);
    const QByteArray goodPng = saved(small, "png");
    const QByteArray goodBmp = saved(small, "bmp");
    // The place of the chunk's type; its data starts 4 bytes further on.
    const qsizetype idat = goodPng.indexOf("IDAT");
    QByteArray badCrc = goodPng;
    // Flips one bit of the 17th data byte and leaves the stored CRC as it was, so the two no
    // longer agree.
    badCrc[idat + 20] = char(badCrc[idat + 20] ^ 1);
    const QByteArray rgbHeader = pngHeader(16, 64, 8, 2, false);
    const auto grey = [](int x, int y) { return std::uint32_t(x * y) & 255; };
    const auto rgb = [](int x, int y) { return std::uint32_t(x * 0x10203 + y * 0x30201); };
    // 32 rows under a header that promises 64: the zlib stream is whole, and only the number of
    // rows is short.
    const QByteArray halfRows = pngRows(16, 32, 24, false, rgb);
    // A 70-byte BMP whose header says 8000 by -8000 (top-down) at 24 bits.
    Bmp huge = Bmp().width(8000).height(-8000).pixels(QByteArray(16, '\x7f'));
    // The runs fill both rows: four pixels of index 1, end of line, four of index 0. All that is
    // missing is the end mark 00 01, and the file must still be refused.
    Bmp rleWithoutEnd = Bmp()
                            .width(4)
                            .height(2)
                            .bits(8)
                            .compression(1)
                            .tables(littleWords({0x00FF0000, 0x0000FF00}, 4))
                            .colours(2)
                            .pixels(QByteArray::fromHex("0401 0000 0400"));
    Bmp rleTopDown = rleWithoutEnd;
    rleTopDown.height(-2);
    // These runs do have their end mark, so the negative height is the only thing left to refuse.
    rleTopDown.pixels(QByteArray::fromHex("04010000040100000001"));
    Bmp jpegInside = Bmp().width(4).height(4).compression(4).pixels(QByteArray(64, '\0'));
    // No number of colours is given, which for 8 bits means 256 entries or 1024 bytes. Cut to 80
    // bytes, the file holds only 26 of them.
    Bmp paletteCut = Bmp().width(4).height(1).bits(8).tables(QByteArray(100, '\0'));
    const struct {
        const char* name;
        QByteArray bytes;
        QString error;
        // Two cases set a limit one below their own picture, 1023 for 16x64 and 1199 for 40x30, to
        // test the exact edge. The 300000x200000 PPM has 60,000,000,000 pixels, which a 32-bit
        // product could not hold.
        qint64 maxPixels = kMaxPixels;
    } cases[] = {
        {"empty", {}, kNotPicture},
        {"text", "hello, this is text", kNotPicture},
        {"a PPM whose header is text", "P6 is text", kDamaged},
        {"a GIF, whatever its name",
         QByteArray::fromHex("474946383961010001008000000000ffffff"
                             "21f90401000000002c000000000100010000"
                             "02024401003b"),
         kNotPicture},
        {"a JPEG", QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffd9"),
         kNotPicture},
        {"a PGM", "P5\n2 2\n255\n\1\2\3\4", kNotPicture},
        {"a PNG signature alone", QByteArray(kPngSignature, 8), kEndsEarly},
        {"a PNG cut inside IDAT", goodPng.left(idat + 100), kEndsEarly},
        {"a PNG without IEND", goodPng.left(goodPng.size() - 12), kEndsEarly},
        {"a PNG whose IHDR promises more rows than IDAT holds", png(rgbHeader, halfRows),
         kEndsEarly},
        {"a PNG whose IDAT holds no rows", png(rgbHeader, {}), kEndsEarly},
        {"a PNG without IDAT", QByteArray(kPngSignature, 8) + rgbHeader + chunk("IEND", {}),
         kEndsEarly},
        {"a PNG whose IDAT is not zlib",
         QByteArray(kPngSignature, 8) + rgbHeader + chunk("IDAT", QByteArray(600, 'z'))
             + chunk("IEND", {}),
         kDamaged},
        {"a PNG with a bad CRC", badCrc, kDamaged},
        {"a PNG of 3-bit grey", png(pngHeader(8, 8, 3, 0, false), pngRows(8, 8, 8, false, grey)),
         kDamaged},
        {"a PNG of 8-bit colour type 5",
         png(pngHeader(8, 8, 8, 5, false), pngRows(8, 8, 8, false, grey)), kDamaged},
        {"a PNG of a palette without PLTE",
         png(pngHeader(8, 8, 8, 3, false), pngRows(8, 8, 8, false, grey)), kDamaged},
        {"a PNG with an unknown critical chunk",
         png(rgbHeader, pngRows(16, 64, 24, false, rgb), chunk("ABCD", "x")), kPngKind},
        {"a PNG of more pixels than allowed", png(rgbHeader, pngRows(16, 64, 24, false, rgb)),
         "the picture is 16x64 pixels, more than the 1023 Figures can hold", 16 * 64 - 1},
        {"a PNG of 2^31 - 1 by 2^31 - 1", png(pngHeader(INT_MAX, INT_MAX, 8, 0, false), {}),
         "the picture is 2147483647x2147483647 pixels, more than the 16777216 Figures can hold"},
        {"a BMP cut to 6000 bytes", goodBmp.left(6000), kEndsEarly},
        {"a BMP file header alone", goodBmp.left(14), kEndsEarly},
        {"a BMP of 8000 by -8000 in 70 bytes", huge.bytes(), kEndsEarly},
        {"a BMP whose palette runs past the end", paletteCut.bytes().left(80), kEndsEarly},
        {"an RLE8 BMP without its end mark", rleWithoutEnd.bytes(), kEndsEarly},
        {"an RLE8 BMP cut inside a run", rleWithoutEnd.bytes().left(14 + 40 + 8 + 1), kEndsEarly},
        {"a top-down RLE8 BMP", rleTopDown.bytes(), kDamaged},
        {"a BMP of JPEG", jpegInside.bytes(), kBmpKind},
        {"a BMP of OS/2 2.x", Bmp().headerSize(64).width(1).height(1).bytes(), kBmpKind},
        {"a BMP of zero width", Bmp().width(0).height(1).bytes(), kDamaged},
        {"a BMP of more pixels than allowed",
         Bmp().width(40).height(30).pixels(QByteArray(40 * 3 * 30, '\x7f')).bytes(),
         "the picture is 40x30 pixels, more than the 1199 Figures can hold", 40 * 30 - 1},
        {"a PPM header larger than its data", "P6\n100 100\n255\n" + QByteArray(10, 'x'),
         kEndsEarly},
        {"a PPM of 16-bit samples one byte short", "P6\n1 1\n65535\n" + QByteArray(5, 'x'),
         kEndsEarly},
        {"a plain PPM one sample short", "P3\n2 1\n255\n1 2 3 4 5\n", kEndsEarly},
        {"a PPM header cut before maxval", "P6\n100 100", kEndsEarly},
        {"a PPM sample over maxval", "P3\n1 1\n7\n1 8 1\n", kDamaged},
        {"a PPM maxval over 65535", "P6\n1 1\n65536\n" + QByteArray(6, 'x'), kDamaged},
        {"a PPM of zero width", "P6\n0 1\n255\n", kDamaged},
        {"a PPM of more pixels than allowed", "P6 300000 200000 255\n",
         "the picture is 300000x200000 pixels, more than the 16777216 Figures can hold"},
    };
    // The checks are not fatal, so one wrong case does not hide those after it, and the trace
    // names the case that failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedPicture decoded = decodePicture(c.bytes, c.maxPixels);
        EXPECT_EQ(decoded.error, c.error);
        // A refusal never comes with a partly decoded picture, even when rows were read before the
        // fault, as in a file cut inside its data.
        EXPECT_TRUE(decoded.picture.isNull());
    }
}

// The text chunks are never inflated: the bomb opens to its pixels. Decoded in a child process,
// whose peak resident memory is then compared with this process's (in which nothing else large is
// decoded): Qt's reader kept every chunk's text, a peak of 1.6 GB for this file of 300 KB. (A limit
// on the child's address space would not show it: libpng then gives up each text and the read
// succeeds.)
TEST(DecodePicture, OpensATextChunkBombInBoundedMemory)
{
    const QImage small = noise(64, 64);
    const QByteArray bomb = textBomb(small, 40);
    // Makes sure the text chunks are really in the file; without them the memory check would pass
    // and prove nothing.
    ASSERT_GT(bomb.size(), 250 << 10);
    rusage self{};
    // Taken before the fork, so this peak holds nothing of the child's decoding.
    ASSERT_EQ(getrusage(RUSAGE_SELF, &self), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const DecodedPicture decoded = decodePicture(bomb, kMaxPixels);
        // _exit ends the child here without running exit handlers or flushing output buffers
        // copied from the parent. Returning instead would run the rest of the tests a second time.
        // The exit status is all it reports: 0 for no error and equal pixels.
        _exit(decoded.error.isEmpty() && decoded.picture == small ? 0 : 1);
    }
    int status = 0;
    // RUSAGE_CHILDREN counts only children that have ended and been waited for, so this has to
    // come before the second getrusage.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // An exit status means something only after a normal exit, so a child killed by a signal is
    // reported first.
    ASSERT_TRUE(WIFEXITED(status)) << "the child stopped on signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    rusage children{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    // ru_maxrss is in KB here, so this is 100 MB. The 40 texts inflate to 316 MB together, well
    // past it if they were all kept.
    constexpr long kMaxGrowthKb = 100 << 10;
    EXPECT_LT(children.ru_maxrss, self.ru_maxrss + kMaxGrowthKb)
        << "peak of the child " << children.ru_maxrss << " KB, of this process " << self.ru_maxrss
        << " KB";
}

TEST(DecodePicture, ReadsEveryVariantToItsPixels)
{
    const QImage colours = noise(37, 23);
    // Alpha runs from 0 to 252, so no pixel is opaque and the first is wholly transparent.
    QImage translucent(5, 3, QImage::Format_ARGB32);
    for (int i = 0; i < 15; ++i)
        translucent.setPixel(i % 5, i / 5, qRgba(i * 17, 255 - i * 9, i * i, i * 18));
    QImage opaqueOfTranslucent = translucent.convertToFormat(QImage::Format_RGB32);
    // Writes every pixel again from the plain colours. The conversion above supplies only the size
    // and the format, so the expected values do not depend on how Qt treats alpha.
    for (int i = 0; i < 15; ++i)
        opaqueOfTranslucent.setPixel(i % 5, i / 5, qRgb(i * 17, 255 - i * 9, i * i));
    QImage indexed(9, 7, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(1, 2, 3), qRgb(250, 128, 7), qRgb(0, 255, 64), qRgb(99, 0, 200),
                           qRgb(255, 255, 255)});
    // The same colours as indexed, but with alphas of 0, 100, 255, 1 and 0, so the file needs a
    // tRNS chunk.
    QImage translucentIndexed = indexed;
    translucentIndexed.setColorTable({qRgba(1, 2, 3, 0), qRgba(250, 128, 7, 100),
                                      qRgba(0, 255, 64, 255), qRgba(99, 0, 200, 1),
                                      qRgba(255, 255, 255, 0)});
    // i * 7 % 5 runs through 0, 2, 4, 1, 3, so all five entries are used.
    for (int i = 0; i < 63; ++i) {
        indexed.setPixel(i % 9, i / 9, uint(i * 7 % 5));
        translucentIndexed.setPixel(i % 9, i / 9, uint(i * 7 % 5));
    }
    QImage solidIndexed = translucentIndexed.convertToFormat(QImage::Format_RGB32);
    // Even a wholly transparent entry is expected in its own colour, such as 1, 2, 3 for the
    // first, and not as black.
    for (int i = 0; i < 63; ++i)
        solidIndexed.setPixel(i % 9, i / 9, indexed.pixel(i % 9, i / 9));
    // At 19 pixels a row ends inside its third byte, so the unused bits there must not become
    // pixels.
    QImage mono(19, 5, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int i = 0; i < 95; ++i)
        mono.setPixel(i % 19, i / 19, uint(i % 3 == 0));
    QImage greys(11, 6, QImage::Format_Grayscale8);
    for (int i = 0; i < 66; ++i)
        greys.setPixel(i % 11, i / 11, qRgb(i * 3, i * 3, i * 3));
    const QImage wide = colours.convertToFormat(QImage::Format_RGBX64);
    const QImage greys16 = greys.convertToFormat(QImage::Format_Grayscale16);
    const QByteArray wideBytes = saved(wide, "png");
    // Byte 24 of a PNG is its bit depth, after the 8-byte signature, the length and type of IHDR,
    // and two 4-byte sizes. Were it 8, the 16-bit case below would only repeat the 8-bit one.
    ASSERT_EQ(wideBytes[24], 16) << "Qt writes RGBX64 at 16 bits";

    // Adam7, at 8-bit RGB and at 1-bit grey of an odd width.
    const auto rgb = [&](int x, int y) { return std::uint32_t(colours.pixel(x, y)) & 0xFFFFFF; };
    const auto bit = [](int x, int y) { return std::uint32_t((x * 3 + y) % 4 == 0); };
    std::vector<QRgb> bits;
    for (int i = 0; i < 13 * 10; ++i)
        bits.push_back(bit(i % 13, i / 13) ? 0xFFFFFFFF : 0xFF000000);

    // BMPs built here: 8-bit and 24-bit under the core header, top-down, 16 and 32 bits with
    // and without masks, and RLE with runs, absolute runs, a delta and end-of-line marks.
    const QByteArray palette4 = littleWords({0x000000, 0xFF0000, 0x00FF00, 0x0000FF}, 4);
    // A palette under the core header has 3 bytes an entry, blue first, where the other headers
    // use 4. Both tables here hold black, red, green and blue.
    const QByteArray triples = QByteArray::fromHex("000000 0000ff 00ff00 ff0000");
    const std::vector<QRgb> paletteColours = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    const QRgb black = 0xFF000000, red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF;
    // Rows are stored from the bottom up and padded to 4 bytes: 01 02 03 00 is the lower row, red,
    // green, blue, and 03 02 01 00 the upper one.
    const Bmp core8 = Bmp().headerSize(12).width(3).height(2).bits(8).tables(triples).pixels(
        QByteArray::fromHex("01020300 03020100"));
    const Bmp core24 =
        Bmp().headerSize(12).width(2).height(1).pixels(QByteArray::fromHex("0000ff 00ff00 0000"));
    // With the negative height the first stored row is the top one, so red comes above blue.
    const Bmp topDown = Bmp().width(1).height(-2).pixels(QByteArray::fromHex("0000ff00 ff000000"));
    // 0x4010 has 16 of 31 in red and in blue: 16 * 255 / 31 is 131.6, expected as 132. The two
    // zeros pad three 2-byte pixels to 8 bytes.
    const Bmp rgb555 = Bmp().width(3).height(1).bits(16).pixels(
        littleWords({0x7C00, 0x03E0, 0x4010}, 2) + QByteArray(2, '\0'));
    // The three masks follow the 40-byte header. Green has 6 bits here, so red moves up by one and
    // 0x8010 stands for the colour that 0x4010 is in 5-5-5.
    const Bmp masks565 =
        Bmp()
            .width(3)
            .height(1)
            .bits(16)
            .compression(3)
            .tables(littleWords({0xF800, 0x07E0, 0x001F}, 4))
            .pixels(littleWords({0xF800, 0x07E0, 0x8010}, 2) + QByteArray(2, '\0'));
    const Bmp rgb32 =
        Bmp().width(2).height(1).bits(32).pixels(littleWords({0xAA123456, 0x00FEDCBA}, 4));
    // The masks are inside the header and put red in the lowest byte, the reverse of the usual
    // order; a reader that ignored them would turn the first pixel blue. The 7F in the second is
    // alpha and is dropped.
    const Bmp v5Masks = Bmp()
                            .headerSize(124)
                            .width(2)
                            .height(1)
                            .bits(32)
                            .compression(3)
                            .pixels(littleWords({0x000000FF, 0x7F00FF00}, 4))
                            .masks({0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000});
    // Four masks after the header, with red in the top byte and alpha in the lowest. 0x00FF0140 is
    // green 255, blue 1 and alpha 0x40, which is dropped.
    const Bmp alphaMasks = Bmp()
                               .width(2)
                               .height(1)
                               .bits(32)
                               .compression(6)
                               .tables(littleWords({0xFF000000, 0x00FF0000, 0x0000FF00, 0xFF}, 4))
                               .pixels(littleWords({0xFF000080, 0x00FF0140}, 4));
    // Each byte holds two pixels, the high half first: 0, 1, 2, 3, then 15, which is past the four
    // colours and is expected as black. The remaining zeros are padding.
    const Bmp v4Bits4 =
        Bmp().headerSize(108).width(5).height(1).bits(4).colours(4).tables(palette4).pixels(
            QByteArray::fromHex("0123f000"));
    // 4 wide, 4 high, bottom-up: a run of 3 red, end of line; an absolute run of 3, end of line;
    // a delta of 1 right and 1 up, then 2 blue; end of bitmap. The skipped pixels stay black.
    const Bmp rle8 = Bmp().width(4).height(4).bits(8).compression(1).tables(palette4).pixels(
        QByteArray::fromHex("0301 0000 0003 020301 00 0000 0002 0101 0203 "
                            "0001"));
    // 5 wide, 2 high: a run of 5 alternating red and green, end of line; an absolute run of 3.
    const Bmp rle4 = Bmp().width(5).height(2).bits(4).compression(2).tables(palette4).pixels(
        QByteArray::fromHex("0512 0000 0003 3210 0001"));

    const struct {
        const char* name;
        // PPM samples are scaled to 255 and rounded: at maxval 7, 3 gives 109 and 5 gives 182; at
        // 65535, 0x8080 gives 128. One white space byte ends the P6 header, so the line feeds and
        // tabs after it are samples of 10 and 9.
        QByteArray bytes;
        // Listed from the top row down, so the first row an RLE file encodes is the last here. For
        // RLE8 the delta leads from the start of the third encoded row to 1 in the fourth, which
        // puts the two blue pixels in the top row and leaves the second all black.
        QImage expected;
    } cases[] = {
        {"PNG: RGB by Qt", saved(colours, "png"), colours},
        {"PNG: RGBA by Qt, alpha dropped", saved(translucent, "png"), opaqueOfTranslucent},
        {"PNG: palette by Qt", saved(indexed, "png"), indexed},
        {"PNG: palette and tRNS by Qt, alpha dropped", saved(translucentIndexed, "png"),
         solidIndexed},
        {"PNG: 1-bit by Qt", saved(mono, "png"), mono},
        {"PNG: grey by Qt", saved(greys, "png"), greys},
        {"PNG: 16-bit RGB by Qt", wideBytes, colours},
        {"PNG: 16-bit grey by Qt", saved(greys16, "png"), greys},
        {"PNG: by Figures, with its recipe",
         ownWritten(colours, PictureFormat::png, "canvas 37 23"), colours},
        {"PNG: by Figures, a palette", ownWritten(indexed, PictureFormat::png), indexed},
        {"PNG: Adam7 RGB", png(pngHeader(37, 23, 8, 2, true), pngRows(37, 23, 24, true, rgb)),
         colours},
        {"PNG: Adam7 1-bit grey", png(pngHeader(13, 10, 1, 0, true), pngRows(13, 10, 1, true, bit)),
         picture(13, 10, bits)},
        {"PNG: a 1 by 1 Adam7", png(pngHeader(1, 1, 8, 2, true), pngRows(1, 1, 24, true, rgb)),
         colours.copy(0, 0, 1, 1)},
        {"PNG: 4-bit palette, index past the palette: the first entry's colour",
         png(pngHeader(3, 1, 4, 3, false),
             pngRows(3, 1, 4, false, [](int x, int) { return std::uint32_t(x < 2 ? x : 15); }),
             chunk("PLTE", QByteArray::fromHex("ff000000ff00"))),
         picture(3, 1, {red, green, red})},
        {"PPM: P6 by Figures", ownWritten(colours, PictureFormat::ppm), colours},
        {"PPM: P6 by Qt", saved(colours, "ppm"), colours},
        {"PPM: P6 of maxval 7 with comments",
         QByteArrayLiteral("P6#a\n3 # b\n1\n# c\n7#d\n\0\0\0\3\5\7\7\7\7"),
         picture(3, 1, {qRgb(0, 0, 0), qRgb(109, 182, 255), qRgb(255, 255, 255)})},
        {"PPM: P6 of maxval 65535",
         "P6 2 1 65535\n" + QByteArray::fromHex("ffff 0000 0101  0000 8080 fefe"),
         picture(2, 1, {qRgb(255, 0, 1), qRgb(0, 128, 254)})},
        {"PPM: P6 whose samples are white space", "P6 2 1 255 \n\n\n\t\t\t",
         picture(2, 1, {qRgb(10, 10, 10), qRgb(9, 9, 9)})},
        {"PPM: P3 with comments", "P3\n# by hand\n2 2\n255\n255 0 0  0 255 0\n0 0 255 1 2 3",
         picture(2, 2, {red, green, blue, qRgb(1, 2, 3)})},
        {"PPM: P3 of maxval 1", "P3 2 1 1 1 0 1 0 1 0", picture(2, 1, {0xFFFF00FF, green})},
        {"BMP: 24-bit by Qt", saved(colours, "bmp"), colours},
        {"BMP: 4-bit palette by Qt", saved(indexed, "bmp"), indexed},
        {"BMP: 8-bit palette by Qt", saved(greys, "bmp"), greys},
        {"BMP: 1-bit by Qt", saved(mono, "bmp"), mono},
        {"BMP: by Figures", ownWritten(colours, PictureFormat::bmp), colours},
        {"BMP: core header, 8-bit", core8.bytes(),
         picture(3, 2, {blue, green, red, red, green, blue})},
        {"BMP: core header, 24-bit", core24.bytes(), picture(2, 1, {red, green})},
        {"BMP: top-down", topDown.bytes(), picture(1, 2, {red, blue})},
        {"BMP: 16-bit 5-5-5", rgb555.bytes(), picture(3, 1, {red, green, qRgb(132, 0, 132)})},
        {"BMP: 16-bit masks 5-6-5", masks565.bytes(),
         picture(3, 1, {red, green, qRgb(132, 0, 132)})},
        {"BMP: 32-bit, alpha ignored", rgb32.bytes(),
         picture(2, 1, {qRgb(0x12, 0x34, 0x56), qRgb(0xFE, 0xDC, 0xBA)})},
        {"BMP: V5 with masks", v5Masks.bytes(), picture(2, 1, {red, green})},
        {"BMP: alpha bit fields", alphaMasks.bytes(), picture(2, 1, {red, qRgb(0, 255, 1)})},
        {"BMP: V4, 4-bit, index past the palette", v4Bits4.bytes(),
         picture(5, 1, {black, red, green, blue, black})},
        {"BMP: RLE8", rle8.bytes(),
         picture(4, 4,
                 {black, blue, blue, black, black, black, black, black, green, blue, red, black,
                  red, red, red, black})},
        {"BMP: RLE4", rle4.bytes(),
         picture(5, 2, {blue, green, red, black, black, red, green, red, green, red})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectPixels(decodePicture(c.bytes, kMaxPixels), c.expected);
    }
}

TEST(DecodePicture, StopsWhenCancelled)
{
    const QImage colours = noise(64, 48);
    // Set before decoding starts, so each format's reader has to look at it during its work and
    // give up a file it could otherwise read. The flag is const: the decoder can only load it.
    const std::atomic<bool> cancel{true};
    for (const char* format : {"png", "ppm", "bmp"}) {
        SCOPED_TRACE(format);
        const DecodedPicture decoded = decodePicture(saved(colours, format), kMaxPixels, &cancel);
        EXPECT_EQ(decoded.error, QStringLiteral("the opening of the picture was cancelled"));
        EXPECT_TRUE(decoded.picture.isNull());
    }
    // A flag that is given but never set must change nothing; without this check, a decoder that
    // stopped for any flag at all would pass.
    const std::atomic<bool> goOn{false};
    expectPixels(decodePicture(saved(colours, "png"), kMaxPixels, &goOn), colours);
}

}  // namespace
}  // namespace platform
