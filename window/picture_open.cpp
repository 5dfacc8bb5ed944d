#include "window/picture_open.h"

#include "platform/colors.h"
#include "platform/picture.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A replay of a picture's recipe that takes longer than this leaves the picture without one.
constexpr std::chrono::seconds kRecipeCheck{3};

// Whether recipe draws picture: at its size, with nothing drawn beyond it that a larger window
// would show, and to the same pixels (a picture edited elsewhere keeps its chunk but not its
// pixels). Nothing false is carried on: a recipe the check cannot settle in time counts as none.
bool recipeDraws(const figures::Recipe& recipe, const QImage& picture)
{
    const auto [width, height] = recipe.extent();
    if (width != picture.width() || height != picture.height())
        return false;
    const auto& steps = recipe.steps();
    const auto last = std::find_if(steps.rbegin(), steps.rend(), [](const figures::RecipeStep& s) {
        return s.kind == figures::StepKind::canvas;
    });
    if (last == steps.rend() || last->width != width || last->height != height)
        return false;
    try {
        figures::RecipeCanvas canvas(width, height);
        figures::RecipeReplay replay(recipe, canvas);
        const auto deadline = std::chrono::steady_clock::now() + kRecipeCheck;
        while (replay.stepFor(std::chrono::milliseconds(50))) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
        }
        const QImage opaque = picture.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(opaque.constScanLine(y));
            for (int x = 0; x < width; ++x)
                if ((row[x] | 0xFF000000u) != platform::toQRgb(canvas.pixel(x, y)))
                    return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

PictureOpen::Result readPictureFile(const QString& path)
{
    PictureOpen::Result result{path, {}, {}, {}};
    // Opened without waiting (a FIFO swapped in for the file would wait for a writer for good),
    // and read only when what was opened is a regular file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.error = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        result.error = QStringLiteral("not a picture file");
        return result;
    }
    if (st.st_size > PictureOpen::kMaxBytes) {
        ::close(fd);
        result.error = QStringLiteral("the file is larger than a picture of Figures can be");
        return result;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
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
    buffer.seek(0);
    if (buffer.read(8) == QByteArray(platform::kPngSignature, 8)) {
        const platform::PngRecipe png =
            platform::readPngRecipe(buffer, qsizetype(figures::Recipe::kMaxBytes));
        if (png.status == platform::PngRecipe::Status::found) {
            auto parsed = figures::parseRecipe(std::string_view(png.text.constData(),
                                                                std::size_t(png.text.size())));
            if (auto* recipe = std::get_if<figures::Recipe>(&parsed);
                recipe && recipeDraws(*recipe, result.picture))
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
