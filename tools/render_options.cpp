/*
 * Turns the arguments of a command line into either a filled Options or a UsageError, and holds
 * the texts that answer --help and --version. parseOptions walks the arguments once from left to
 * right, handing sizes and step names to small helpers, and ends at the first error or at a
 * request for help or version. Rules that concern several options together are checked after the
 * walk, so the order of the options does not matter to them. The result is built in a local
 * Options, with no state kept between calls. writesToTerminal stands apart from the parsing: it
 * takes the output name and asks the system about it.
 */
#include "tools/render_options.h"

#include "figure/recipe.h"
#include "platform/convert.h"
#include "tools/exit_status.h"

#include <QFile>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace render {

namespace {

constexpr std::int32_t kMaxSide = figures::Recipe::kMaxSide;
// 64 bits wide, like the product of the two sides it is compared with; 1280x800, for instance,
// comes to 1024000 pixels.
constexpr std::int64_t kMaxArea = figures::Recipe::kMaxArea;
constexpr std::int32_t kMaxThreads = 1024;

}  // namespace

// The limits on sides, area, threads and frames come from the constants parseOptions checks
// against, so text and checks change together. The defaults (1280x800, 100 frames, 4 seconds) and
// the 3600 second limit are typed out here and must be kept in step by hand with Options and
// parseOptions. The string is built during static initialisation, so another file's static
// initialiser must not rely on it.
const std::string kUsage =
    std::string(
        "Usage: figures-render [--size WIDTHxHEIGHT] [--radius N] [--phase-x N] [--phase-y N]\n"
        "                      [--degree N] [--density N] [--gravity N] [--draw STEP]...\n"
        "                      [--threads N] --out FILE\n"
        "       figures-render --replay FILE [--size WIDTHxHEIGHT] [--threads N] --out FILE\n"
        "       figures-render (steps or --replay as above) --film FILE [--frames N] [--seconds "
        "S]\n"
        "       figures-render --help | --version\n"
        "\n"
        "Draws figures onto a black canvas (default 1280x800; sides up to ")
    + std::to_string(kMaxSide) + ", at most " + std::to_string(kMaxArea)
    + "\n"
      "pixels) and writes it to FILE as a PNG, PPM or BMP picture, by FILE's suffix: .png, .ppm "
      "or\n"
      ".bmp; --out - writes a PNG to standard output, unless that is a terminal. An existing FILE\n"
      "that you may not write is refused.\n"
      "Values default to Radius 90, Angle Phase 1 and 1, Degree 1, Density 16, Gravity 0; they "
      "are\n"
      "whole numbers, decimal or hexadecimal after $, x or 0x.\n"
      "--threads N computes with N threads, 1 to "
    + std::to_string(kMaxThreads)
    + " (default: one per core); the picture is the\n"
      "same whatever N.\n"
      "Steps, applied in order (default: live):\n"
      "  live        one red figure, as the window's live view draws it\n"
      "  normal      the \"View Normal\" sweep\n"
      "  reflection  the \"View Reflection\" sweep\n"
      "  view3       the \"View 3\" sweep\n"
      "  view4       the \"View 4\" sweep\n"
      "  clear       fill the canvas with black\n"
      "Every PNG carries the recipe of its steps. --replay FILE draws the recipe of a PNG made by\n"
      "Figures, or of a recipe's text (FILE - is standard input), at its own canvas sizes, or on\n"
      "one canvas of --size; a step's error does not end the replay.\n"
    + "--film FILE writes the drawing as it unfolds, in place of a picture: an animated GIF, APNG\n"
      "or lossless WebP by FILE's suffix (.gif, .apng, .webp), whose frame k of N (--frames, 1 to\n"
    + std::to_string(kMaxFrames)
    + ", default 100) is exactly the canvas after the first k/N of the drawing's\n"
      "calls; --seconds S (above 0, at most 3600, default 4) is its length, each frame shown at\n"
      "least 20 ms. A GIF holds at most 256 colours and shows a frame at most 655.35 s.\n"
      "Exit status: "
    + std::to_string(kExitDrawn) + " drawn; " + std::to_string(kExitUsage)
    + " a usage error, a file that could not be written, or memory or\n"
      "another resource that ran out (no file is left), or a --replay FILE that holds no recipe;\n"
    + std::to_string(kExitDrawingError)
    + " a drawing step raised an error (the picture holds the pixels drawn up to it; a replay\n"
      "goes on with the next step); "
    + std::to_string(exitForSignal(SIGINT)) + " interrupted.\n";

// Joined by the compiler from adjacent literals, so FIGURES_VERSION has to expand to a string
// literal.
const char* const kVersion = "figures-render " FIGURES_VERSION "\n";

// Answers for the name alone, without writing anything. A name that does not exist, or a device
// that cannot be opened for writing, counts as no terminal.
bool writesToTerminal(const std::string& out)
{
    if (out == "-")
        return isatty(STDOUT_FILENO) == 1;
    // Only a character device can be a terminal; opening it must neither wait (a FIFO's reader)
    // nor make it our controlling terminal.
    struct stat st;
    // stat follows symbolic links, so a link to a terminal device is judged by its target.
    if (stat(out.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const int fd = open(out.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Asked before the close, after which the descriptor no longer refers to the device.
    const bool terminal = isatty(fd) == 1;
    close(fd);
    return terminal;
}

namespace {

// Names match exactly and by case: "view3" gives Step::view3, while "View3" or an empty text gives
// nothing.
std::optional<Step> parseStep(const std::string& text)
{
    // The array size must equal the number of rows: a spare element would hold a null name, which
    // the comparison with a std::string does not allow.
    static constexpr std::array<std::pair<const char*, Step>, 6> kSteps{{
        {"live", Step::live},
        {"normal", Step::normal},
        {"reflection", Step::reflection},
        {"view3", Step::view3},
        {"view4", Step::view4},
        {"clear", Step::clear},
    }};
    for (const auto& [name, step] : kSteps)
        if (text == name)
            return step;
    return std::nullopt;
}

// Writes width and height only on success, so a refused text leaves both as they were. "640x480"
// splits at index 3 into 640 and 480.
bool parseSize(const std::string& text, std::int32_t& width, std::int32_t& height)
{
    // The first x splits the text; in "1x2x3" the right part is "2x3", which the digit check then
    // refuses.
    const auto x = text.find('x');
    if (x == std::string::npos)
        return false;
    // Only plain decimal sides: "x" would otherwise read as a hexadecimal prefix.
    auto side = [](std::string_view s) -> std::optional<std::int32_t> {
        // Refuses signs and spaces too, and the empty side of texts such as "x480" or "640x".
        if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        return platform::tryStrToInt(s);
    };
    const auto w = side(std::string_view(text).substr(0, x));
    const auto h = side(std::string_view(text).substr(x + 1));
    // The tests for a missing side come first, since the later ones dereference the optionals.
    if (!w || !h || *w < 1 || *h < 1 || *w > kMaxSide || *h > kMaxSide)
        return false;
    // The area is checked apart, by the caller, for a message of its own.
    width = *w;
    height = *h;
    return true;
}

// The options other than the six values.
bool isOtherOption(const std::string& name)
{
    // A new option needs its name here and a branch in parseOptions. With the name alone, its
    // value would be consumed and ignored without a message.
    return name == "--size" || name == "--draw" || name == "--threads" || name == "--out"
           || name == "--replay" || name == "--film" || name == "--frames" || name == "--seconds";
}

}  // namespace

// When an option is repeated, the last value stands, except for --draw, whose steps add up. On
// success without help or version, steps holds at least one step and exactly one of out and film
// is set.
std::variant<Options, UsageError> parseOptions(const std::vector<std::string>& args)
{
    Options options;
    // Kept as a flag because the values themselves cannot tell: one given explicitly with its
    // default looks the same as one left out.
    bool stepsOrValues = false;  // which --replay does not go with
    // The pointers lead into the local options above, so parsed numbers land there directly.
    const std::pair<const char*, std::int32_t*> valueOptions[] = {
        {"--radius", &options.values.radius},   {"--phase-x", &options.values.phaseX},
        {"--phase-y", &options.values.phaseY},  {"--degree", &options.values.degree},
        {"--density", &options.values.density}, {"--gravity", &options.values.gravity},
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Splits at the first equals sign: "--out=a=b.png" becomes the name "--out" and the value
        // "a=b.png". The value is copied out before the name is cut short.
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        // Returns at once, so later arguments are not looked at and the missing --out is no error;
        // an error in an earlier argument still wins.
        if (name == "--help" || name == "-h") {
            options.help = true;
            return options;
        }
        if (name == "--version") {
            options.version = true;
            return options;
        }
        const bool valueOption = std::any_of(std::begin(valueOptions), std::end(valueOptions),
                                             [&](const auto& o) { return name == o.first; });
        // Tested before a value is fetched, so a misspelt option at the end is reported as unknown
        // and not as lacking a value.
        if (!valueOption && !isOtherOption(name))
            return UsageError{
                (name.starts_with('-') && name != "-" ? "unknown option " : "unexpected argument ")
                + name};
        if (!value) {
            if (i + 1 >= args.size())
                return UsageError{"option " + name + " needs a value"};
            // Takes the next argument whatever it starts with, which lets "--gravity -5" work, and
            // moves i past it so that the loop does not read it as an option.
            value = args[++i];
        }

        for (const auto& [option, field] : valueOptions) {
            if (name != option)
                continue;
            const auto parsed = platform::tryStrToInt(*value);
            // Separates a number too large for the input from text that is no number, for a
            // message that fits.
            if (!parsed && platform::isOutOfRange(*value))
                return UsageError{"option " + name + ": \"" + *value
                                  + "\" is out of range: the inputs hold -2147483648 to "
                                    "2147483647, or 8 hexadecimal digits"};
            if (!parsed)
                return UsageError{"option " + name + ": \"" + *value + "\" is not a whole number"};
            *field = *parsed;
        }
        if (valueOption) {
            stepsOrValues = true;
            continue;
        }

        if (name == "--size") {
            // Stores the sides straight into options; the area check below may still refuse them,
            // but then options is dropped with the error.
            if (!parseSize(*value, options.width, options.height))
                return UsageError{"option --size: \"" + *value
                                  + "\" is not WIDTHxHEIGHT with sides from 1 to "
                                  + std::to_string(kMaxSide)};
            // A recipe's limit, which the canvas keeps as a recipe's canvas does.
            if (std::int64_t{options.width} * options.height > kMaxArea)
                return UsageError{"option --size: the canvas " + *value + " has more than "
                                  + std::to_string(kMaxArea) + " pixels"};
            // Distinguishes an explicit "--size 1280x800" from the same default, which matters to
            // a replay.
            options.sizeGiven = true;
        } else if (name == "--draw") {
            const auto step = parseStep(*value);
            if (!step)
                return UsageError{"option --draw: \"" + *value + "\" is not a drawing step"};
            options.steps.push_back(*step);
            stepsOrValues = true;
        } else if (name == "--replay") {
            // An empty string in options means the option was not given, so an empty name has to
            // be refused here; --film and --out do the same.
            if (value->empty())
                return UsageError{"option --replay: the file name is empty"};
            options.replay = *value;
        } else if (name == "--threads") {
            const auto threads = platform::tryStrToInt(*value);
            // 0 is refused although Options uses it for every core: that choice is made by leaving
            // the option out.
            if (!threads || *threads < 1 || *threads > kMaxThreads)
                return UsageError{"option --threads: \"" + *value
                                  + "\" is not a number of threads from 1 to "
                                  + std::to_string(kMaxThreads)};
            options.threads = static_cast<unsigned>(*threads);
        } else if (name == "--film") {
            if (value->empty())
                return UsageError{"option --film: the file name is empty"};
            // The name is decoded only to find the format; the bytes as given are what is kept. A
            // suffix without a format is no error at this point and leaves filmFormat empty.
            options.filmFormat =
                platform::filmFormatFor(QFile::decodeName(QByteArray::fromStdString(*value)));
            options.film = *value;
        } else if (name == "--frames") {
            const auto frames = platform::tryStrToInt(*value);
            // The test for less than 1 precedes the cast, which would turn a negative number into
            // a huge unsigned one.
            if (!frames || *frames < 1 || std::uint32_t(*frames) > kMaxFrames)
                return UsageError{"option --frames: \"" + *value
                                  + "\" is not a number of frames from 1 to "
                                  + std::to_string(kMaxFrames)};
            options.frames = std::uint32_t(*frames);
        } else if (name == "--seconds") {
            char* end = nullptr;
            const double seconds = std::strtod(value->c_str(), &end);
            // The end pointer must have reached the terminator, so "4s" is refused. The range is
            // written as a negated condition because NaN fails every comparison and is thereby
            // refused as well.
            if (value->empty() || *end != '\0' || !(seconds > 0 && seconds <= 3600))
                return UsageError{"option --seconds: \"" + *value
                                  + "\" is not a length above 0 and at most 3600 seconds"};
            options.seconds = seconds;
        } else if (name == "--out") {
            if (value->empty())
                return UsageError{"option --out: the file name is empty"};
            options.format = *value == "-" ? platform::PictureFormat::png
                                           : platform::pictureFormatFor(QFile::decodeName(
                                               QByteArray::fromStdString(*value)));
            options.out = *value;
        }
    }
    // These checks wait until all arguments are read, since "--film" may come before or after
    // "--out".
    if (!options.film.empty() && !options.out.empty())
        return UsageError{"options --film and --out do not go together: a film is written in "
                          "place of a picture"};
    if (options.out.empty() && options.film.empty())
        return UsageError{"option --out FILE is required"};
    if (!options.replay.empty() && stepsOrValues)
        return UsageError{"option --replay draws the recipe's own steps and values: --draw and "
                          "the values do not go with it"};
    // Runs for a replay too, whose steps then hold one live step that was not asked for; code
    // using options has to look at replay first.
    if (options.steps.empty())
        options.steps.push_back(Step::live);
    return options;
}

}  // namespace render
