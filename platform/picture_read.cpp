/*
 * Picks a decoder by the first bytes of the file and turns whatever stops it into an error text.
 * The decoders report failure by throwing, Refusal or std::bad_alloc, and both are caught here, so
 * callers get a DecodedPicture with either pixels or an error.
 */
#include "platform/picture_read.h"

#include "platform/picture_read_internal.h"

#include <QCoreApplication>

#include <cstring>
#include <new>

// The decoder of the pictures Ctrl+O opens: the format told by the first bytes, each decoded in a
// unit of its own (picture_read_png.cpp, picture_read_raw.cpp).

namespace platform {

using namespace picture_read;

DecodedPicture decodePicture(const QByteArray& bytes, qint64 maxPixels,
                             const std::atomic<bool>* cancel)
{
    const Bytes in{reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size()};
    const auto starts = [&](const char* signature, qint64 n) {
        // The size is compared first, so input shorter than the signature, even empty, is never
        // read past its end.
        return in.size >= n && std::memcmp(in.data, signature, std::size_t(n)) == 0;
    };
    try {
        checkCancel(cancel);
        if (starts("\x89PNG\r\n\x1a\n", 8))
            return {decodePng(in, maxPixels, cancel), {}};
        // The third byte must separate the header's fields or open a comment: "P6\n" is taken as a
        // PPM, while "P65" is not.
        if (in.size >= 3 && in.data[0] == 'P' && (in.data[1] == '6' || in.data[1] == '3')
            && (isSpace(in.data[2]) || in.data[2] == '#'))
            return {decodePpm(in, maxPixels, cancel), {}};
        if (starts("BM", 2))
            return {decodeBmp(in, maxPixels, cancel), {}};
        return {{}, QString::fromLatin1(kNotPicture)};
    } catch (const Refusal& refusal) {
        // A null error marks a refusal for size, made by refuseSize, whose message is built from
        // the width and height it carries.
        if (!refusal.error)
            return {{},
                    QCoreApplication::translate(
                        "Picture", "the picture is %1x%2 pixels, more than the %3 Figures can hold")
                        .arg(refusal.width)
                        .arg(refusal.height)
                        .arg(maxPixels)};
        return {{}, QString::fromLatin1(refusal.error)};
    } catch (const std::bad_alloc&) {
        return {{}, QString::fromLatin1(kNoMemory)};
    }
}

}  // namespace platform
