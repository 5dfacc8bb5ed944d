#pragma once
// Pictures read from a file's bytes for Ctrl+O: PNG, PPM and BMP only, told apart by their first
// bytes, with memory bounded by the picture's pixels whatever the file's chunks or headers say.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>

namespace platform {

// A picture decoded from a file's bytes: pixels (Format_RGB32, opaque) or why not.
struct DecodedPicture {
    QImage picture;  // null on an error
    QString error;   // lower case, no final full stop: "the picture ends early"
};

// Decodes bytes as a PNG, a PPM (binary P6 or plain P3) or a BMP, told apart by their content
// (signature), never by a name; anything else is refused. At most maxPixels pixels. Memory: the
// pixels (and, while a 16-bit PNG's are narrowed, 8 bytes a pixel more) plus a fixed amount,
// whatever the chunks or headers say. Stops with an error soon after
// cancel becomes true (checked between rows or pieces; may be null). A picture of more pixels
// names its size, as its header states it, and the limit.
//
// A PNG goes to Qt's PNG decoder with only the chunks that make its pixels (IHDR, PLTE, tRNS,
// IDAT, IEND), once its compressed rows are known to be all there. A PPM's samples of maxval m
// become value * 255 / m rounded to the nearest. A BMP's bit fields are scaled the same way; its
// palette indices past the palette, and the pixels an RLE bitmap skips, are black (a PNG's
// indices past its palette take the first entry's colour, as Qt's decoder gives them). Alpha is
// dropped: the colour channels are kept as they are.
DecodedPicture decodePicture(const QByteArray& bytes, qint64 maxPixels,
                             const std::atomic<bool>* cancel = nullptr);

}  // namespace platform
