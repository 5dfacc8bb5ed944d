#include "window/picture_open.h"

#include "platform/colors.h"
#include "platform/picture.h"
#include "platform/picture_read.h"

#include <QCoreApplication>
#include <QBuffer>
#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// A replay of a picture's recipe that takes longer than this leaves the picture without one.
constexpr std::chrono::seconds kRecipeCheck{3};
// How long closing the window waits for a cancelled read to stop (it stops between the pieces of
// its work; only a read the file system holds up takes longer, and is then left to end alone).
constexpr std::chrono::seconds kStopWait{2};

bool isCancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

// Whether recipe draws picture: at its size, with nothing drawn beyond it that a larger window
// would show, and to the same pixels (a picture edited elsewhere keeps its chunk but not its
// pixels). Nothing false is carried on: a recipe the check cannot settle in time, every step
// counted, counts as none.
bool recipeDraws(const figures::Recipe& recipe, const QImage& picture,
                 const std::atomic<bool>* cancel)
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
    figures::RecipeCanvas canvas(width, height);
    figures::RecipeReplay replay(recipe, canvas);
    const auto deadline = std::chrono::steady_clock::now() + kRecipeCheck;
    while (replay.drawFor(std::chrono::milliseconds(50))) {
        if (std::chrono::steady_clock::now() > deadline || isCancelled(cancel))
            return false;
    }
    const QImage opaque = picture.convertToFormat(QImage::Format_RGB32);
    if (opaque.isNull())
        throw std::bad_alloc();
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(opaque.constScanLine(y));
        for (int x = 0; x < width; ++x)
            if ((row[x] | 0xFF000000u) != platform::toQRgb(canvas.pixel(x, y)))
                return false;
    }
    return true;
}

// The bytes of the regular file at path, at most PictureOpen::kMaxBytes, read in pieces between
// which a cancel is seen; or why not.
QString readBytes(const QString& path, const std::atomic<bool>* cancel, QByteArray& bytes)
{
    // Looked at before it is opened for reading, so that a device named so is never opened (a
    // terminal's or a tape's driver would act on it), and a FIFO never waited on; then read
    // through what was looked at.
    const QByteArray name = QFile::encodeName(path);
    const int probe = ::open(name.constData(), O_PATH | O_CLOEXEC);
    if (probe < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat st;
    const bool regular = fstat(probe, &st) == 0 && S_ISREG(st.st_mode);
    int fd = -1;
    if (regular) {
        fd = ::open(("/proc/self/fd/" + std::to_string(probe)).c_str(),
                    O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT)  // no /proc: opened by name, without waiting
            fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    const int openError = errno;
    ::close(probe);
    if (!regular)
        return QCoreApplication::translate("PictureOpen", "not a picture file");
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(openError));
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{fd};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return QCoreApplication::translate("PictureOpen", "not a picture file");
    if (st.st_size > PictureOpen::kMaxBytes)
        return QCoreApplication::translate("PictureOpen",
                                           "the file is larger than a picture of Figures can be");
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    constexpr qsizetype kPiece = qsizetype(1) << 22;
    bytes.reserve(qsizetype(st.st_size));
    for (;;) {
        if (isCancelled(cancel))
            return {};
        const qsizetype size = bytes.size();
        if (size > PictureOpen::kMaxBytes)
            return QCoreApplication::translate(
                "PictureOpen", "the file is larger than a picture of Figures can be");
        bytes.resize(size + kPiece);
        const ssize_t got = ::read(fd, bytes.data() + size, std::size_t(kPiece));
        bytes.resize(size + std::max<ssize_t>(got, 0));
        if (got == 0)
            return {};
        if (got < 0 && errno != EINTR)
            return QString::fromLocal8Bit(std::strerror(errno));
    }
}

PictureOpen::Result readCancellable(const QString& path, const std::atomic<bool>* cancel)
{
    PictureOpen::Result result{path, {}, {}, {}, false};
    // A read stopped at any point gives neither picture nor recipe.
    const auto stopped = [&] {
        result.cancelled = true;
        result.picture = QImage();
        result.recipe.reset();
        return result;
    };
    QByteArray bytes;
    result.error = readBytes(path, cancel, bytes);
    if (result.error.isEmpty() && !isCancelled(cancel)) {
        platform::DecodedPicture decoded =
            platform::decodePicture(bytes, PictureOpen::kMaxPixels, cancel);
        result.picture = std::move(decoded.picture);
        result.error = std::move(decoded.error);
    }
    if (isCancelled(cancel))
        return stopped();
    if (result.picture.isNull())
        return result;
    QByteArray recipeText;
    if (bytes.startsWith(QByteArray(platform::kPngSignature, 8))) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        buffer.seek(8);
        platform::PngRecipe png =
            platform::readPngRecipe(buffer, qsizetype(figures::Recipe::kMaxBytes));
        if (png.status == platform::PngRecipe::Status::found)
            recipeText = std::move(png.text);
    }
    bytes = QByteArray();  // the file's bytes are not kept while the recipe is replayed
    if (!recipeText.isEmpty()) {
        auto parsed = figures::parseRecipe(
            std::string_view(recipeText.constData(), std::size_t(recipeText.size())));
        if (auto* recipe = std::get_if<figures::Recipe>(&parsed);
            recipe && recipeDraws(*recipe, result.picture, cancel))
            result.recipe = std::move(*recipe);
    }
    return isCancelled(cancel) ? stopped() : result;
}

}  // namespace

PictureOpen::Result readPictureFile(const QString& path, const std::atomic<bool>* cancel)
{
    try {
        return readCancellable(path, cancel);
    } catch (const std::bad_alloc&) {
        return {path,
                {},
                QCoreApplication::translate("PictureOpen", "not enough memory to open the picture"),
                {},
                false};
    } catch (const std::exception& e) {
        return {path, {}, QString::fromLocal8Bit(e.what()), {}, false};
    }
}

// What the window and the thread of one read share. The thread holds it for as long as it runs,
// the window until the read has reported or the window is gone.
struct PictureOpen::State {
    std::atomic<bool> cancel{false};
    OnDone done;  // the window's thread only
    std::mutex mutex;
    std::condition_variable ended;
    PictureOpen* owner;  // under mutex: null once the window no longer waits for the result
    bool over = false;   // under mutex: the thread has handed on its result
};

PictureOpen::~PictureOpen()
{
    cancel();
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    for (const std::shared_ptr<State>& state : stopping_) {
        std::unique_lock lock(state->mutex);
        state->ended.wait_until(lock, deadline, [&] { return state->over; });
    }
}

void PictureOpen::start(const QString& path, OnDone done)
{
    cancel();
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    state->owner = this;
    try {
        std::thread([state, path] {
            Result result = readPictureFile(path, &state->cancel);
            const std::lock_guard lock(state->mutex);
            if (PictureOpen* owner = state->owner) {
                try {
                    QMetaObject::invokeMethod(
                        owner,
                        [owner, state, result = std::move(result)]() mutable {
                            owner->finished(state, std::move(result));
                        },
                        Qt::QueuedConnection);
                } catch (const std::bad_alloc&) {
                    // The window goes on without this result; a new Ctrl+O replaces the read.
                }
            }
            state->over = true;
            state->ended.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        state->done({path, {}, QString::fromLocal8Bit(e.code().message().c_str()), {}, false});
        return;
    }
    state_ = std::move(state);
}

void PictureOpen::cancel()
{
    if (state_)
        abandon(std::move(state_));
}

void PictureOpen::abandon(std::shared_ptr<State> state)
{
    {
        const std::lock_guard lock(state->mutex);
        state->owner = nullptr;
        state->cancel = true;
    }
    std::erase_if(stopping_, [](const std::shared_ptr<State>& s) {
        const std::lock_guard lock(s->mutex);
        return s->over;
    });
    stopping_.push_back(std::move(state));
}

void PictureOpen::finished(const std::shared_ptr<State>& state, Result result)
{
    // A read cancelled or replaced is no longer state_: its result, posted before, is dropped.
    if (state != state_)
        return;
    state_.reset();
    state->done(result);
}
