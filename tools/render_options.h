#pragma once
// Command-line options of figures-render.

#include "figure/sweeps.h"
#include "platform/film.h"
#include "platform/picture.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace render {

enum class Step { live, normal, reflection, view3, view4, clear };

struct Options {
    std::int32_t width = 1280;
    std::int32_t height = 800;
    figures::Parameters values;  // the window's start values
    std::vector<Step> steps;     // empty on the command line means one live step
    std::string out;             // the file name's bytes as given; "-" is standard output
    // From out's suffix, PNG for "-"; none for any other suffix, which only an existing device or
    // FIFO may have.
    std::optional<platform::PictureFormat> format;
    unsigned threads = 0;  // threads that compute samples; 0 means every core
    bool help = false;
    bool version = false;
    // --replay: the file whose recipe is drawn instead of the steps ("-" is standard input),
    // on one canvas of the size given, if one is.
    std::string replay;
    bool sizeGiven = false;
    // --film: the film written in place of a picture (its name's bytes), its format by suffix
    // (none for a device or FIFO without one), its frames and its length in seconds.
    std::string film;
    std::optional<platform::FilmFormat> filmFormat;
    std::uint32_t frames = 100;
    double seconds = 4;
};

// The most frames a film has.
inline constexpr std::uint32_t kMaxFrames = 10000;

// A usage error: the message says which option and which text.
struct UsageError {
    std::string message;
};

std::variant<Options, UsageError> parseOptions(const std::vector<std::string>& args);

extern const std::string kUsage;
// The --version text: the program's name and version, on one line.
extern const char* const kVersion;

// Whether a picture for out would go to a terminal: "-" on a terminal, or a terminal device.
bool writesToTerminal(const std::string& out);

}  // namespace render
