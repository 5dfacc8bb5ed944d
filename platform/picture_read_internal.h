#pragma once
// What the picture decoder's parts share: the PNG decoder (picture_read_png.cpp) and the PPM and
// BMP decoders (picture_read_raw.cpp), called by decodePicture (picture_read.cpp). Internal to
// the decoder. Every length a file states is checked against the bytes there before it is used,
// and the picture's size against maxPixels before any allocation.

#include <QImage>
#include <QtGlobal>

#include <atomic>
#include <climits>
#include <cstdint>
#include <new>

namespace platform::picture_read {

inline const char* const kNotPicture = "not a PNG, PPM or BMP picture";
inline const char* const kEndsEarly = "the picture ends early";
inline const char* const kDamaged = "the picture is damaged";
inline const char* const kPngVariant = "the picture is of a kind of PNG Figures does not read";
inline const char* const kBmpVariant = "the picture is of a kind of BMP Figures does not read";
inline const char* const kNoMemory = "not enough memory to open the picture";
inline const char* const kCancelled = "the opening of the picture was cancelled";

// Why a decode stops; caught in decodePicture. A picture of more pixels than allowed has no
// error text but its size, which its message names.
struct Refusal {
    const char* error;
    qint64 width = 0;
    qint64 height = 0;
};

[[noreturn]] inline void refuse(const char* error) { throw Refusal{error}; }

// Stops a decode whose picture, of width x height as the file states, has more pixels than allowed.
[[noreturn]] inline void refuseSize(qint64 width, qint64 height)
{
    throw Refusal{nullptr, width, height};
}

inline bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

inline void checkCancel(const std::atomic<bool>* cancel)
{
    if (cancelled(cancel))
        refuse(kCancelled);
}

// The file's bytes; every read is within size, checked by the caller.
struct Bytes {
    const unsigned char* data;
    qint64 size;

    std::uint32_t le16(qint64 at) const { return data[at] | unsigned(data[at + 1]) << 8; }
    std::uint32_t le32(qint64 at) const { return le16(at) | le16(at + 2) << 16; }
    std::uint32_t be32(qint64 at) const
    {
        return std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16
               | std::uint32_t(data[at + 2]) << 8 | data[at + 3];
    }
};

// An opaque picture of width x height, black, or a refusal when it has more than maxPixels.
inline QImage newPicture(qint64 width, qint64 height, qint64 maxPixels)
{
    if (width > INT_MAX || height > INT_MAX || width * height > maxPixels)
        refuseSize(width, height);
    QImage picture(int(width), int(height), QImage::Format_RGB32);
    if (picture.isNull())
        throw std::bad_alloc();
    picture.fill(0xFF000000u);
    return picture;
}

// value scaled from 0..max to 0..255, rounded to the nearest.
inline std::uint32_t toByte(std::uint64_t value, std::uint64_t max)
{
    return std::uint32_t((value * 255 + max / 2) / max);
}

QImage decodePng(const Bytes& bytes, qint64 maxPixels, const std::atomic<bool>* cancel);
// White space, as a PPM header and P3 samples separate their fields with it.
bool isSpace(unsigned char c);
QImage decodePpm(const Bytes& bytes, qint64 maxPixels, const std::atomic<bool>* cancel);
QImage decodeBmp(const Bytes& bytes, qint64 maxPixels, const std::atomic<bool>* cancel);

}  // namespace platform::picture_read
