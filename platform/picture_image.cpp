// The picture writer for QImage: its pixels go to the writer as they are when the image is RGB32
// or RGBX8888, and through a conversion to RGB32 otherwise.

#include "platform/picture.h"

#include <QCoreApplication>
#include <QImage>

namespace platform {

namespace {

// Calls write with a view of image's pixels, or returns the error that prevents it.
template <typename Write>
QString withView(const QImage& image, Write write)
{
    if (image.isNull())
        return QCoreApplication::translate("Picture", "there is no picture to write");
    const bool direct =
        image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_RGBX8888;
    const QImage opaque = direct ? image : image.convertToFormat(QImage::Format_RGB32);
    if (opaque.isNull())
        // Made without allocating; the window translates it where it shows it.
        return QStringLiteral(
            QT_TRANSLATE_NOOP("Picture", "not enough memory to write the picture"));
    return write(PictureView{reinterpret_cast<const std::uint32_t*>(opaque.constBits()),
                             opaque.width(), opaque.height(), opaque.bytesPerLine() / 4,
                             opaque.format() == QImage::Format_RGBX8888});
}

}  // namespace

QString writePicture(const QImage& image, PictureFormat format, QIODevice& device,
                     const QByteArray& recipe)
{
    return withView(
        image, [&](const PictureView& view) { return writePicture(view, format, device, recipe); });
}

QString PictureFile::commit(const QImage& image, const QByteArray& recipe)
{
    return withView(image, [&](const PictureView& view) { return commit(view, recipe); });
}

QString savePicture(const QImage& image, const QString& path, PictureFormat format,
                    const QByteArray& recipe, const SaveCancel* cancel)
{
    PictureFile file(path, format, PictureFile::Reader::mustBeThere);
    file.setCancel(cancel);
    return file.commit(image, recipe);
}

}  // namespace platform
