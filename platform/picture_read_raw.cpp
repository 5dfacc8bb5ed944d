// PPM (P6, P3) and BMP pictures, decoded here.

#include "platform/picture_read_internal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace platform::picture_read {

// White space, as a PPM header and P3 samples separate their fields with it.
bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

namespace {

// A PPM's header and samples, read from at on.
struct PpmReader {
    const Bytes& bytes;
    // Starts past the two signature bytes; decodePpm looks at the second of them itself.
    qint64 at = 2;

    // Skips white space and, in the header, comments from '#' to the end of the line.
    void skipSpace(bool comments)
    {
        while (at < bytes.size) {
            if (isSpace(bytes.data[at])) {
                ++at;
            } else if (comments && bytes.data[at] == '#') {
                // Stops on the line end without taking it; the outer loop then skips it as white
                // space.
                while (at < bytes.size && bytes.data[at] != '\n' && bytes.data[at] != '\r')
                    ++at;
            } else {
                break;
            }
        }
    }

    // A decimal number of at most max, after white space.
    std::uint32_t number(bool comments, std::uint32_t max)
    {
        skipSpace(comments);
        if (at == bytes.size)
            refuse(kEndsEarly);
        if (bytes.data[at] < '0' || bytes.data[at] > '9')
            refuse(kDamaged);
        std::uint64_t value = 0;
        while (at < bytes.size && bytes.data[at] >= '0' && bytes.data[at] <= '9') {
            // The limit is tested after each digit, so value never passes max * 10 + 9 and a long
            // row of digits cannot overflow 64 bits.
            value = value * 10 + (bytes.data[at++] - '0');
            if (value > max)
                refuse(kDamaged);
        }
        // "12x" is refused here. A '#' may end a number in either mode, but among P3 samples the
        // next call refuses it as no digit.
        if (at < bytes.size && !isSpace(bytes.data[at]) && bytes.data[at] != '#')
            refuse(kDamaged);
        return std::uint32_t(value);
    }
};

}  // namespace

QImage decodePpm(const Bytes& bytes, qint64 maxPixels, const std::atomic<bool>* cancel)
{
    const bool plain = bytes.data[1] == '3';
    PpmReader reader{bytes};
    // Up to INT_MAX, both sizes fit the int that scanLine takes and their product stays within
    // qint64.
    const std::uint32_t width = reader.number(true, INT_MAX);
    const std::uint32_t height = reader.number(true, INT_MAX);
    const std::uint32_t maxval = reader.number(true, 65535);
    if (width == 0 || height == 0 || maxval == 0)
        refuse(kDamaged);
    // The single white space character that ends the header.
    if (reader.at == bytes.size)
        refuse(kEndsEarly);
    // A comment straight after the maximum runs to its line end, which then serves as the one
    // white space character skipped below.
    if (bytes.data[reader.at] == '#') {
        while (reader.at < bytes.size && bytes.data[reader.at] != '\n'
               && bytes.data[reader.at] != '\r')
            ++reader.at;
        if (reader.at == bytes.size)
            refuse(kEndsEarly);
    }
    // Just one byte is skipped: in P6 the next one is a sample, even if it looks like white space.
    ++reader.at;
    if (width * qint64(height) > maxPixels)
        refuseSize(width, height);
    const int sampleBytes = maxval > 255 ? 2 : 1;
    // Counts the whole rows left, by division so that no product can overflow: at 2 by 2 with
    // one-byte samples, 11 bytes give 11 / 3 / 1 / 2 = 1 row and are refused. The binary branches
    // below read unchecked because of this test; in P3, number() finds the end itself.
    if (!plain && (bytes.size - reader.at) / 3 / sampleBytes / width < height)
        refuse(kEndsEarly);
    QImage picture = newPicture(width, height, maxPixels);
    for (std::uint32_t y = 0; y < height; ++y) {
        checkCancel(cancel);
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(int(y)));
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint32_t rgb[3];
            for (std::uint32_t& sample : rgb) {
                if (plain) {
                    sample = reader.number(false, 65535);
                } else if (sampleBytes == 1) {
                    sample = bytes.data[reader.at++];
                } else {
                    // Two-byte samples come high byte first: 01 02 is 258.
                    sample = std::uint32_t(bytes.data[reader.at]) << 8 | bytes.data[reader.at + 1];
                    reader.at += 2;
                }
                if (sample > maxval)
                    refuse(kDamaged);
                sample = maxval == 255 ? sample : toByte(sample, maxval);
            }
            row[x] = qRgb(int(rgb[0]), int(rgb[1]), int(rgb[2]));
        }
    }
    return picture;
}

namespace {

// A bit field's value scaled to 0..255; a field with no bits is 0.
std::uint32_t field(std::uint32_t value, std::uint32_t mask)
{
    // Must come before the shifts: countr_zero(0) is 32, and shifting 32 bits by 32 is undefined.
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    // The mask shifted down is the field's largest value: with mask 0x7C00 the shift is 10, so
    // 0x4000 becomes 16 out of 31.
    return toByte((value & mask) >> shift, mask >> shift);
}

}  // namespace

QImage decodeBmp(const Bytes& bytes, qint64 maxPixels, const std::atomic<bool>* cancel)
{
    // The file header's 14 bytes and the 4 that give the next header's size, both read below.
    if (bytes.size < 18)
        refuse(kEndsEarly);
    const qint64 offBits = bytes.le32(10);
    const qint64 headerSize = bytes.le32(14);
    const bool core = headerSize == 12;
    if (!core && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108
        && headerSize != 124)
        refuse(kBmpVariant);
    // Covers the fixed fields read below: they end at byte 26 for the 12-byte header and at 50 for
    // the others.
    if (bytes.size < 14 + headerSize)
        refuse(kEndsEarly);
    qint64 width, height;
    std::uint32_t bits, compression = 0, colours = 0;
    if (core) {
        width = bytes.le16(18);
        height = bytes.le16(20);
        bits = bytes.le16(24);
    } else {
        width = std::int32_t(bytes.le32(18));
        height = std::int32_t(bytes.le32(22));
        bits = bytes.le16(28);
        compression = bytes.le32(30);
        colours = bytes.le32(46);
    }
    if (width <= 0 || height == 0)
        refuse(kDamaged);
    const bool topDown = height < 0;
    // Negated in 64 bits, since the lowest 32-bit height has no positive counterpart in 32.
    const qint64 rows = topDown ? -height : height;
    enum Compression : std::uint32_t { rgb = 0, rle8 = 1, rle4 = 2, bitfields = 3, alpha = 6 };
    const bool masked = compression == bitfields || compression == alpha;
    const bool rle = compression == rle8 || compression == rle4;
    const bool bitsKnown =
        bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    // Run lengths need their own depth and masks need 16 or 32 bits. The 12-byte header leaves
    // compression at 0, so it passes with each known depth.
    if ((compression == rgb && !bitsKnown) || (compression == rle8 && bits != 8)
        || (compression == rle4 && bits != 4) || (masked && bits != 16 && bits != 32)
        || (!masked && !rle && compression != rgb))
        refuse(kBmpVariant);
    if (rle && topDown)
        refuse(kDamaged);

    // The colour masks, after the header's first 40 bytes (its own or following it).
    std::uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};
    if (bits == 16)
        masks[0] = 0x7C00, masks[1] = 0x3E0, masks[2] = 0x1F;
    qint64 tables = 14 + headerSize;
    if (masked) {
        // A 40-byte header has its masks after it, three or four of 4 bytes; longer headers hold
        // them inside. Either way they start at byte 54.
        if (headerSize == 40)
            tables += compression == alpha ? 16 : 12;
        if (bytes.size < tables)
            refuse(kEndsEarly);
        for (int i = 0; i < 3; ++i)
            masks[i] = bytes.le32(54 + 4 * i);
    }
    if (offBits < 14 + headerSize)
        refuse(kDamaged);
    if (offBits > bytes.size)
        refuse(kEndsEarly);
    // The palette, of the colours the header gives (all when 0) as far as they come before the
    // pixels; an index past it is black.
    std::array<QRgb, 256> palette;
    // All 256 entries are set, so whatever index the pixels hold can be looked up.
    palette.fill(0xFF000000u);
    if (bits <= 8) {
        const std::uint32_t most = 1u << bits;
        const int entry = core ? 3 : 4;
        // With 4 bits, no count given, tables at 54 and pixels at 94, (94 - 54) / 4 = 10 entries
        // are read and the other 6 stay black. As offBits lies within the file, so do the entries.
        const std::uint32_t count =
            std::min<qint64>(colours == 0 || colours > most ? most : colours,
                             std::max<qint64>(0, offBits - tables) / entry);
        for (std::uint32_t i = 0; i < count; ++i) {
            const unsigned char* c = bytes.data + tables + i * entry;
            palette[i] = qRgb(c[2], c[1], c[0]);
        }
    }
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, so (120 + 31) / 32 * 4 = 16
    // bytes.
    const qint64 rowBytes = (width * bits + 31) / 32 * 4;
    // Lets the row loop at the end read unchecked. Run-length data has no fixed row size, so its
    // loop tests the bytes left as it goes.
    if (!rle && (bytes.size - offBits) / rowBytes < rows)
        refuse(kEndsEarly);
    if (width * rows > maxPixels)
        refuseSize(width, rows);
    QImage picture = newPicture(width, rows, maxPixels);
    // Files are bottom-up unless the height is negative: of 10 rows, file row 0 is then picture
    // row 9.
    const auto line = [&](qint64 fileRow) {
        return reinterpret_cast<QRgb*>(
            picture.scanLine(int(topDown ? fileRow : rows - 1 - fileRow)));
    };

    if (rle) {
        // Runs and absolute runs of indices; 0,0 ends a line, 0,1 the bitmap, 0,2,dx,dy moves.
        const bool four = compression == rle4;
        qint64 at = offBits, x = 0, y = 0;
        // Moves and line ends can take x and y outside the picture, so the bounds are tested here
        // at each write.
        const auto put = [&](std::uint32_t index) {
            if (x < width && y < rows)
                line(y)[x] = palette[index];
            ++x;
        };
        for (int step = 0;; ++step) {
            if ((step & 0xFFF) == 0)
                checkCancel(cancel);
            if (bytes.size - at < 2)
                refuse(kEndsEarly);
            const std::uint32_t count = bytes.data[at], code = bytes.data[at + 1];
            at += 2;
            if (count > 0) {
                // The part of a run past the right edge is dropped. With 4 bits the two halves of
                // code alternate, high one first: 3 pixels of 0x12 are 1, 2, 1.
                for (std::uint32_t i = 0; i < count && x < width; ++i)
                    put(four ? (i % 2 == 0 ? code >> 4 : code & 15) : code);
            } else if (code == 0) {
                x = 0;
                ++y;
            } else if (code == 1) {
                break;
            } else if (code == 2) {
                if (bytes.size - at < 2)
                    refuse(kEndsEarly);
                x += bytes.data[at];
                y += bytes.data[at + 1];
                at += 2;
            } else {
                // With 4 bits, 5 indices take 3 bytes, padded to 4 because absolute runs fill an
                // even number of bytes.
                const qint64 stored = four ? (code + 1) / 2 : code;
                const qint64 padded = (stored + 1) / 2 * 2;
                if (bytes.size - at < padded)
                    refuse(kEndsEarly);
                for (std::uint32_t i = 0; i < code && x < width; ++i) {
                    const std::uint32_t byte = bytes.data[at + (four ? i / 2 : i)];
                    put(four ? (i % 2 == 0 ? byte >> 4 : byte & 15) : byte);
                }
                // Passes the whole run even when the loop stopped at the right edge; otherwise
                // left-over indices would be read as codes.
                at += padded;
            }
        }
        return picture;
    }

    for (qint64 r = 0; r < rows; ++r) {
        checkCancel(cancel);
        const unsigned char* in = bytes.data + offBits + r * rowBytes;
        QRgb* out = line(r);
        for (qint64 x = 0; x < width; ++x) {
            switch (bits) {
            case 1:
            case 4:
            case 8: {
                const qint64 bit = x * bits;
                // The leftmost pixel is in the highest bits: with 4 bits, x = 3 gives bit 12, so
                // byte 1 shifted by 8 - 4 - 4 = 0, its low half.
                const std::uint32_t index =
                    in[bit / 8] >> (8 - bits - bit % 8) & ((1u << bits) - 1);
                out[x] = palette[index];
                break;
            }
            case 24: out[x] = qRgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]); break;
            default: {
                const unsigned char* p = in + x * (bits / 8);
                const std::uint32_t value = bits == 16
                                                ? p[0] | unsigned(p[1]) << 8
                                                : p[0] | unsigned(p[1]) << 8 | unsigned(p[2]) << 16
                                                      | std::uint32_t(p[3]) << 24;
                out[x] = qRgb(int(field(value, masks[0])), int(field(value, masks[1])),
                              int(field(value, masks[2])));
            }
            }
        }
    }
    return picture;
}

}  // namespace platform::picture_read
