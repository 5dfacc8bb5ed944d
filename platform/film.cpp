#include "platform/film.h"

#include "platform/picture_parts.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gif_lib.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace platform {

using namespace picture_parts;

std::optional<FilmFormat> filmFormatFor(const QString& fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == "gif")
        return FilmFormat::gif;
    if (suffix == "apng")
        return FilmFormat::apng;
    if (suffix == "webp")
        return FilmFormat::webp;
    return std::nullopt;
}

int frameDelay(double seconds, std::uint32_t frames)
{
    const double ms = seconds * 1000 / std::max<std::uint32_t>(frames, 1);
    return int(std::clamp(std::lround(ms), 20L, 3600000L));
}

int longestFrameDelay(FilmFormat format) { return format == FilmFormat::gif ? 655350 : 3600000; }

FilmRect changedRect(const PictureView& frame, const std::vector<std::uint32_t>& previous)
{
    int x0 = frame.width, y0 = frame.height, x1 = -1, y1 = -1;
    const std::size_t rowBytes = std::size_t(frame.width) * 4;
    auto differs = [](std::uint32_t a, std::uint32_t b) { return ((a ^ b) & 0xFFFFFF) != 0; };
    for (int y = 0; y < frame.height; ++y) {
        const std::uint32_t* row = rowOf(frame, y);
        const std::uint32_t* before = previous.data() + std::size_t(y) * std::size_t(frame.width);
        // Rows the same byte for byte have the same colours; any other row is looked at pixel by
        // pixel, from each end, for its first and last change.
        if (std::memcmp(row, before, rowBytes) == 0)
            continue;
        int first = 0;
        while (first < frame.width && !differs(row[first], before[first]))
            ++first;
        if (first == frame.width)
            continue;
        int last = frame.width - 1;
        while (!differs(row[last], before[last]))
            --last;
        x0 = std::min(x0, first);
        x1 = std::max(x1, last);
        y0 = std::min(y0, y);
        y1 = y;
    }
    if (x1 < 0)
        return {0, 0, 1, 1};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

namespace {

// The pixel as 0x00RRGGBB.
std::uint32_t rgbOf(const PictureView& frame, std::uint32_t pixel)
{
    pixel &= 0xFFFFFF;
    if (!frame.redInLowByte)
        return pixel;
    return ((pixel & 0xFF) << 16) | (pixel & 0xFF00) | (pixel >> 16);
}

QString tr(const char* text) { return QCoreApplication::translate("Film", text); }

// Keeps the previous frame (in 0x00RRGGBB) and hands each new one's changed rectangle on.
class ChangedFrames : public FilmEncoder {
public:
    ChangedFrames(int width, int height) : width_(width), height_(height) {}

    QString add(const PictureView& frame) override
    {
        FilmRect rect{0, 0, width_, height_};
        if (!previous_.empty())
            rect = changedRect(frame, previous_);
        else
            previous_.resize(std::size_t(width_) * std::size_t(height_));
        const QString error = addRect(frame, rect, frames_ == 0);
        // Outside the rectangle the colours are those kept already.
        for (int y = rect.y; y < rect.y + rect.height; ++y)
            std::memcpy(previous_.data() + std::size_t(y) * std::size_t(width_)
                            + std::size_t(rect.x),
                        rowOf(frame, y) + rect.x, std::size_t(rect.width) * 4);
        ++frames_;
        return error;
    }

protected:
    virtual QString addRect(const PictureView& frame, const FilmRect& rect, bool first) = 0;
    int width_, height_;
    std::uint32_t frames_ = 0;
    std::vector<std::uint32_t> previous_;  // as the frame gives its pixels
};

class GifEncoder final : public ChangedFrames {
public:
    GifEncoder(int width, int height, int delayMs) : ChangedFrames(width, height)
    {
        delay_ = std::clamp((delayMs + 5) / 10, 2, 65535);
        int error = 0;
        gif_ = EGifOpen(&bytes_, &append, &error);
        if (gif_) {
            EGifSetGifVersion(gif_, true);
            if (EGifPutScreenDesc(gif_, width, height, 8, 0, nullptr) == GIF_ERROR)
                failed_ = true;
            // Played in a loop: the application extension NETSCAPE2.0.
            const GifByteType loop[] = {1, 0, 0};
            if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR
                || EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_ERROR
                || EGifPutExtensionBlock(gif_, 3, loop) == GIF_ERROR
                || EGifPutExtensionTrailer(gif_) == GIF_ERROR)
                failed_ = true;
        }
    }
    ~GifEncoder() override
    {
        if (gif_)
            EGifCloseFile(gif_, nullptr);
    }

    QString finish(QByteArray& out) override
    {
        if (!gif_ || failed_)
            return tr("the GIF could not be encoded");
        const int closed = EGifCloseFile(gif_, nullptr);
        gif_ = nullptr;
        if (closed == GIF_ERROR)
            return tr("the GIF could not be encoded");
        out = std::move(bytes_);
        return {};
    }

private:
    static int append(GifFileType* gif, const GifByteType* data, int size)
    {
        static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size);
        return size;
    }

    QString addRect(const PictureView& frame, const FilmRect& rect, bool) override
    {
        if (!gif_ || failed_)
            return tr("the GIF could not be encoded");
        // The colours so far, numbered as they first appear: each frame's palette holds them all.
        indices_.resize(std::size_t(rect.width) * std::size_t(rect.height));
        // The pixels as they come (the top byte left out), the last one's index kept: a canvas's
        // pixels come in runs of one colour.
        std::uint32_t lastPixel = 0;
        int lastIndex = -1;
        for (int y = 0; y < rect.height; ++y) {
            const std::uint32_t* row = rowOf(frame, rect.y + y) + rect.x;
            GifByteType* out = indices_.data() + std::size_t(y) * std::size_t(rect.width);
            for (int x = 0; x < rect.width; ++x) {
                const std::uint32_t pixel = row[x] & 0xFFFFFF;
                if (pixel != lastPixel || lastIndex < 0) {
                    lastIndex = indexOf(rgbOf(frame, pixel));
                    if (lastIndex < 0)
                        return tr("a GIF holds at most 256 colours; the picture has more");
                    lastPixel = pixel;
                }
                out[x] = GifByteType(lastIndex);
            }
        }
        std::vector<GifByteType>& indices = indices_;
        int bits = 1;
        while ((1u << bits) < colours_.size())
            ++bits;
        ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
        if (!map)
            throw std::bad_alloc();
        for (std::size_t i = 0; i < colours_.size(); ++i)
            map->Colors[i] = {GifByteType(colours_[i] >> 16), GifByteType(colours_[i] >> 8),
                              GifByteType(colours_[i])};
        // Left in place (disposal 1), shown for the delay, no transparency.
        GraphicsControlBlock control{1, false, delay_, NO_TRANSPARENT_COLOR};
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        bool ok =
            EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, int(length), extension) != GIF_ERROR;
        ok = ok
             && EGifPutImageDesc(gif_, rect.x, rect.y, rect.width, rect.height, false, map)
                    != GIF_ERROR;
        for (int y = 0; ok && y < rect.height; ++y)
            ok = EGifPutLine(gif_, indices.data() + std::size_t(y) * std::size_t(rect.width),
                             rect.width)
                 != GIF_ERROR;
        GifFreeMapObject(map);
        if (!ok) {
            failed_ = true;
            return tr("the GIF could not be encoded");
        }
        return {};
    }

    // The colour's number, numbered as colours first appear; -1 for a 257th colour. An open
    // table of twice the 256 colours a GIF holds, each slot the colour with bit 24 set, or 0.
    int indexOf(std::uint32_t rgb)
    {
        const std::uint32_t key = rgb | 0x1000000u;
        std::size_t at = (rgb * 0x9E3779B1u) >> 23;
        while (table_[at] != 0) {
            if (table_[at] == key)
                return slots_[at];
            at = (at + 1) % table_.size();
        }
        if (colours_.size() == 256)
            return -1;
        table_[at] = key;
        slots_[at] = GifByteType(colours_.size());
        colours_.push_back(rgb);
        return slots_[at];
    }

    GifFileType* gif_ = nullptr;
    QByteArray bytes_;
    bool failed_ = false;
    int delay_;  // centiseconds
    std::vector<std::uint32_t> colours_;
    std::array<std::uint32_t, 512> table_{};
    std::array<GifByteType, 512> slots_{};
    std::vector<GifByteType> indices_;  // the rectangle's, reused from frame to frame
};

void appendBigEndian32(QByteArray& out, std::uint32_t value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

void appendPngChunk(QByteArray& out, const char (&type)[5], const QByteArray& data)
{
    appendBigEndian32(out, std::uint32_t(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    const uLong crc =
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(out.constData() + start),
              uInt(out.size() - start));
    appendBigEndian32(out, std::uint32_t(crc));
}

// Animated PNG: RGBA frames, each rectangle's rows deflated, in fcTL and
// IDAT (the first) or fdAT chunks; the count in acTL is written once the frames are known. The
// first frame is opaque; each later one is drawn over the one before, its pixels that did not
// change left transparent, so that a frame costs what it adds (a sweep's frames add a few dots
// to a rectangle of most of the canvas), not what its rectangle holds.
class ApngEncoder final : public ChangedFrames {
public:
    ApngEncoder(int width, int height, int delayMs) : ChangedFrames(width, height)
    {
        // The delay as a fraction of two 16-bit numbers: milliseconds, else hundredths of a
        // second, else whole seconds.
        const int ms = std::clamp(delayMs, 0, 3600000);
        if (ms <= 65535)
            delay_ = {std::uint16_t(ms), 1000};
        else if ((ms + 5) / 10 <= 65535)
            delay_ = {std::uint16_t((ms + 5) / 10), 100};
        else
            delay_ = {std::uint16_t((ms + 500) / 1000), 1};
    }

    QString finish(QByteArray& out) override
    {
        QByteArray png(kPngSignature, 8);
        QByteArray header;
        appendBigEndian32(header, std::uint32_t(width_));
        appendBigEndian32(header, std::uint32_t(height_));
        header.append("\x08\x06\x00\x00\x00", 5);
        appendPngChunk(png, "IHDR", header);
        QByteArray control;
        appendBigEndian32(control, frames_);
        appendBigEndian32(control, 0);  // played in a loop
        appendPngChunk(png, "acTL", control);
        png.append(body_);
        appendPngChunk(png, "IEND", {});
        body_ = QByteArray();
        out = std::move(png);
        return {};
    }

private:
    QString addRect(const PictureView& frame, const FilmRect& rect, bool first) override
    {
        const qsizetype rowBytes = 1 + 4 * qsizetype(rect.width);
        QByteArray rows(rowBytes * rect.height, Qt::Uninitialized);
        const int shift = firstSampleShift(frame, false);
        for (int y = 0; y < rect.height; ++y) {
            char* out = rows.data() + y * rowBytes;
            // No filter: the rows are mostly transparent, and each point changes four bytes,
            // where Sub would change eight.
            *out++ = 0;
            const std::uint32_t* row = rowOf(frame, rect.y + y) + rect.x;
            const std::uint32_t* before =
                first ? nullptr
                      : previous_.data() + std::size_t(rect.y + y) * std::size_t(width_)
                            + std::size_t(rect.x);
            for (int x = 0; x < rect.width; ++x, out += 4) {
                if (before == nullptr || ((row[x] ^ before[x]) & 0xFFFFFF) != 0) {
                    pixelBytes(row[x], shift, out);
                    out[3] = char(0xFF);
                } else {
                    std::memset(out, 0, 4);  // transparent: as the frame before
                }
            }
        }
        uLongf size = compressBound(uLong(rows.size()));
        QByteArray deflated(qsizetype(size), Qt::Uninitialized);
        if (compress2(reinterpret_cast<Bytef*>(deflated.data()), &size,
                      reinterpret_cast<const Bytef*>(rows.constData()), uLong(rows.size()), 6)
            != Z_OK)
            return tr("the APNG could not be encoded");
        deflated.truncate(qsizetype(size));

        QByteArray control;
        appendBigEndian32(control, sequence_++);
        appendBigEndian32(control, std::uint32_t(rect.width));
        appendBigEndian32(control, std::uint32_t(rect.height));
        appendBigEndian32(control, std::uint32_t(rect.x));
        appendBigEndian32(control, std::uint32_t(rect.y));
        // delay_[0] / delay_[1] s; left in place; the first frame in place of what was there,
        // the later ones blended over the frame before.
        const char timing[6] = {char(delay_[0] >> 8), char(delay_[0]), char(delay_[1] >> 8),
                                char(delay_[1]),      0,               char(first ? 0 : 1)};
        control.append(timing, 6);
        appendPngChunk(body_, "fcTL", control);
        if (first) {
            appendPngChunk(body_, "IDAT", deflated);
        } else {
            QByteArray data;
            appendBigEndian32(data, sequence_++);
            data.append(deflated);
            appendPngChunk(body_, "fdAT", data);
        }
        return {};
    }

    std::array<std::uint16_t, 2> delay_;
    std::uint32_t sequence_ = 0;
    QByteArray body_;
};

// Lossless animated WebP: libwebp's encoder finds each frame's changed rectangle itself.
class WebpEncoder final : public FilmEncoder {
public:
    WebpEncoder(int width, int height, int delayMs)
        : width_(width), height_(height), delay_(delayMs)
    {
        WebPAnimEncoderOptions options;
        if (WebPAnimEncoderOptionsInit(&options)) {
            options.anim_params.loop_count = 0;
            options.allow_mixed = 0;
            encoder_ = WebPAnimEncoderNew(width, height, &options);
        }
        ok_ = encoder_ && WebPConfigInit(&config_) && WebPConfigLosslessPreset(&config_, 1);
        config_.exact = 1;
    }
    ~WebpEncoder() override
    {
        if (encoder_)
            WebPAnimEncoderDelete(encoder_);
    }

    QString add(const PictureView& frame) override
    {
        if (!ok_)
            return tr("the WebP could not be encoded");
        WebPPicture picture;
        if (!WebPPictureInit(&picture))
            return tr("the WebP could not be encoded");
        picture.use_argb = 1;
        picture.width = width_;
        picture.height = height_;
        if (!WebPPictureAlloc(&picture))
            throw std::bad_alloc();
        for (int y = 0; y < height_; ++y) {
            const std::uint32_t* row = rowOf(frame, y);
            std::uint32_t* out = picture.argb + std::size_t(y) * std::size_t(picture.argb_stride);
            for (int x = 0; x < width_; ++x)
                out[x] = 0xFF000000u | rgbOf(frame, row[x]);
        }
        const bool added = WebPAnimEncoderAdd(encoder_, &picture, time_, &config_);
        WebPPictureFree(&picture);
        time_ += delay_;
        if (!added) {
            ok_ = false;
            return tr("the WebP could not be encoded");
        }
        return {};
    }

    QString finish(QByteArray& out) override
    {
        WebPData data;
        WebPDataInit(&data);
        if (!ok_ || !WebPAnimEncoderAdd(encoder_, nullptr, time_, nullptr)
            || !WebPAnimEncoderAssemble(encoder_, &data))
            return tr("the WebP could not be encoded");
        out = QByteArray(reinterpret_cast<const char*>(data.bytes), qsizetype(data.size));
        WebPDataClear(&data);
        return {};
    }

private:
    int width_, height_, delay_;
    int time_ = 0;
    WebPAnimEncoder* encoder_ = nullptr;
    WebPConfig config_{};
    bool ok_ = false;
};

}  // namespace

std::unique_ptr<FilmEncoder> FilmEncoder::make(FilmFormat format, int width, int height,
                                               int delayMs)
{
    switch (format) {
    case FilmFormat::gif: return std::make_unique<GifEncoder>(width, height, delayMs);
    case FilmFormat::apng: return std::make_unique<ApngEncoder>(width, height, delayMs);
    case FilmFormat::webp: return std::make_unique<WebpEncoder>(width, height, delayMs);
    }
    return nullptr;
}

}  // namespace platform
