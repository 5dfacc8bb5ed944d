#include "window/picture_open.h"

#include "platform/picture.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMetaObject>

PictureOpen::Result readPictureFile(const QString& path)
{
    PictureOpen::Result result{path, {}, {}, {}};
    const QFileInfo info(path);
    // A FIFO or device could keep the reader waiting for good.
    if (!info.exists()) {
        result.error = QStringLiteral("No such file or directory");
        return result;
    }
    if (!info.isFile()) {
        result.error = QStringLiteral("not a picture file");
        return result;
    }
    if (info.size() > PictureOpen::kMaxBytes) {
        result.error = QStringLiteral("the file is larger than a picture of Figures can be");
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    const QByteArray bytes = file.read(PictureOpen::kMaxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        result.error = file.errorString();
        return result;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(int(PictureOpen::kMaxBytes >> 20));
    result.picture = reader.read();
    if (result.picture.isNull()) {
        result.error = reader.errorString();
        return result;
    }
    // A recipe that cannot be read, or does not parse, is no recipe: nothing false is carried on.
    buffer.seek(0);
    if (buffer.read(8) == QByteArray(platform::kPngSignature, 8)) {
        const platform::PngRecipe png =
            platform::readPngRecipe(buffer, qsizetype(figures::Recipe::kMaxBytes));
        if (png.status == platform::PngRecipe::Status::found) {
            auto parsed = figures::parseRecipe(std::string_view(png.text.constData(),
                                                                std::size_t(png.text.size())));
            if (auto* recipe = std::get_if<figures::Recipe>(&parsed))
                result.recipe = std::move(*recipe);
        }
    }
    return result;
}

PictureOpen::~PictureOpen()
{
    if (thread_.joinable())
        thread_.join();
}

bool PictureOpen::start(const QString& path, OnDone done)
{
    if (running())
        return false;
    thread_ = std::thread([this, path, done = std::move(done)] {
        Result result = readPictureFile(path);
        QMetaObject::invokeMethod(
            this,
            [this, done, result = std::move(result)] {
                thread_.join();
                done(result);
            },
            Qt::QueuedConnection);
    });
    return true;
}
