// The picture writer: exact pixels in each format, errors of the device or file system reported,
// and a target that is never left half written.

#include "platform/picture.h"
#include "platform/picture_parts.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// The canvas's six colours scattered over black, as 0xAARRGGBB.
QImage canvasPicture(int width = 61, int height = 37)
{
    // All six are opaque, because expectSamePixels ignores alpha. In the index below, the
    // remainder by 13 gives 0 to 12 and the remainder by 6 folds that to 0 to 5, so black takes 0,
    // 6 and 12 while the others take two values each. At x=2, y=1 the sum is 14+3+2 = 19, which
    // gives 6 and then 0: black.
    static constexpr QRgb kColours[] = {0xFF000000, 0xFFFF0000, 0xFF0000FF,
                                        0xFF00FF00, 0xFFFFFF00, 0xFFFFFFFF};
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, kColours[(x * 7 + y * y * 3 + x * y) % 13 % 6]);
    return image;
}

// A picture of exactly the given number of colours, each a different grey-blue mix.
QImage picture(int colours, int width = 40, int height = 20)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int i = 0; i < width * height; ++i) {
        // Colours repeat in a cycle, so the picture holds the promised number only when it has at
        // least that many pixels; the default 40x20 gives 800. The low byte of c goes to red and
        // the rest to green, which keeps colours past 256 distinct: c=0 is (0, 0, 255) and c=256
        // is (0, 1, 255).
        const int c = i % colours;
        image.setPixel(i % width, i / width, qRgb(c & 0xFF, c >> 8, 255 - (c & 0xFF)));
    }
    return image;
}

// Compares red, green and blue and masks alpha off, since a format without alpha cannot bring it
// back. QImage::pixel converts from whatever layout the image has, so the two images may differ in
// format. An ASSERT here ends this function, not the test that called it.
void expectSamePixels(const QImage& written, const QImage& expected)
{
    ASSERT_FALSE(written.isNull()) << "the bytes do not decode";
    ASSERT_EQ(written.size(), expected.size());
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            ASSERT_EQ(written.pixel(x, y) & 0xFFFFFF, expected.pixel(x, y) & 0xFFFFFF)
                << "at " << x << "," << y;
}

// Encodes into memory. An empty string from writePicture means success; a failure is recorded by
// the EXPECT and the bytes written so far are still returned, so the caller's decoding check fails
// as well.
QByteArray written(const QImage& image, PictureFormat format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_EQ(writePicture(image, format, buffer), QString());
    return bytes;
}

// These names serve two purposes: labels in failure messages, and the format argument of Qt's
// decoder, so they have to be names Qt knows.
const char* formatName(PictureFormat format)
{
    switch (format) {
    case PictureFormat::png: return "png";
    case PictureFormat::ppm: return "ppm";
    case PictureFormat::bmp: return "bmp";
    }
    return "";
}

constexpr PictureFormat kFormats[] = {PictureFormat::png, PictureFormat::ppm, PictureFormat::bmp};

TEST(PictureFormat, ComesFromTheSuffixInAnyCase)
{
    // The last suffix decides and it needs its dot: "e.png.txt" and a bare "png" have no format,
    // and the dot inside "dir.d" does not disturb the one in the file name. "-" has none either,
    // so a save to standard output must be told its format.
    const std::pair<const char*, std::optional<PictureFormat>> cases[] = {
        {"a.png", PictureFormat::png}, {"dir.d/A.PNG", PictureFormat::png},
        {"b.Ppm", PictureFormat::ppm}, {"c.bmp", PictureFormat::bmp},
        {"d.jpg", std::nullopt},       {"png", std::nullopt},
        {"e.png.txt", std::nullopt},   {"-", std::nullopt},
        {"f.pngx", std::nullopt},      {"", std::nullopt},
    };
    for (const auto& [name, format] : cases)
        EXPECT_EQ(pictureFormatFor(QString::fromUtf8(name)), format) << name;
}

TEST(WritePicture, DecodesToTheSamePixelsInEveryFormat)
{
    // RGBX8888 is the program's own colour layout, red in the low byte; a tall picture goes out
    // in several batches of rows, and a large one is compressed in several pieces.
    const QImage pictures[] = {canvasPicture(),
                               canvasPicture(61, 3000),
                               canvasPicture(1280, 800),
                               picture(257, 700, 400),
                               canvasPicture(1, 1),
                               picture(256),
                               picture(257),
                               canvasPicture().convertToFormat(QImage::Format_RGBX8888),
                               picture(257).convertToFormat(QImage::Format_RGBX8888),
                               picture(3).convertToFormat(QImage::Format_Indexed8)};
    // The pictures of 256 and 257 colours lie on both sides of what a palette can hold, and the
    // 1x1 one is the smallest there is. The decoder is given the format by name, so output in the
    // wrong format fails instead of being recognised by its contents.
    for (PictureFormat format : kFormats)
        for (const QImage& image : pictures) {
            SCOPED_TRACE(formatName(format));
            SCOPED_TRACE(image.format());
            expectSamePixels(QImage::fromData(written(image, format), formatName(format)), image);
        }
}

// Like written, but passes a recipe to store beside the pixels, which is why the format is fixed
// to PNG.
QByteArray writtenWithRecipe(const QImage& image, const QByteArray& recipe)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_EQ(writePicture(image, PictureFormat::png, buffer, recipe), QString());
    return bytes;
}

// The recipe a PNG's bytes carry, read as the renderer reads a file.
PngRecipe recipeOf(const QByteArray& png, qsizetype maxText = 1 << 20)
{
    // QBuffer needs a byte array it may modify, so the constant argument is copied first.
    QByteArray bytes = png;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    char signature[8];
    // readPngRecipe starts at the first chunk, so the eight signature bytes must be consumed
    // before it is called. The default maxText, 1 << 20, is the 1048576 that the error for an
    // oversized text names.
    EXPECT_EQ(buffer.read(signature, 8), 8);
    EXPECT_EQ(QByteArray(signature, 8), QByteArray(kPngSignature, 8));
    return readPngRecipe(buffer, maxText);
}

// A chunk as a PNG holds it: length, type, data, CRC.
QByteArray chunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray out;
    // The length counts the data alone, without type or CRC, and goes out with its high byte
    // first: 300 is 0x0000012C, written as 00 00 01 2C.
    const auto length = std::uint32_t(data.size());
    for (int shift : {24, 16, 8, 0})
        out.append(char(length >> shift));
    // The CRC covers the type as well as the data, but not the length. Computing it correctly here
    // lets a test damage the contents and still get past the CRC check to the error it is after.
    const QByteArray body = type + data;
    out.append(body);
    const auto crc = std::uint32_t(
        crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
    for (int shift : {24, 16, 8, 0})
        out.append(char(crc >> shift));
    return out;
}

QByteArray zlibOf(const QByteArray& text)
{
    // compressBound gives the room needed in the worst case. compress2 then sets size to the bytes
    // really used, and the array is cut to that, since leftover uninitialised bytes would
    // otherwise end up in the chunk.
    uLongf size = compressBound(uLong(text.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(text.constData()), uLong(text.size()), 9);
    out.resize(qsizetype(size));
    return out;
}

// The PNG of png with chunks put in just after its header.
QByteArray withChunks(const QByteArray& png, const QByteArray& chunks)
{
    // The signature takes 8 bytes and the IHDR chunk 25: 4 of length, 4 of type, 13 of data and 4
    // of CRC. IHDR has to stay first, so this is the earliest place where another chunk may stand.
    constexpr qsizetype kAfterHeader = 8 + 25;
    return png.left(kAfterHeader) + chunks + png.mid(kAfterHeader);
}

// The tests treat this as plain bytes that must come back unchanged; nothing here depends on what
// the lines say.
const QByteArray kRecipe = "Figures recipe 1\ncanvas 61 37\nlive 90 1 1 1 16 0\n";

TEST(PngRecipe, GoesWithThePixelsAndComesBackWhole)
{
    for (const QImage& image : {canvasPicture(), picture(257, 700, 400)}) {
        const QByteArray png = writtenWithRecipe(image, kRecipe);
        expectSamePixels(QImage::fromData(png, "png"), image);
        // The keyword directly follows the chunk type and is not compressed, so the two can be
        // found as one run of bytes in the file.
        EXPECT_TRUE(png.contains("zTXtFigures recipe"));
        const PngRecipe read = recipeOf(png);
        EXPECT_EQ(read.status, PngRecipe::Status::found) << read.error.toStdString();
        EXPECT_EQ(read.text, kRecipe);
        // Without a recipe the file is as it always was.
        const QByteArray plain = written(image, PictureFormat::png);
        EXPECT_EQ(recipeOf(plain).status, PngRecipe::Status::none);
        EXPECT_FALSE(plain.contains("zTXt"));
    }
    // Another program's text chunks are passed over.
    const QByteArray png = writtenWithRecipe(canvasPicture(), kRecipe);
    // The nine bytes are the seven of "Comment", the NUL that ends a keyword and the method byte
    // 0. The second keyword shares its first 13 characters with the real one and differs in the
    // 14th, so matching a prefix would not be enough.
    const QByteArray others = chunk("zTXt", QByteArray("Comment\0\0", 9) + zlibOf("hello"))
                              + chunk("tEXt", "Figures recipX\0no");
    // The foreign chunks land just after the header and so before the file's own recipe. The
    // reader has to step over both to reach it.
    const PngRecipe read = recipeOf(withChunks(png, others));
    EXPECT_EQ(read.status, PngRecipe::Status::found) << read.error.toStdString();
    EXPECT_EQ(read.text, kRecipe);
}

TEST(PngRecipe, DamagedTruncatedAndOversizedChunksAreErrors)
{
    const QByteArray plain = written(canvasPicture(), PictureFormat::png);
    // The explicit length of 15 keeps the NUL that ends the keyword; a plain string literal would
    // stop before it.
    const QByteArray keyword("Figures recipe\0", 15);
    const QByteArray good = chunk("zTXt", keyword + '\0' + zlibOf(kRecipe));
    // The compressed data starts at byte 24: 4 of length, 4 of type, 15 of keyword and 1 of
    // method. Flipping a bit in byte 30 therefore damages the data and leaves the length and
    // keyword readable, so the chunk is still recognised and its CRC is what fails.
    QByteArray flipped = good;
    flipped[30] = char(flipped[30] ^ 1);
    // A length that claims 2 GB: refused before anything is allocated for it.
    QByteArray huge = good;
    // The length's first byte is its highest, so this claims 0x7F000000 bytes and more. That is
    // still below 2^31 and thus a legal length, which makes it a different case from the out of
    // range one below.
    huge[0] = 0x7F;
    // 8 MB of one letter deflate to a few KB: inflated only as far as the limit.
    const QByteArray bomb = chunk("zTXt", keyword + '\0' + zlibOf(QByteArray(8 << 20, 'a')));
    struct Case {
        const char* name;
        QByteArray png;
        const char* error;
    } cases[] = {
        {"ending in the chunk", withChunks(plain, good).left(8 + 25 + good.size() - 9),
         "truncated in its recipe chunk"},
        {"cut off before its end", plain.left(plain.size() - 20), "truncated"},
        {"CRC", withChunks(plain, flipped), "its CRC differs"},
        {"another method", withChunks(plain, chunk("zTXt", keyword + '\1' + zlibOf(kRecipe))),
         "unknown method"},
        {"not deflate", withChunks(plain, chunk("zTXt", keyword + '\0' + "not zlib")), "damaged"},
        {"deflate cut short",
         withChunks(plain, chunk("zTXt", keyword + '\0' + zlibOf(kRecipe).left(20))), "damaged"},
        {"a huge length", withChunks(plain, huge), "larger than"},
        {"a bomb", withChunks(plain, bomb), "longer than 1048576 bytes"},
        {"a length past 2^31", withChunks(plain, QByteArray("\x80\0\0\0IDAT", 8)),
         "length is out of range"},
    };
    for (const Case& c : cases) {
        const PngRecipe read = recipeOf(c.png);
        EXPECT_EQ(read.status, PngRecipe::Status::error) << c.name;
        // Matches a part of the message, which leaves the rest of its wording free to change.
        EXPECT_TRUE(read.error.contains(QLatin1String(c.error)))
            << c.name << ": " << read.error.toStdString();
        // A failed read must not hand over text it had already inflated, as the bomb and the cut
        // deflate stream could.
        EXPECT_TRUE(read.text.isEmpty()) << c.name;
    }
}

TEST(WritePicture, AtMost256ColoursGoOutAsAnEightBitPalettePng)
{
    // Bytes 24 and 25 of a PNG are IHDR's bit depth and colour type (3: palette).
    for (int colours : {1, 6, 256, 257}) {
        // The default picture has 800 pixels, so even the 257th colour occurs. With 256 colours
        // the file must have colour type 3, and with 257 it must not.
        const QByteArray png = written(picture(colours), PictureFormat::png);
        ASSERT_GT(png.size(), 26) << colours;
        EXPECT_EQ(png.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(png[24], 8) << colours;
        EXPECT_EQ(png[25] == 3, colours <= 256) << colours;
    }
}

// A 1310x800 picture is written in eight bands of 100 rows; band b's pixels are colour(b, i) of
// its i-th pixel.
template <class Colour>
QImage inBands(Colour colour)
{
    // Band b covers rows 100b to 100b+99, and i runs from 0 to 130999 within it. Row 250 is thus
    // in band 2, where its first pixel has i = 50 * 1310 = 65500.
    QImage image(1310, 800, QImage::Format_RGB32);
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1310; ++x)
            image.setPixel(x, y, colour(y / 100, (y % 100) * 1310 + x));
    return image;
}

// The PLTE chunk's colours of a PNG, as 0xRRGGBB.
std::vector<QRgb> paletteOf(const QByteArray& png)
{
    // The cast through unsigned char matters where char is signed: without it a byte of 0x80 or
    // more would turn negative and spill ones over the higher bytes when combined.
    const auto byte = [&](qsizetype i) { return QRgb(static_cast<unsigned char>(png[i])); };
    // Walks the chunks from just after the signature. The loop needs 8 bytes for a length and
    // type, and a file without a palette yields an empty result.
    for (qsizetype at = 8; at + 8 <= png.size();) {
        const qsizetype length =
            qsizetype(byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3));
        if (png.mid(at + 4, 4) == "PLTE") {
            std::vector<QRgb> colours;
            // Entries are three bytes each, red first, so a palette of six colours has a length of
            // 18.
            for (qsizetype i = at + 8; i + 3 <= at + 8 + length; i += 3)
                colours.push_back(byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2));
            return colours;
        }
        // The length leaves out the 4 bytes each of length, type and CRC, hence 12 more. From IHDR
        // at 8, whose length is 13, the next chunk is at 33.
        at += length + 12;
    }
    return {};
}

// The picture's colours in the order a pass over its rows first meets them.
std::vector<QRgb> coloursInOrder(const QImage& image)
{
    // A linear search per pixel is affordable because the test calls this only for pictures with
    // at most 256 colours.
    std::vector<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QRgb c = image.pixel(x, y) & 0xFFFFFF;
                std::find(colours.begin(), colours.end(), c) == colours.end())
                colours.push_back(c);
    return colours;
}

TEST(WritePicture, BandsThatMeetColoursApartMakeOnePalette)
{
    // Written without alpha, as paletteOf and coloursInOrder give their colours, though they are
    // used here as pixels of an RGB32 image.
    static constexpr QRgb kSix[] = {0x000000, 0xFF0000, 0x0000FF, 0x00FF00, 0xFFFF00, 0xFFFFFF};
    const struct {
        const char* name;
        QImage image;
        bool palette;
    } cases[] = {
        {"each band meets the six colours in another order",
         inBands([](int b, int i) { return kSix[(i / 5 + b) % 6]; }), true},
        {"the same 256 colours, backwards in every other band",
         inBands([](int b, int i) { return qRgb(0, 0, b % 2 ? 255 - i % 256 : i % 256); }), true},
        {"40 colours a band, 320 in all", inBands([](int b, int i) { return qRgb(b, i % 40, 7); }),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The thread count is a setting of the writer as a whole, not an argument. It goes back to
        // 0 before the first ASSERT, which could otherwise leave the test with 8 still set.
        setPictureThreads(1);
        const QByteArray alone = written(c.image, PictureFormat::png);
        setPictureThreads(8);
        const QByteArray together = written(c.image, PictureFormat::png);
        setPictureThreads(0);
        ASSERT_GT(alone.size(), 26);
        EXPECT_EQ(alone[25] == 3, c.palette);
        if (c.palette) {
            // The palette must list colours as a single pass over the whole picture meets them.
            // That order does not depend on which band is finished first, so the file can be the
            // same for one thread and for eight.
            EXPECT_EQ(paletteOf(alone), coloursInOrder(c.image));
        }
        EXPECT_EQ(together, alone) << "the file depends on the threads";
        expectSamePixels(QImage::fromData(together, "png"), c.image);
    }
}

// A device that takes the first limit bytes and then fails as a full disk does.
class FailingDevice : public QIODevice {
public:
    // The device opens itself, so a test can pass it to writePicture at once.
    explicit FailingDevice(qint64 limit) : limit_(limit) { open(QIODevice::WriteOnly); }
    QByteArray taken;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        // Takes what still fits and reports the shorter count, as a nearly full disk does; the
        // error comes with the next write. With a limit of 100 and 90 bytes taken, a write of 50
        // returns 10 and the one after it returns -1. The writer therefore has to offer the rest
        // again after a short write.
        const qint64 n = std::min(size, limit_ - qint64(taken.size()));
        if (n <= 0) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        taken.append(data, n);
        return n;
    }

private:
    qint64 limit_;
};

TEST(WritePicture, ReportsTheDevicesErrorPartWay)
{
    for (PictureFormat format : kFormats)
        for (qint64 limit : {0, 1, 100}) {
            FailingDevice device(limit);
            EXPECT_EQ(writePicture(canvasPicture(), format, device), "No space left on device")
                << formatName(format) << " " << limit;
            // Equality shows that the writer went on offering bytes until the device refused, and
            // lost none before that. A limit of 0 makes the very first write fail.
            EXPECT_EQ(device.taken.size(), limit);
        }
    // A device that takes everything, in pieces, gets the whole picture.
    FailingDevice roomy(1 << 20);
    EXPECT_EQ(writePicture(canvasPicture(), PictureFormat::png, roomy), QString());
    expectSamePixels(QImage::fromData(roomy.taken, "png"), canvasPicture());
}

TEST(WritePicture, ANullImageIsAnError)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_FALSE(writePicture(QImage(), PictureFormat::png, buffer).isEmpty());
    // The image is checked before the first byte goes out, so the device stays empty.
    EXPECT_EQ(buffer.size(), 0);
}

// Gives each test an empty folder of its own. The tests then compare the complete list of names in
// it, so a temporary file left behind shows up even when a test does not know its name. kept_
// holds the bytes of the picture that keep saved, for checking that a failed or abandoned save
// left them alone.
class PictureFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        dir_ = fs::temp_directory_path() / ("figures-picture-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    QString path(const char* name) const { return QString::fromStdString((dir_ / name).string()); }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        // The iterator also returns names that start with a dot, so hidden temporary files count.
        // It gives no particular order, hence the sort before names are compared.
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string contents(const QString& file)
    {
        std::ifstream in(file.toStdString(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // An earlier picture, as a PNG.
    void keep(const char* name)
    {
        // Two colours, unlike the canvas pictures the tests save over it, so the old and new
        // contents cannot be confused.
        ASSERT_EQ(savePicture(picture(2), path(name), PictureFormat::png), QString());
        kept_ = contents(path(name));
    }

    // A save of a picture larger than a file size limit of 300 bytes allows to name: its writes
    // fail part way, as on a full disk. The error it returns.
    QString saveBeyondTheFileSizeLimit(const char* name)
    {
        // Going past the limit raises SIGXFSZ, which ends the process by default. Once it is
        // ignored, the write fails with "File too large" instead.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old;
        if (getrlimit(RLIMIT_FSIZE, &old) != 0)
            return QStringLiteral("no file size limit to lower");
        rlimit small = old;
        // Only the soft limit is lowered; the hard one stays, so the old value can be put back
        // without privileges. The picture has 200 colours, whose palette alone takes 600 bytes, so
        // its PNG cannot fit in 300.
        small.rlim_cur = 300;
        if (setrlimit(RLIMIT_FSIZE, &small) != 0)
            return QStringLiteral("the file size limit cannot be lowered");
        const QString error = savePicture(picture(200, 300, 200), path(name), PictureFormat::png);
        // The limit holds for the whole process and must be lifted before anything else writes a
        // file.
        setrlimit(RLIMIT_FSIZE, &old);
        return error;
    }

    fs::path dir_;
    std::string kept_;
};

TEST_F(PictureFileTest, ANewFileAppearsOnlyOnCommit)
{
    for (PictureFormat format : kFormats) {
        SCOPED_TRACE(formatName(format));
        PictureFile file(path("new"), format);
        ASSERT_EQ(file.error(), QString());
        // Checked while the file is open and without an error: opening must already find problems,
        // yet leave nothing at the target's name.
        EXPECT_FALSE(fs::exists(dir_ / "new"));
        EXPECT_EQ(file.commit(canvasPicture()), QString());
        // The name has no suffix, so both the writer and the decoder have to be told the format.
        expectSamePixels(QImage(path("new"), formatName(format)), canvasPicture());
        EXPECT_EQ(entries(), std::vector<std::string>{"new"});
        // Removed so that the next format starts with a missing target again and not with a
        // replacement.
        fs::remove(dir_ / "new");
    }
}

TEST_F(PictureFileTest, ReplacingKeepsTheTargetsPermissions)
{
    keep("keep.png");
    // Mode 0640. The new picture is a new file put in the old one's place, so the mode has to be
    // carried over to it.
    fs::permissions(dir_ / "keep.png",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(savePicture(canvasPicture(), path("keep.png"), PictureFormat::png), QString());
    expectSamePixels(QImage(path("keep.png")), canvasPicture());
    EXPECT_EQ(fs::status(dir_ / "keep.png").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(entries(), std::vector<std::string>{"keep.png"});
}

PictureView viewOf(const QImage& image)
{
    // The view points into the image's own memory and converts nothing, so the image must have
    // 32-bit pixels and outlive the view. The last value is the row length in pixels: 61 pixels
    // take 244 bytes, and 244 / 4 = 61.
    return {reinterpret_cast<const std::uint32_t*>(image.constBits()), image.width(),
            image.height(), image.bytesPerLine() / 4};
}

// Makes the picture files that live meanwhile use named temporary files, as on a file system
// without unnamed ones.
struct WithoutUnnamedFiles {
    WithoutUnnamedFiles() { picture_parts::setUnnamedFiles(false); }
    ~WithoutUnnamedFiles() { picture_parts::setUnnamedFiles(true); }
};

// Whatever ends the process, no temporary file is left: the picture's has no name until it is
// whole, or, without unnamed files, is made only once the picture is drawn.
TEST_F(PictureFileTest, UncommittedLeavesTheTargetAndNoTemporaryFile)
{
    keep("keep.png");
    const QImage drawn = canvasPicture();
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        // Empty in the first pass and filled in the second. It is declared outside the inner block
        // so that the setting outlasts the PictureFile that depends on it.
        std::optional<WithoutUnnamedFiles> named;
        if (!unnamed)
            named.emplace();
        {
            PictureFile file(path("keep.png"), PictureFormat::png);
            ASSERT_EQ(file.error(), QString());
            EXPECT_EQ(entries(), std::vector<std::string>{"keep.png"}) << "before the drawing";
            ASSERT_EQ(file.write(viewOf(drawn)), QString());
            // After write the picture is whole but not committed. An unnamed file adds nothing to
            // the folder, leaving one entry; a named one lies beside the target, making two. The
            // end of the block then destroys the PictureFile without a commit, which has to remove
            // it.
            EXPECT_EQ(entries().size(), unnamed ? 1u : 2u);
        }
        EXPECT_EQ(contents(path("keep.png")), kept_);
        EXPECT_EQ(entries(), std::vector<std::string>{"keep.png"});
    }
}

// Without unnamed files a new or replaced file still gets its picture whole, with the old one's
// permissions, and a write that fails leaves no named file behind.
TEST_F(PictureFileTest, WithoutUnnamedFilesANamedTemporaryFileDoesTheSame)
{
    const WithoutUnnamedFiles named;
    // A new target comes first, as it has no earlier file whose permissions could be copied.
    ASSERT_EQ(savePicture(canvasPicture(), path("new.png"), PictureFormat::png), QString());
    expectSamePixels(QImage(path("new.png")), canvasPicture());
    fs::remove(dir_ / "new.png");

    keep("keep.png");
    fs::permissions(dir_ / "keep.png", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(saveBeyondTheFileSizeLimit("keep.png"), "File too large");
    EXPECT_EQ(contents(path("keep.png")), kept_);
    EXPECT_EQ(entries(), std::vector<std::string>{"keep.png"});

    EXPECT_EQ(savePicture(canvasPicture(), path("keep.png"), PictureFormat::png), QString());
    expectSamePixels(QImage(path("keep.png")), canvasPicture());
    EXPECT_EQ(fs::status(dir_ / "keep.png").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(entries(), std::vector<std::string>{"keep.png"});
}

TEST_F(PictureFileTest, AWriteThatFailsLeavesTheTargetAsItWas)
{
    keep("keep.png");
    // The file size limit makes writes fail part way, as a full disk does.
    EXPECT_EQ(saveBeyondTheFileSizeLimit("keep.png"), "File too large");
    EXPECT_EQ(contents(path("keep.png")), kept_);
    EXPECT_EQ(entries(), std::vector<std::string>{"keep.png"});
}

TEST_F(PictureFileTest, ATargetThatCannotBeWrittenFailsOnOpening)
{
    fs::create_directory(dir_ / "taken.png");
    // Errors come from the constructor, with no commit, so a user learns of them before any
    // drawing is done. The slash after "taken.png" must not change the answer, and an empty name
    // is reported like a missing file.
    const std::pair<QString, const char*> cases[] = {
        {path("missing/a.png"), "No such file or directory"},
        {path("taken.png"), "Is a directory"},
        {path("taken.png/"), "Is a directory"},
        {QString(), "No such file or directory"},
    };
    for (const bool unnamed : {true, false}) {
        std::optional<WithoutUnnamedFiles> named;
        if (!unnamed)
            named.emplace();
        for (const auto& [target, message] : cases) {
            const PictureFile file(target, PictureFormat::png);
            EXPECT_EQ(file.error(), message) << target.toStdString() << (unnamed ? "" : " named");
        }
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"taken.png"});
    // A directory as the target must not be taken for the folder in which to put a temporary file.
    EXPECT_TRUE(fs::is_empty(dir_ / "taken.png"));
}

// Runs f in a child process under user uid (as it is when uid is already the user), and returns
// what f returned.
std::string asUser(uid_t uid, const std::function<std::string()>& f)
{
    int channel[2];
    // A forked child works on a copy of the memory, so what it stores in variables does not reach
    // the parent. The result comes back through this pipe.
    if (pipe2(channel, O_CLOEXEC) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // The order matters: groups, then group id, then user id, since giving up the superuser's
        // id first would take away the right to change the others. Setting the real, effective and
        // saved ids together leaves none to return to. When the user is already the right one, the
        // change is skipped, because an ordinary user may not call setgroups.
        const bool became = uid == ::geteuid()
                            || (setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0
                                && setresuid(uid, uid, uid) == 0);
        const std::string result = became ? f() : "cannot become user " + std::to_string(uid);
        [[maybe_unused]] const ssize_t sent = write(channel[1], result.data(), result.size());
        // _exit skips the exit handlers and destructors the child inherited; returning would run
        // the rest of the tests a second time in it.
        _exit(0);
    }
    // The parent's copy of the writing end has to be closed before the loop, as read reports the
    // end only when no writer is left.
    close(channel[1]);
    std::string result;
    char buffer[256];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, std::size_t(n));
    close(channel[0]);
    // Collects the child so that it does not stay behind as a zombie.
    waitpid(child, nullptr, 0);
    return child < 0 ? "no child" : result;
}

// A file shared through a group, replaced by a member of the group who does not own it, stays
// the group's: its owner cannot be kept, its group can.
TEST_F(PictureFileTest, AGroupsFileReplacedByAnotherMemberStaysTheGroups)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a second user and a group of theirs: run as root";
    const gid_t group = 65530;
    const uid_t owner = 65531, member = 65532;
    // Replacing a file needs write permission in its folder, and the member does not own this one.
    fs::permissions(dir_, fs::perms::all);
    keep("keep.png");
    const std::string target = (dir_ / "keep.png").string();
    ASSERT_EQ(chown(target.c_str(), owner, group), 0);
    // Set explicitly because the process's file mode mask may have removed the group's write
    // permission when the file was made.
    ASSERT_EQ(chmod(target.c_str(), 0664), 0);
    const pid_t child = fork();
    if (child == 0) {
        // The shared group is a supplementary one, and the member's own group id is another. A
        // file the member makes would normally get that id, so the save has to pass it to the
        // shared group itself.
        const bool became = setgroups(1, &group) == 0 && setresgid(member, member, member) == 0
                            && setresuid(member, member, member) == 0;
        _exit(became && savePicture(canvasPicture(), path("keep.png"), PictureFormat::png).isEmpty()
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The changed owner proves that the file was replaced and not written over; the group and the
    // full mode must survive that.
    EXPECT_EQ(st.st_uid, member);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    expectSamePixels(QImage(path("keep.png")), canvasPicture());
}

TEST_F(PictureFileTest, AFolderThatCannotBeWrittenInFailsOnOpening)
{
    // Root may write in any folder: the test drops to another user.
    const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                              | fs::perms::others_read | fs::perms::others_exec);
    // An ordinary user owns the folder, so the owner's write permission has to go as well. For
    // root's folder, mode 0755 already keeps user 65534 from writing.
    if (::geteuid() != 0)
        fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::remove);
    for (const bool unnamed : {true, false}) {
        std::optional<WithoutUnnamedFiles> named;
        if (!unnamed)
            named.emplace();
        const std::string error = asUser(user, [&] {
            return PictureFile(path("new.png"), PictureFormat::png).error().toStdString();
        });
        EXPECT_EQ(error, "Permission denied") << (unnamed ? "unnamed" : "named");
    }
    // TearDown needs write permission in the folder to delete it.
    fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(entries(), std::vector<std::string>{});
}

// cp refuses to write through a dangling link, which would make a file where the link points.
TEST_F(PictureFileTest, ADanglingLinkIsRefusedAndItsTargetNotMade)
{
    // Three ways to dangle: a missing file in an existing folder, a missing folder, and a link to
    // another dangling link. The targets are relative to the link's own folder.
    const std::pair<const char*, const char*> links[] = {
        {"dangling.png", "missing.png"},
        {"far.png", "nowhere/missing.png"},
        {"chain.png", "dangling.png"},
    };
    for (const auto& [link, to] : links)
        fs::create_symlink(to, dir_ / link);
    for (const auto& [link, to] : links) {
        PictureFile file(path(link), PictureFormat::png);
        EXPECT_EQ(file.error(), "not writing through dangling symbolic link") << link;
        // A commit after a failed opening returns the opening's error again and writes nothing.
        EXPECT_EQ(file.commit(canvasPicture()), "not writing through dangling symbolic link");
        EXPECT_FALSE(isWrittenInPlace(QFile::encodeName(path(link))));
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"chain.png", "dangling.png", "far.png"}));
}

// With protected_symlinks on, the kernel follows a link in a sticky world-writable folder only
// for the link's owner or the folder's: a link another user planted there does not get the
// user's file replaced.
TEST_F(PictureFileTest, ALinkPlantedInAStickyFolderIsFollowedOnlyAsTheKernelAllows)
{
    // The outcome depends on this kernel setting, so the test is skipped when it cannot be read or
    // is 0.
    std::ifstream setting("/proc/sys/fs/protected_symlinks");
    int protectedLinks = 0;
    if (!(setting >> protectedLinks) || protectedLinks == 0)
        GTEST_SKIP() << "the kernel follows every link (fs.protected_symlinks is 0 or unreadable)";
    if (::geteuid() != 0)
        GTEST_SKIP() << "three users are needed: only the superuser can make their files";
    constexpr uid_t folderOwner = 65534, planter = 65533, user = 65532;
    // The other users need to pass through this folder to reach "home" and "sticky", but not to
    // write in it.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                              | fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(dir_ / "home");
    // The user needs a folder of their own around the victim, because the new picture is put
    // together there before it takes the old one's place.
    ASSERT_EQ(chown((dir_ / "home").c_str(), user, user), 0);
    fs::create_directory(dir_ / "sticky");
    ASSERT_EQ(chown((dir_ / "sticky").c_str(), folderOwner, folderOwner), 0);
    fs::permissions(dir_ / "sticky", fs::perms::all | fs::perms::sticky_bit);
    const fs::path victim = dir_ / "home" / "victim.ppm";
    const fs::path link = dir_ / "sticky" / "link.ppm";
    const std::pair<uid_t, const char*> cases[] = {
        {planter, "Permission denied"},
        {user, ""},
        {folderOwner, ""},
    };
    for (const auto& [linkOwner, message] : cases) {
        SCOPED_TRACE("link owned by " + std::to_string(linkOwner));
        // Made anew for each case, since a case that succeeds leaves a picture there. The
        // superuser writes it, so it is then handed to the user.
        std::ofstream(victim, std::ios::binary) << "the user's picture";
        ASSERT_EQ(chown(victim.c_str(), user, user), 0);
        fs::remove(link);
        fs::create_symlink("../home/victim.ppm", link);
        // lchown changes the link's own owner; chown would follow it and change the victim
        // instead.
        ASSERT_EQ(lchown(link.c_str(), linkOwner, linkOwner), 0);
        const std::string error = asUser(user, [&] {
            return PictureFile(QFile::encodeName(link.c_str()), PictureFormat::ppm)
                .commit(canvasPicture())
                .toStdString();
        });
        EXPECT_EQ(error, message);
        EXPECT_TRUE(fs::is_symlink(link));
        if (*message) {
            EXPECT_EQ(contents(QString::fromStdString(victim.string())), "the user's picture");
        } else {
            expectSamePixels(QImage(QString::fromStdString(victim.string()), "ppm"),
                             canvasPicture());
        }
    }
    std::vector<std::string> home;
    for (const auto& entry : fs::directory_iterator(dir_ / "home"))
        home.push_back(entry.path().filename().string());
    // Neither a refused nor a successful save may leave a temporary file beside the victim.
    EXPECT_EQ(home, std::vector<std::string>{"victim.ppm"});
}

TEST_F(PictureFileTest, ALinkKeepsLinkingToTheNewPicture)
{
    keep("keep.png");
    fs::create_symlink("keep.png", dir_ / "link.png");
    EXPECT_EQ(savePicture(canvasPicture(), path("link.png"), PictureFormat::png), QString());
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.png"));
    expectSamePixels(QImage(path("keep.png")), canvasPicture());
    EXPECT_EQ(entries(), (std::vector<std::string>{"keep.png", "link.png"}));
}

TEST_F(PictureFileTest, AFifoIsWrittenInPlace)
{
    const fs::path fifo = dir_ / "fifo.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reading end is open first, so the writer does not wait; the picture fits the pipe.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const QString error = savePicture(canvasPicture(), path("fifo.png"), PictureFormat::png);
    QByteArray received(1 << 16, Qt::Uninitialized);
    const ssize_t size = read(reader, received.data(), std::size_t(received.size()));
    close(reader);
    EXPECT_EQ(error, QString());
    ASSERT_GT(size, 0);
    received.truncate(size);
    expectSamePixels(QImage::fromData(received, "png"), canvasPicture());
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(entries(), std::vector<std::string>{"fifo.png"});
    EXPECT_TRUE(isWrittenInPlace(QFile::encodeName(path("fifo.png"))));
    // A missing target gets a new file and a directory cannot be written, so neither counts as
    // written in place.
    EXPECT_FALSE(isWrittenInPlace(QFile::encodeName(path("missing.png"))));
    EXPECT_FALSE(isWrittenInPlace(QFile::encodeName(dir_.c_str())));
}

// A reader that takes nothing holds the writer up for good: only the cancel ends the save.
TEST_F(PictureFileTest, ACancelEndsASaveThatAStalledReaderHoldsUp)
{
    const fs::path fifo = dir_ / "fifo.ppm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    SaveCancel cancel;
    // Atomic because this thread looks at it while the other may set it. error needs no such care:
    // it is read only after join.
    std::atomic<bool> ended{false};
    QString error;
    // Far more than a pipe holds.
    std::thread save([&] {
        error =
            savePicture(canvasPicture(400, 300), path("fifo.ppm"), PictureFormat::ppm, {}, &cancel);
        ended = true;
    });
    // Gives the save time to fill the pipe. The picture has 120000 pixels at three bytes or more
    // each, at least 360000 bytes, while a Linux pipe holds 65536 by default.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(ended.load()) << "the pipe cannot hold the picture";
    cancel.cancel();
    // The reader stays open until the save has ended. Closing it sooner would end the save with a
    // broken pipe, and the test could not tell that from the cancel.
    save.join();
    close(reader);
    EXPECT_EQ(error, saveCancelledMessage());
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(entries(), std::vector<std::string>{"fifo.ppm"});
}

TEST_F(PictureFileTest, ACancelledSaveKeepsTheFileItWouldReplace)
{
    keep("keep.png");
    SaveCancel cancel;
    // Cancelled before the save begins, so the request has to be remembered and not only wake a
    // waiting writer. The second call shows that repeating it does no harm.
    cancel.cancel();
    cancel.cancel();
    EXPECT_EQ(savePicture(canvasPicture(), path("keep.png"), PictureFormat::png, {}, &cancel),
              saveCancelledMessage());
    EXPECT_EQ(contents(path("keep.png")), kept_);
    EXPECT_EQ(entries(), std::vector<std::string>{"keep.png"});
}

TEST_F(PictureFileTest, AReaderThatLeavesEarlyIsAWriteError)
{
    // Writing to a pipe that nobody reads raises SIGPIPE, which ends the process by default.
    // Ignored, it lets the write return an error.
    std::signal(SIGPIPE, SIG_IGN);
    const fs::path fifo = dir_ / "fifo.ppm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    SaveCancel cancel;
    QString error;
    std::thread save([&] {
        error =
            savePicture(canvasPicture(400, 300), path("fifo.ppm"), PictureFormat::ppm, {}, &cancel);
    });
    char first[100];
    pollfd ready{reader, POLLIN, 0};
    // Waits up to a minute for the first bytes, because the non-blocking read would return at once
    // with nothing if the save had not started. At most 100 bytes are taken, so much of the
    // picture is still unwritten when the reader closes.
    ASSERT_EQ(poll(&ready, 1, 60000), 1);
    EXPECT_GT(read(reader, first, sizeof first), 0);
    close(reader);
    save.join();
    // The cancel object is passed but not used, so the error must be the pipe's own and not the
    // message of a cancelled save.
    EXPECT_EQ(error, QStringLiteral("Broken pipe"));
}

TEST_F(PictureFileTest, AFifoWithoutAReaderFailsAtOnceForASaveDialog)
{
    const fs::path fifo = dir_ / "fifo.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing normally waits for a reader. Here the save runs on the test's own
    // thread, so waiting would hang the test.
    EXPECT_EQ(savePicture(canvasPicture(), path("fifo.png"), PictureFormat::png),
              "no program is reading " + path("fifo.png"));
    EXPECT_TRUE(fs::is_fifo(fifo));
    // A socket refuses the open in the same way, with nothing that reads a file behind it.
    const int socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dir_ / "socket.png").string();
    // Strictly less, which leaves room for the NUL that strcpy adds.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(savePicture(canvasPicture(), path("socket.png"), PictureFormat::png),
              QStringLiteral("No such device or address"));
    // Closing a bound socket does not remove its name, so it is still in the folder for the check
    // below.
    close(socketFd);
    EXPECT_EQ(entries(), (std::vector<std::string>{"fifo.png", "socket.png"}));
}

// Runs f with standard output sent to the file at path.
template <typename F>
void withStandardOutput(const char* path, F f)
{
    // Text still in the buffer belongs to the real standard output; without the flush it could be
    // written to the file later.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    dup2(fd, STDOUT_FILENO);
    // Descriptor 1 now keeps the file open, so this second descriptor is not needed. The saved
    // copy is what leads back to the original output afterwards.
    close(fd);
    f();
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

TEST_F(PictureFileTest, DashIsStandardOutputAndItsErrorsAreReported)
{
    const std::string out = (dir_ / "stdout").string();
    // Starts as something other than success, so the check fails if the function was not run.
    QString error = QStringLiteral("not run");
    withStandardOutput(out.c_str(), [&] {
        error = savePicture(canvasPicture(), QStringLiteral("-"), PictureFormat::bmp);
    });
    EXPECT_EQ(error, QString());
    expectSamePixels(QImage(QString::fromStdString(out), "bmp"), canvasPicture());

    // Linux's /dev/full accepts an open and fails writes as a full disk does.
    withStandardOutput("/dev/full", [&] {
        error = savePicture(canvasPicture(), QStringLiteral("-"), PictureFormat::png);
    });
    EXPECT_EQ(error, "No space left on device");
    // /dev/stdout names the open file, which is written in place, not replaced.
    struct stat before;
    ASSERT_EQ(stat(out.c_str(), &before), 0);
    bool inPlace = false;
    withStandardOutput(out.c_str(), [&] {
        // Asked while the output is redirected, since the answer depends on what standard output
        // is at that moment. The same file under its own name is an ordinary target and gets
        // replaced, as the check further down shows.
        inPlace = isWrittenInPlace("/dev/stdout");
        error = savePicture(canvasPicture(), QStringLiteral("/dev/stdout"), PictureFormat::png);
    });
    EXPECT_TRUE(inPlace);
    EXPECT_FALSE(isWrittenInPlace(QFile::encodeName(QString::fromStdString(out))));
    EXPECT_EQ(error, QString());
    struct stat after;
    ASSERT_EQ(stat(out.c_str(), &after), 0);
    // Replacing would put a file with a new inode number under the name. Reopening with O_TRUNC
    // only empties the old one, so the number stays the same if the picture was written in place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(fs::is_regular_file(out));
    expectSamePixels(QImage(QString::fromStdString(out), "png"), canvasPicture());
    EXPECT_EQ(entries(), std::vector<std::string>{"stdout"});
}

TEST_F(PictureFileTest, NamesAreTakenByteForByteAndAtFullLength)
{
    // A name of the longest length a file system takes, 255 bytes.
    const std::string longest = std::string(251, 'n') + ".png";
    EXPECT_EQ(savePicture(canvasPicture(), path(longest.c_str()), PictureFormat::png), QString());
    EXPECT_EQ(entries(), std::vector<std::string>{longest});
    fs::remove(dir_ / longest);

    // The byte E9 followed by a dot is not valid UTF-8, so this name might not survive a trip
    // through QString. It is passed as bytes, and the folder must then hold exactly those bytes.
    const QByteArray name = QFile::encodeName(path("caf")) + "\xe9.png";
    PictureFile file(name, PictureFormat::png);
    ASSERT_EQ(file.error(), QString());
    EXPECT_EQ(file.commit(canvasPicture()), QString());
    EXPECT_EQ(entries(), std::vector<std::string>{"caf\xe9.png"});
}

}  // namespace
}  // namespace platform
