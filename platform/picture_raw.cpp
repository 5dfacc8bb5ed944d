#include "platform/picture_parts.h"

#include <QCoreApplication>
#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstdint>

// The raw formats: binary PPM and 24-bit BMP, rows of 8-bit samples written as they are made.

namespace platform::picture_parts {
namespace {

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
    const int shift = firstSampleShift(picture, blueFirst);
    QByteArray batch(rowBytes * batchRows, '\0');
    for (int first = 0; first < height; first += batchRows) {
        const int rows = std::min(batchRows, height - first);
        char* out = batch.data();
        for (int i = 0; i < rows; ++i) {
            const int y = bottomUp ? height - 1 - (first + i) : first + i;
            const std::uint32_t* line = rowOf(picture, y);
            char* end = out + rowBytes;
            for (int x = 0; x < width; ++x)
                out = pixelBytes(line[x], shift, out);
            out = end;
        }
        if (QString error = put(device, batch.constData(), rowBytes * rows); !error.isEmpty())
            return error;
    }
    return {};
}

}  // namespace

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
        return QCoreApplication::translate("Picture", "the picture is too large for a BMP file");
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

}  // namespace platform::picture_parts
