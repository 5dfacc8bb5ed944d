// The reader of the recipe's chunk in a PNG: chunk by chunk, with memory bounded whatever the
// chunks' lengths say.

#include "platform/picture.h"
#include "platform/picture_recipe.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QIODevice>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <zlib.h>

namespace platform {

namespace {

// Walks a PNG's chunks in file order until it meets the recipe's zTXt chunk or IEND, and returns
// the inflated text or an error. readPngRecipe starts at once with a chunk's length and type, so
// the device must already stand past the PNG signature. Unwanted chunks are dropped through a
// fixed buffer; only the recipe's chunk is held whole, and its CRC is checked before inflateRecipe
// sees it. Both the compressed size and the inflated size are limited by maxText.
std::uint32_t bigEndian(const char* bytes)
{
    // Each byte goes through uint8_t first: where char is signed, 0xFF would otherwise widen to
    // 0xFFFFFFFF and spoil the higher bytes.
    return std::uint32_t(std::uint8_t(bytes[0])) << 24 | std::uint32_t(std::uint8_t(bytes[1])) << 16
           | std::uint32_t(std::uint8_t(bytes[2])) << 8 | std::uint32_t(std::uint8_t(bytes[3]));
}

// Reads exactly size bytes into out; false at the device's end.
bool readExactly(QIODevice& device, char* out, qint64 size)
{
    while (size > 0) {
        const qint64 got = device.read(out, size);
        // Zero ends the read as well as a negative count, or a device with nothing more to give
        // would keep this loop running for ever.
        if (got <= 0)
            return false;
        out += got;
        size -= got;
    }
    return true;
}

// Reads and drops size bytes, a buffer at a time.
bool skip(QIODevice& device, qint64 size)
{
    // Reading instead of seeking also works on a sequential device, and it notices a chunk that
    // the file cuts short.
    char buffer[1 << 16];
    while (size > 0) {
        const qint64 part = std::min<qint64>(size, sizeof buffer);
        if (!readExactly(device, buffer, part))
            return false;
        size -= part;
    }
    return true;
}

// The text of a zTXt chunk's compressed data, at most maxText bytes.
PngRecipe inflateRecipe(const char* data, qsizetype size, qsizetype maxText)
{
    PngRecipe out;
    out.status = PngRecipe::Status::error;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw std::bad_alloc();
    QByteArray text;
    char buffer[1 << 14];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = uInt(size);
    int status = Z_OK;
    // All the input is given at once, so a stream cut short ends the loop too: with no input left
    // and nothing more to write, inflate returns Z_BUF_ERROR, reported below as damage.
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof buffer - z.avail_out);
        // Checked before the append, so a small chunk that inflates hugely costs at most one
        // buffer beyond the limit; a text of exactly maxText bytes passes.
        if (text.size() + produced > maxText) {
            inflateEnd(&z);
            out.error = QCoreApplication::translate("Picture",
                                                    "the recipe in the PNG is longer than %1 bytes")
                            .arg(maxText);
            return out;
        }
        text.append(buffer, produced);
    }
    inflateEnd(&z);
    if (status == Z_MEM_ERROR)
        throw std::bad_alloc();
    if (status != Z_STREAM_END) {
        out.error =
            QCoreApplication::translate("Picture", "the recipe chunk of the PNG is damaged");
        return out;
    }
    out.status = PngRecipe::Status::found;
    out.text = text;
    return out;
}

}  // namespace

PngRecipe readPngRecipe(QIODevice& device, qsizetype maxText)
{
    const qsizetype keyword = qsizetype(sizeof kRecipeName);  // with its NUL
    // Deflate adds a few bytes in 16 KiB to what it cannot compress, and zlib 6 more.
    const qint64 maxChunk = keyword + 1 + maxText + maxText / 1024 + 64;
    auto fail = [](const QString& message) {
        PngRecipe out;
        out.status = PngRecipe::Status::error;
        out.error = message;
        return out;
    };
    for (;;) {
        char head[8];
        if (!readExactly(device, head, 8))
            return fail(QCoreApplication::translate("Picture", "the PNG is truncated"));
        const std::uint32_t length = bigEndian(head);
        if (length > 0x7FFFFFFFu)
            return fail(QCoreApplication::translate(
                "Picture", "the PNG is damaged: a chunk's length is out of range"));
        const QByteArray type(head + 4, 4);
        if (type == "IEND")
            return {};
        if (type != "zTXt") {
            // The 4 is the chunk's CRC, which is not checked here. The error gives the type in hex
            // since its bytes may be unprintable: tEXt shows as 74455874.
            if (!skip(device, qint64(length) + 4))
                return fail(
                    QCoreApplication::translate("Picture", "the PNG is truncated in its %1 chunk")
                        .arg(QString::fromLatin1(type.toHex())));
            continue;
        }
        // Only as much of another program's text chunk as tells its keyword.
        const qint64 start = std::min<qint64>(length, keyword);
        // The type is kept in front of the data because a PNG's CRC covers both.
        QByteArray data(4 + start, Qt::Uninitialized);
        std::memcpy(data.data(), head + 4, 4);
        if (!readExactly(device, data.data() + 4, start))
            return fail(
                QCoreApplication::translate("Picture", "the PNG is truncated in a text chunk"));
        // The length test comes first, as memcmp would otherwise read past the end of a shorter
        // chunk's data.
        if (start < keyword || std::memcmp(data.constData() + 4, kRecipeName, keyword) != 0) {
            if (!skip(device, qint64(length) - start + 4))
                return fail(
                    QCoreApplication::translate("Picture", "the PNG is truncated in a text chunk"));
            continue;
        }
        // This must precede the resize, which allocates by the length the file states.
        if (length > maxChunk)
            return fail(QCoreApplication::translate(
                            "Picture", "the recipe chunk of the PNG is larger than %1 bytes")
                            .arg(maxChunk));
        data.resize(4 + qsizetype(length) + 4);
        if (!readExactly(device, data.data() + 4 + start, qint64(length) - start + 4))
            return fail(
                QCoreApplication::translate("Picture", "the PNG is truncated in its recipe chunk"));
        const uLong crc = crc32(crc32(0, nullptr, 0),
                                reinterpret_cast<const Bytef*>(data.constData()), uInt(4 + length));
        if (std::uint32_t(crc) != bigEndian(data.constData() + 4 + length))
            return fail(QCoreApplication::translate(
                "Picture", "the recipe chunk of the PNG is damaged (its CRC differs)"));
        // The byte after the keyword's NUL is the compression method, 0 for deflate. Without the
        // length test, a chunk holding only the keyword would have its CRC's first byte taken for
        // the method.
        if (length < std::uint32_t(keyword) + 1 || data[4 + keyword] != '\0')
            return fail(QCoreApplication::translate(
                "Picture", "the recipe chunk of the PNG is compressed by an unknown "
                           "method"));
        return inflateRecipe(data.constData() + 4 + keyword + 1, qsizetype(length) - keyword - 1,
                             maxText);
    }
}

}  // namespace platform

