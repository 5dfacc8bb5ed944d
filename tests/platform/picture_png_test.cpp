// The PNG writer's full-colour pictures: RGB rows each filtered as the smallest-sum heuristic
// chooses, in bands on several threads, decoding to exactly their pixels.

#include "platform/picture.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace platform {
namespace {

QImage pictureOf(int width, int height, const std::function<QRgb(int, int)>& colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colour(x, y));
    return image;
}

QRgb gradient(int x, int y) { return qRgb(x * 255 / 1599, y * 255 / 999, (x + y) % 256); }

// Every sample at random.
QRgb noise(int x, int y)
{
    std::uint32_t v = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u;
    v ^= v >> 15;
    v *= 2246822519u;
    v ^= v >> 13;
    return qRgb(int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF));
}

// Slow waves with a grain of a sample or two: like a photo.
QRgb smooth(int x, int y)
{
    const int grain = int(noise(x, y) % 3) - 1;
    return qRgb(128 + (x * x / 97 + y) % 100 + grain, 60 + (x + 2 * y) / 7 % 150 + grain,
                200 - (x * y / 311) % 180);
}

// Each pixel a colour of its own, in steps of one along the row.
QRgb distinct(int x, int y) { return qRgb((x + 300 * y) & 0xFF, (x + 300 * y) >> 8, 77); }

struct Case {
    const char* name;
    QImage image;
};

std::vector<Case> cases()
{
    return {
        {"gradient 1600x1000, eight bands", pictureOf(1600, 1000, gradient)},
        {"noise 999x700, odd width, eight bands", pictureOf(999, 700, noise)},
        {"photo-like 640x480", pictureOf(640, 480, smooth)},
        {"1x1", pictureOf(1, 1, noise)},
        {"1x300", pictureOf(1, 300, [](int, int y) { return distinct(y, 0); })},
        {"300x1", pictureOf(300, 1, distinct)},
        {"3x97, odd width", pictureOf(3, 97, noise)},
        {"257 colours", pictureOf(257, 9, [](int x, int) { return distinct(x, 0); })},
    };
}

QByteArray written(const PictureView& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_EQ(writePicture(picture, PictureFormat::png, buffer), QString());
    return bytes;
}

QByteArray written(const QImage& image)
{
    return written(PictureView{reinterpret_cast<const std::uint32_t*>(image.constBits()),
                               image.width(), image.height(), image.bytesPerLine() / 4});
}

void expectSamePixels(const QImage& read, const QImage& expected, const char* name)
{
    ASSERT_FALSE(read.isNull()) << name << ": the bytes do not decode";
    ASSERT_EQ(read.size(), expected.size()) << name;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            ASSERT_EQ(read.pixel(x, y) & 0xFFFFFF, expected.pixel(x, y) & 0xFFFFFF)
                << name << " at " << x << "," << y;
}

TEST(RgbPng, DecodesToTheSamePixelsWhateverTheThreadsAndByteOrder)
{
    for (const Case& c : cases()) {
        setPictureThreads(1);
        const QByteArray alone = written(c.image);
        setPictureThreads(8);
        const QByteArray together = written(c.image);
        setPictureThreads(0);
        expectSamePixels(QImage::fromData(together, "png"), c.image, c.name);
        EXPECT_EQ(alone, together) << c.name;
        // Byte 25 of a PNG is its colour type: 2 RGB, 3 palette.
        ASSERT_GT(together.size(), 26);
        EXPECT_EQ(together[25], c.image.width() * c.image.height() > 1 ? 2 : 3) << c.name;

        // The same pixels with red in the low byte.
        std::vector<std::uint32_t> swapped;
        for (int y = 0; y < c.image.height(); ++y)
            for (int x = 0; x < c.image.width(); ++x) {
                const QRgb p = c.image.pixel(x, y);
                swapped.push_back(std::uint32_t(qBlue(p) << 16 | qGreen(p) << 8 | qRed(p)));
            }
        const PictureView lowRed{swapped.data(), c.image.width(), c.image.height(), c.image.width(),
                                 true};
        EXPECT_EQ(written(lowRed), together) << c.name;
    }
}

// The filter types of a PNG's rows and their filtered bytes, inflated from its IDAT chunks.
QByteArray inflatedRows(const QByteArray& png)
{
    QByteArray deflated;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const auto byte = [&](qsizetype i) { return std::uint32_t(std::uint8_t(png[i])); };
        const qsizetype length =
            qsizetype(byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3));
        if (png.mid(at + 4, 4) == "IDAT")
            deflated += png.mid(at + 8, length);
        at += length + 12;
    }
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    QByteArray rows;
    std::array<char, 1 << 16> buffer;
    z.next_in = reinterpret_cast<Bytef*>(deflated.data());
    z.avail_in = uInt(deflated.size());
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = uInt(buffer.size());
        status = inflate(&z, Z_NO_FLUSH);
        rows.append(buffer.data(), qsizetype(buffer.size() - z.avail_out));
    }
    inflateEnd(&z);
    EXPECT_EQ(status, Z_STREAM_END);
    return rows;
}

// The five filters of one sample as the PNG format defines them: a is the sample to the left, b
// the one above, c the one above and to the left, each 0 off the picture.
std::array<std::uint8_t, 5> filtered(int sample, int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    return {std::uint8_t(sample), std::uint8_t(sample - a), std::uint8_t(sample - b),
            std::uint8_t(sample - (a + b) / 2), std::uint8_t(sample - paeth)};
}

TEST(RgbPng, EachRowTakesTheFilterOfTheSmallestSignedSum)
{
    for (const Case& c : cases()) {
        if (c.image.width() * c.image.height() == 1)
            continue;  // a palette PNG
        const QByteArray rows = inflatedRows(written(c.image));
        const int width = c.image.width(), samples = width * 3;
        ASSERT_EQ(rows.size(), qsizetype(c.image.height()) * (samples + 1)) << c.name;
        std::vector<int> used(5, 0);
        const auto sample = [&](int x, int y, int s) {
            if (x < 0 || y < 0)
                return 0;
            const QRgb p = c.image.pixel(x, y);
            return s == 0 ? qRed(p) : s == 1 ? qGreen(p) : qBlue(p);
        };
        for (int y = 0; y < c.image.height(); ++y) {
            const char* row = rows.constData() + qsizetype(y) * (samples + 1);
            const int type = row[0];
            ASSERT_TRUE(type >= 0 && type < 5) << c.name << " row " << y;
            ++used[std::size_t(type)];
            std::array<long, 5> sums{};
            for (int x = 0; x < width; ++x)
                for (int s = 0; s < 3; ++s) {
                    const auto bytes = filtered(sample(x, y, s), sample(x - 1, y, s),
                                                sample(x, y - 1, s), sample(x - 1, y - 1, s));
                    for (int f = 0; f < 5; ++f)
                        sums[std::size_t(f)] += bytes[std::size_t(f)] < 128
                                                    ? bytes[std::size_t(f)]
                                                    : 256 - bytes[std::size_t(f)];
                    ASSERT_EQ(std::uint8_t(row[1 + 3 * x + s]), bytes[std::size_t(type)])
                        << c.name << " row " << y << " sample " << 3 * x + s;
                }
            for (int f = 0; f < 5; ++f) {
                // The first filter of the smallest sum.
                if (f < type)
                    EXPECT_GT(sums[std::size_t(f)], sums[std::size_t(type)])
                        << c.name << " row " << y << " filter " << f;
                else
                    EXPECT_GE(sums[std::size_t(f)], sums[std::size_t(type)])
                        << c.name << " row " << y << " filter " << f;
            }
        }
        if (c.image.height() >= 480) {
            int kinds = 0;
            for (int n : used)
                kinds += n > 0;
            EXPECT_GE(kinds, 2) << c.name << ": a large picture uses more than one filter";
        }
    }
}

TEST(RgbPng, AGradientDeflatesToAFewPerCentOfItsSamples)
{
    // Unfiltered, this gradient's rows deflate to about 2 MB of its 4.8 MB; filtered, they are
    // rows of small repeating differences.
    const QImage image = pictureOf(1600, 1000, gradient);
    EXPECT_LT(written(image).size(), 1600 * 1000 * 3 / 50);
}

}  // namespace
}  // namespace platform
