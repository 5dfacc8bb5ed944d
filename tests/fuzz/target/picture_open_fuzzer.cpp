// libFuzzer's entry: any bytes go to the decoder of the pictures Ctrl+O opens, which must give an
// opaque RGB32 picture of at most its pixel limit and no error, or no picture and an error.

#include "platform/picture_read.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr qint64 kMaxPixels = 1 << 20;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const platform::DecodedPicture decoded = platform::decodePicture(bytes, kMaxPixels);
    if (decoded.picture.isNull()) {
        if (decoded.error.isEmpty())
            std::abort();
        return 0;
    }
    const QImage& picture = decoded.picture;
    if (!decoded.error.isEmpty() || picture.format() != QImage::Format_RGB32
        || qint64(picture.width()) * picture.height() > kMaxPixels)
        std::abort();
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(row[x]) != 255)
                std::abort();
    }
    return 0;
}
