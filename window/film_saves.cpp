#include "window/film_saves.h"

#include "figure/recipe_film.h"
#include "platform/errors.h"
#include "window/Unit1.h"
#include "window/save_dialog.h"

#include <QCoreApplication>
#include <QDir>

#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>
#include <variant>

namespace {

// How long the drawing goes on between looks at the cancel.
constexpr std::chrono::milliseconds kSlice{50};

// The film writer's messages, which the window shows in its language.
[[maybe_unused]] constexpr const char* kEncoderTexts[] = {
    QT_TRANSLATE_NOOP("Film", "the GIF could not be encoded"),
    QT_TRANSLATE_NOOP("Film", "a GIF holds at most 256 colours; the picture has more"),
    QT_TRANSLATE_NOOP("Film", "the APNG could not be encoded"),
    QT_TRANSLATE_NOOP("Film", "the WebP could not be encoded"),
};

}  // namespace

QString writeFilm(const figures::Recipe& recipe, const QString& path,
                  std::optional<platform::FilmFormat> format, bool inPlace,
                  const platform::SaveCancel& cancel, std::atomic<int>& percent)
{
    if (!format && !inPlace)
        return QCoreApplication::translate("FilmSaves",
                                           "a film's name ends in .gif, .apng or .webp");
    try {
        // Opened first, as the renderer does: a target that cannot be written costs no drawing.
        // The picture format is unused, the bytes being the film's.
        platform::PictureFile file(path, platform::PictureFormat::png,
                                   platform::PictureFile::Reader::mustBeThere);
        if (!file.error().isEmpty())
            return file.error();
        file.setCancel(&cancel);
        const auto [width, height] = recipe.extent();
        figures::RecipeCanvas canvas(width, height);
        // A step's error goes on to the next step, as the replay of the canvas's recipe does.
        figures::RecipeFilm film(recipe, canvas, kFilmFrames, false);
        const auto encoder = platform::FilmEncoder::make(
            format.value_or(platform::FilmFormat::gif), film.width(), film.height(),
            platform::frameDelay(kFilmSeconds, kFilmFrames));
        percent = 0;
        for (;;) {
            if (cancel.cancelled())
                return platform::saveCancelledMessage();
            const figures::RecipeFilm::Progress step = film.drawFor(kSlice);
            if (step == figures::RecipeFilm::Progress::done)
                break;
            if (step != figures::RecipeFilm::Progress::frame)
                continue;
            const platform::PictureView frame{canvas.data(), film.width(), film.height(),
                                              canvas.stride(), true};
            if (const QString error = encoder->add(frame); !error.isEmpty())
                return error;
            percent = int(film.framesShown() * 100 / film.frames());
        }
        QByteArray bytes;
        if (const QString error = encoder->finish(bytes); !error.isEmpty())
            return error;
        if (const QString error = file.writeBytes(bytes); !error.isEmpty())
            return error;
        return file.place();
    } catch (const std::bad_alloc&) {
        return QCoreApplication::translate("FilmSaves", "not enough memory for the film");
    } catch (const std::invalid_argument&) {
        return QCoreApplication::translate("FilmSaves",
                                           "the drawing has too many calls for a film");
    }
}

void TForm1::SaveFilm()
{
    // The recipe of what is drawn now, a drawing in progress as far as it has got.
    const QByteArray text = recipe_.text(drawing_->shown(), canvasSize());
    auto parsed = figures::parseRecipe(text.toStdString());
    if (text.isEmpty() || !std::holds_alternative<figures::Recipe>(parsed))
        throw platform::Exception(
            QCoreApplication::translate(
                "FilmSaves", "Cannot make a film of the canvas: no recipe tells how it was drawn")
                .toStdString());
    const QString path = AskFilmPath(suggestedFilmPath());
    if (path.isEmpty())
        return;
    saves_->startWriting(
        path, [recipe = std::get<figures::Recipe>(std::move(parsed)),
               format = platform::filmFormatFor(path)](const PictureSaves::Target& target) {
            return writeFilm(recipe, target.path, format, target.inPlace, target.cancel,
                             target.percent);
        });
}
