// figures-render: draws figures headlessly and writes the canvas as a PNG, PPM or BMP picture,
// or the drawing as it unfolds as a film.

#include "figure/engine.h"
#include "figure/recipe.h"
#include "figure/recipe_film.h"
#include "figure/samples_simd.h"
#include "platform/film.h"
#include "platform/picture.h"
#include "tools/exit_status.h"
#include "tools/picture_helpers.h"
#include "tools/recipe_input.h"
#include "tools/render_options.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

using render::Options;
using render::Step;

using render::kExitDrawingError;
using render::kExitDrawn;
using render::kExitUsage;

// What a signal handler must undo before the program ends: the progress line and the temporary
// file. Lock-free atomics, so that the handler may read them.
std::atomic<bool> progressLineShown{false};
std::atomic<platform::PictureFile*> pendingPicture{nullptr};

extern "C" void onTerminatingSignal(int signal)
{
    if (progressLineShown.load()) {
        [[maybe_unused]] const auto written = write(STDERR_FILENO, "\r\033[K", 4);
    }
    if (platform::PictureFile* file = pendingPicture.load())
        file->abandon();
    _exit(render::exitForSignal(signal));
}

void installSignalHandlers()
{
    // Write errors come back as errors (EPIPE, EFBIG) rather than ending the program unreported.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = onTerminatingSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

sigset_t terminatingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, signal);
    return set;
}

// Every other thread of the program keeps these signals blocked (see below), so that blocking
// them on the drawing thread holds them off the whole process.
void holdTerminatingSignalsForGood()
{
    const sigset_t held = terminatingSignals();
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

// Holds the terminating signals back from the calling thread while it lives. The engine's
// threads start during a slice and keep the signals blocked for good, so that an interrupt always
// reaches the drawing thread, between slices, where it cannot cut into a progress line.
class TerminatingSignalsHeld {
public:
    TerminatingSignalsHeld()
    {
        const sigset_t held = terminatingSignals();
        pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~TerminatingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    TerminatingSignalsHeld(const TerminatingSignalsHeld&) = delete;
    TerminatingSignalsHeld& operator=(const TerminatingSignalsHeld&) = delete;

private:
    sigset_t before_;
};

// Shows the share of the work done on a terminal, once a drawing has taken half a second; the
// line is cleared at the end.
class Progress {
public:
    explicit Progress(long double totalCalls)
        : total_(totalCalls), enabled_(isatty(STDERR_FILENO) == 1), start_(Clock::now())
    {
    }

    // done: PlotFigure calls completed so far, of all the steps, with the share of a call begun;
    // for a film, the frames taken of all.
    void show(long double done, std::uint32_t frames = 0, std::uint32_t of = 0)
    {
        if (!enabled_)
            return;
        const auto now = Clock::now();
        if (now - start_ < std::chrono::milliseconds(500)
            || now - shown_ < std::chrono::milliseconds(100))
            return;
        shown_ = now;
        // Set first: an interrupt that comes as soon as the line shows must still clear it.
        progressLineShown = true;
        if (of > 0)
            std::fprintf(stderr, "\rfilm: frame %u of %u, %5.1f%% of %.0Lf calls", frames, of,
                         double(total_ > 0 ? 100 * done / total_ : 100), total_);
        else if (total_ > 1)
            std::fprintf(stderr, "\rdrawing: %5.1f%% of %.0Lf calls", double(100 * done / total_),
                         total_);
        else
            std::fprintf(stderr, "\rdrawing: %5.1f%%", double(100 * done / total_));
        std::fflush(stderr);
    }

    ~Progress()
    {
        if (progressLineShown.exchange(false)) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    long double total_;
    bool enabled_;
    Clock::time_point start_;
    Clock::time_point shown_{};
};

// What drawing a recipe came to: the steps drawn, and the errors they raised.
struct Drawn {
    std::size_t steps = 0;
    std::vector<figures::RecipeReplay::StepError> errors;
};

// Draws the recipe's steps in order with the engine, in slices so that the progress line moves;
// stopAtError ends it at the first step that raises an error, as --draw does, where a replay
// goes on as the window went on.
Drawn draw(const figures::Recipe& recipe, figures::RecipeCanvas& canvas, unsigned threads,
           bool stopAtError)
{
    figures::RecipeReplay replay(recipe, canvas, figures::DrawingOptions{threads});
    Progress progress(replay.callsTotal());
    for (bool more = true; more;) {
        {
            const TerminatingSignalsHeld held;
            more = replay.drawFor(std::chrono::milliseconds(100));
        }
        progress.show(replay.callsDone());
        if (stopAtError && !replay.errors().empty())
            break;
    }
    return {replay.stepsDone(), replay.errors()};
}

// The canvas, or none when memory runs short for it or for writing its picture.
std::optional<figures::RecipeCanvas> makeCanvas(std::int32_t width, std::int32_t height,
                                                platform::PictureFormat format)
{
    try {
        std::optional<figures::RecipeCanvas> canvas(std::in_place, width, height);
        // A palette PNG holds a byte per pixel and their compressed form while it is written
        // (PPM and BMP go out a few rows at a time): finding out now that there is no room for
        // them spares a drawing that could not be written. The bytes are never touched, so the
        // trial costs no memory.
        if (format == platform::PictureFormat::png) {
            const std::size_t room = 2 * std::size_t(width) * std::size_t(height);
            void* trial = ::operator new(room, std::nothrow);
            if (!trial)
                return std::nullopt;
            ::operator delete(trial);
        }
        return canvas;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// The canvas's pixels as a picture, without a copy: a Color is 0x00BBGGRR.
platform::PictureView pictureOf(const figures::RecipeCanvas& canvas)
{
    return {canvas.data(), canvas.width(), canvas.height(), canvas.stride(), true};
}

int usageError(const std::string& message)
{
    std::fprintf(stderr, "figures-render: %s\nTry 'figures-render --help' for more.\n",
                 message.c_str());
    return kExitUsage;
}

// "a 1280", "an 8192", "an 11000": the article as the number is spoken (a side has at most five
// digits, the first two of them spoken together before "thousand").
std::string withArticle(const std::string& number)
{
    const auto elevenOrEighteen = [](std::string_view n) { return n == "11" || n == "18"; };
    const bool vowel =
        number.starts_with('8') || elevenOrEighteen(number)
        || (number.size() == 5 && elevenOrEighteen(std::string_view(number).substr(0, 2)));
    return (vowel ? "an " : "a ") + number;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "figures-render: %s\n", message.c_str());
    return kExitUsage;
}

// The recipe to draw: the --replay file's, or the command line's steps; or why there is none.
std::variant<figures::Recipe, std::string> recipeToDraw(const Options& options)
{
    if (options.replay.empty())
        return render::recipeOf(options);
    auto read = render::readRecipe(options.replay);
    if (auto* recipe = std::get_if<figures::Recipe>(&read); recipe && options.sizeGiven)
        return render::onOneCanvas(*recipe, options.width, options.height);
    return read;
}

// Shows the frames done on a terminal, as Progress shows the calls.
void showFrames(const figures::RecipeFilm& film, Progress& progress)
{
    progress.show(film.callsDone(), film.framesShown(), film.frames());
}

// Draws the recipe once as a film, encoding each frame as the canvas shows it, and writes it.
int film(const Options& options, const figures::Recipe& recipe, figures::RecipeCanvas& canvas,
         platform::PictureFile& file, const std::string& name)
{
    std::optional<figures::RecipeFilm> film;
    try {
        film.emplace(recipe, canvas, options.frames, options.replay.empty(),
                     figures::DrawingOptions{options.threads});
    } catch (const std::invalid_argument& e) {
        return fail(e.what());
    }
    auto encoder =
        platform::FilmEncoder::make(*options.filmFormat, film->width(), film->height(),
                                    platform::frameDelay(options.seconds, options.frames));
    QString encoding;
    {
        // Cleared when it goes, before anything is told.
        Progress progress(film->callsTotal());
        for (;;) {
            figures::RecipeFilm::Progress step;
            {
                const TerminatingSignalsHeld held;
                step = film->drawFor(std::chrono::milliseconds(100));
            }
            if (step == figures::RecipeFilm::Progress::done)
                break;
            if (step == figures::RecipeFilm::Progress::frame) {
                const platform::PictureView frame{canvas.data(), film->width(), film->height(),
                                                  canvas.stride(), true};
                if (encoding = encoder->add(frame); !encoding.isEmpty())
                    break;
            }
            showFrames(*film, progress);
        }
    }
    if (!encoding.isEmpty())
        return fail("cannot write " + name + ": " + encoding.toStdString());
    for (const auto& error : film->errors()) {
        if (!options.replay.empty())
            std::fprintf(stderr, "%s: %s\n", figures::stepText(recipe.steps()[error.step]).c_str(),
                         error.message.c_str());
        else
            std::fprintf(stderr, "%s\n", error.message.c_str());
    }
    QByteArray bytes;
    if (const QString error = encoder->finish(bytes); !error.isEmpty())
        return fail("cannot write " + name + ": " + error.toStdString());
    encoder.reset();
    if (const QString error = file.writeBytes(bytes); !error.isEmpty())
        return fail("cannot write " + name + ": " + error.toStdString());
    holdTerminatingSignalsForGood();
    if (const QString error = file.place(); !error.isEmpty())
        return fail("cannot write " + name + ": " + error.toStdString());
    return film->errors().empty() ? kExitDrawn : kExitDrawingError;
}

int drawAndWrite(const Options& options)
{
    // Read before the picture file is opened: a file that holds no recipe leaves nothing behind.
    auto toDraw = recipeToDraw(options);
    if (const auto* message = std::get_if<std::string>(&toDraw))
        return fail(*message);
    figures::Recipe& recipe = std::get<figures::Recipe>(toDraw);

    const std::string& out = options.film.empty() ? options.out : options.film;
    const std::string name = out == "-" ? "standard output" : out;
    // A film's bytes are made apart: the picture format is that of pictures only.
    platform::PictureFile file(QByteArray::fromStdString(out),
                               options.format.value_or(platform::PictureFormat::png));
    if (!file.error().isEmpty())
        return fail("cannot write " + name + ": " + file.error().toStdString());
    pendingPicture = &file;
    struct Forget {
        ~Forget() { pendingPicture = nullptr; }
    } forget;

    const auto [width, height] = recipe.extent();
    // Kept to the end of the process, which returns its memory to the system at once (main).
    static std::optional<figures::RecipeCanvas> canvas;
    canvas = makeCanvas(width, height, options.format.value_or(platform::PictureFormat::png));
    if (!canvas)
        return fail("not enough memory for " + withArticle(std::to_string(width)) + "x"
                    + std::to_string(height) + " canvas");
    const bool replay = !options.replay.empty();
    if (!options.film.empty())
        return film(options, recipe, *canvas, file, name);
    const Drawn drawn = draw(recipe, *canvas, options.threads, !replay);
    // The picture is compressed on as many threads as the drawing used, its helpers.
    platform::setPictureThreads(options.threads);
    platform::setPictureRunner(render::runOnHelpers);
    for (const auto& error : drawn.errors) {
        if (replay)
            std::fprintf(stderr, "%s: %s\n", figures::stepText(recipe.steps()[error.step]).c_str(),
                         error.message.c_str());
        else
            std::fprintf(stderr, "%s\n", error.message.c_str());
    }
    // The steps drawn are the picture's recipe; one beyond a recipe's limits would not be read
    // back, so none is written.
    recipe.truncate(drawn.steps);
    const QByteArray text = recipe.fits() ? QByteArray::fromStdString(recipe.text()) : QByteArray();
    if (const QString error = file.write(pictureOf(*canvas), text); !error.isEmpty())
        return fail("cannot write " + name + ": " + error.toStdString());
    // From the rename on, the new picture is in place: an interrupt must no longer report that
    // the target is as it was. The signals stay pending until the program ends, which drops them.
    holdTerminatingSignalsForGood();
    if (const QString error = file.place(); !error.isEmpty())
        return fail("cannot write " + name + ": " + error.toStdString());
    return drawn.errors.empty() ? kExitDrawn : kExitDrawingError;
}

int run(int argc, char** argv)
{
    installSignalHandlers();
    const auto parsed = render::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* usage = std::get_if<render::UsageError>(&parsed))
        return usageError(usage->message);
    Options options = std::get<Options>(parsed);
    if (options.help || options.version) {
        std::fputs(options.help ? render::kUsage.c_str() : render::kVersion, stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            return fail(std::string(options.help ? "cannot write the usage: "
                                                 : "cannot write the version: ")
                        + std::strerror(errno));
        return kExitDrawn;
    }
    if (const std::string error = figures::simd::environmentError(); !error.empty())
        return fail(error);
    if (!options.film.empty()) {
        if (render::writesToTerminal(options.film))
            return usageError("will not write a film to a terminal; name a file with --film");
        if (!options.filmFormat) {
            if (!platform::isWrittenInPlace(QByteArray::fromStdString(options.film)))
                return usageError("option --film: \"" + options.film
                                  + "\" does not end in .gif, .apng or .webp");
            options.filmFormat = platform::FilmFormat::gif;
        }
        if (platform::frameDelay(options.seconds, options.frames)
            > platform::longestFrameDelay(*options.filmFormat))
            return usageError("option --seconds: a GIF shows a frame at most 655.35 s; give "
                              "fewer seconds or more frames");
    } else {
        // A picture's bytes would garble the terminal, as compressors refuse to.
        if (render::writesToTerminal(options.out))
            return usageError("will not write a picture to a terminal; redirect standard output "
                              "to a file or a pipe, or name a file with --out");
        if (!options.format) {
            // /dev/stdout and other devices and FIFOs have no suffix to go by: they get a PNG.
            if (!platform::isWrittenInPlace(QByteArray::fromStdString(options.out)))
                return usageError("option --out: \"" + options.out
                                  + "\" does not end in .png, .ppm or .bmp");
            options.format = platform::PictureFormat::png;
        }
    }
    try {
        return drawAndWrite(options);
    } catch (const std::bad_alloc&) {
        return fail("not enough memory");
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int status = run(argc, argv);
    // The picture is in place or the run has failed, its temporary file gone: the memory, the
    // engine's idle helpers and the libraries' state are the system's to drop, which it does at
    // once; freeing and joining them first would only delay the exit.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
