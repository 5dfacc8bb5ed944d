#include "platform/picture.h"

#include "platform/cores.h"
#include "platform/picture_parts.h"

#include <QCoreApplication>
#include <QFileDevice>
#include <QIODevice>

#include <atomic>
#include <cstring>
#include <new>

// The picture writer's entry: the format, the writing of a picture in it and what its parts share.

namespace platform {

namespace picture_parts {
namespace {

std::atomic<unsigned> gPictureThreads{0};
std::atomic<PictureRunner> gPictureRunner{nullptr};

}  // namespace

QString systemMessage(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

const std::uint32_t* rowOf(const PictureView& picture, int y)
{
    return picture.bits + std::ptrdiff_t(y) * picture.stride;
}

unsigned pictureThreads()
{
    const unsigned set = gPictureThreads.load(std::memory_order_relaxed);
    return set != 0 ? set : usableCores();
}

PictureRunner pictureRunner() { return gPictureRunner.load(std::memory_order_relaxed); }

// Writes size bytes from data, in as many calls as the device needs.
QString put(QIODevice& device, const char* data, qsizetype size)
{
    for (qsizetype done = 0; done < size;) {
        const qint64 written = device.write(data + done, size - done);
        if (written <= 0)
            return device.errorString();
        done += written;
    }
    return {};
}

}  // namespace picture_parts

using namespace picture_parts;

void setPictureThreads(unsigned threads)
{
    picture_parts::gPictureThreads.store(threads, std::memory_order_relaxed);
}

void setPictureRunner(PictureRunner runner)
{
    picture_parts::gPictureRunner.store(runner, std::memory_order_relaxed);
}

std::optional<PictureFormat> pictureFormatFor(const QString& fileName)
{
    if (fileName.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return PictureFormat::png;
    if (fileName.endsWith(QLatin1String(".ppm"), Qt::CaseInsensitive))
        return PictureFormat::ppm;
    if (fileName.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive))
        return PictureFormat::bmp;
    return std::nullopt;
}

QString writePicture(const PictureView& picture, PictureFormat format, QIODevice& device,
                     const QByteArray& recipe)
{
    if (!picture.bits || picture.width <= 0 || picture.height <= 0)
        return QCoreApplication::translate("Picture", "there is no picture to write");
    try {
        QString error;
        switch (format) {
        case PictureFormat::png: {
            const unsigned threads = pictureThreads();
            QByteArray bytes;
            try {
                bytes = encodePng(picture, recipe, threads);
            } catch (const std::bad_alloc&) {
                // Each thread takes a stack and buffers of its own: short of that room (under
                // an address-space limit, say) the picture may still be made on this thread.
                if (threads <= 1)
                    throw;
                bytes = encodePng(picture, recipe, 1);
            }
            error = put(device, bytes.constData(), bytes.size());
            break;
        }
        case PictureFormat::ppm: error = putPpm(device, picture); break;
        case PictureFormat::bmp: error = putBmp(device, picture); break;
        }
        if (auto* file = qobject_cast<QFileDevice*>(&device);
            error.isEmpty() && file && !file->flush())
            error = file->errorString();
        return error;
    } catch (const std::bad_alloc&) {
        // Made without allocating; the window translates it where it shows it.
        return QStringLiteral(
            QT_TRANSLATE_NOOP("Picture", "not enough memory to write the picture"));
    }
}

}  // namespace platform
