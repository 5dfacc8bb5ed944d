#include "figure/recipe.h"

#include "platform/errors.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <utility>
#include <variant>

// The text: a header line "Figures recipe 1", then one step a line, fields separated by spaces:
//   canvas WIDTH HEIGHT
//   live|normal|reflection|view3|view4 RADIUS PHASEX PHASEY DEGREE DENSITY GRAVITY
//       [stopped CALLS SAMPLES [PASSES]]
//   clear
//   blank
// Empty lines and lines starting with '#' are skipped. Numbers are plain decimal. The parser
// looks at each line once, through a view of at most kMaxLineBytes, and keeps nothing but the
// steps; a count it reads is checked against the drawing's own (stopFits), never used to size or
// repeat anything.

namespace figures {
namespace {

constexpr std::string_view kHeader = "Figures recipe";

struct Name {
    std::string_view text;
    StepKind kind;
};
constexpr std::array<Name, 8> kNames{{
    {"canvas", StepKind::canvas},
    {"live", StepKind::live},
    {"normal", StepKind::normal},
    {"reflection", StepKind::reflection},
    {"view3", StepKind::view3},
    {"view4", StepKind::view4},
    {"clear", StepKind::clear},
    {"blank", StepKind::blank},
}};

std::string_view nameOf(StepKind kind)
{
    for (const Name& n : kNames)
        if (n.kind == kind)
            return n.text;
    return {};
}

constexpr const char* kValueNames[6] = {"radius", "phase-x", "phase-y",
                                        "degree", "density", "gravity"};

bool drawsFigures(StepKind kind) { return kind == StepKind::live || sweepOf(kind).has_value(); }

bool fits(const RecipeStep& step)
{
    if (!step.stopped)
        return true;
    if (const auto variant = sweepOf(step.kind))
        return stopFits(*variant, step.values, *step.stopped);
    return stopFits(std::vector{liveCall(step.values)}, *step.stopped);
}

bool canvasFits(std::int32_t width, std::int32_t height)
{
    return width >= 1 && height >= 1 && width <= Recipe::kMaxSide && height <= Recipe::kMaxSide
           && std::int64_t{width} * height <= Recipe::kMaxArea;
}

// Whether a canvas step keeps the limits, its sides and the extent it makes with recipe's.
bool extentFits(const Recipe& recipe, const RecipeStep& step)
{
    const auto [width, height] = recipe.extent();
    return canvasFits(step.width, step.height)
           && std::int64_t{std::max(width, step.width)} * std::max(height, step.height)
                  <= Recipe::kMaxArea;
}

}  // namespace

std::string stepText(const RecipeStep& step)
{
    std::string line(nameOf(step.kind));
    auto number = [&](auto value) {
        line += ' ';
        line += std::to_string(value);
    };
    if (step.kind == StepKind::canvas) {
        number(step.width);
        number(step.height);
    } else if (drawsFigures(step.kind)) {
        const Parameters& v = step.values;
        for (std::int32_t value : {v.radius, v.phaseX, v.phaseY, v.degree, v.density, v.gravity})
            number(value);
        if (step.stopped) {
            line += " stopped";
            number(step.stopped->calls);
            number(step.stopped->samples);
            if (step.stopped->passes > 0)
                number(static_cast<int>(step.stopped->passes));
        }
    }
    return line;
}

namespace {

// The fields of a line, split at runs of spaces and tabs.
class Fields {
public:
    explicit Fields(std::string_view line) : rest_(line) {}
    std::optional<std::string_view> next()
    {
        const auto start = rest_.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            return std::nullopt;
        rest_.remove_prefix(start);
        const auto end = std::min(rest_.find_first_of(" \t"), rest_.size());
        const std::string_view field = rest_.substr(0, end);
        rest_.remove_prefix(end);
        return field;
    }

private:
    std::string_view rest_;
};

// A field quoted in a message, cut short if long.
std::string quoted(std::string_view field)
{
    constexpr std::size_t kShown = 24;
    std::string out(1, '"');
    out.append(field.substr(0, kShown));
    out.append(field.size() > kShown ? "...\"" : "\"");
    return out;
}

class LineParser {
public:
    LineParser(std::string_view line, std::size_t number) : fields_(line), number_(number) {}

    std::optional<RecipeError> error;

    std::optional<std::string_view> field(const std::string& what)
    {
        auto f = fields_.next();
        if (!f)
            fail("the line ends before the " + what);
        return f;
    }
    // A plain decimal number (with a minus sign if lo < 0) in [lo, hi].
    template <class T>
    std::optional<T> number(const std::string& what, T lo, T hi)
    {
        const auto f = field(what);
        if (!f)
            return std::nullopt;
        const std::string_view digits = lo < 0 && f->starts_with('-') ? f->substr(1) : *f;
        T value{};
        const auto r = std::from_chars(f->data(), f->data() + f->size(), value);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos
            || r.ptr != f->data() + f->size()) {
            fail("the " + what + " " + quoted(*f) + " is not a whole number");
            return std::nullopt;
        }
        if (r.ec != std::errc() || value < lo || value > hi) {
            fail("the " + what + " " + quoted(*f) + " is out of range (" + std::to_string(lo)
                 + " to " + std::to_string(hi) + ")");
            return std::nullopt;
        }
        return value;
    }
    std::optional<std::string_view> next() { return fields_.next(); }
    bool more() const
    {
        Fields rest = fields_;
        return rest.next().has_value();
    }
    void fail(std::string message)
    {
        if (!error)
            error = RecipeError{number_, std::move(message)};
    }

private:
    Fields fields_;
    std::size_t number_;
};

// The step on a line that is neither the header nor skipped, or why it is none.
std::variant<RecipeStep, RecipeError> parseStep(std::string_view line, std::size_t number,
                                                bool first)
{
    LineParser p(line, number);
    RecipeStep step;
    const auto name = p.next();
    const auto known =
        std::find_if(kNames.begin(), kNames.end(), [&](const Name& n) { return n.text == *name; });
    if (known == kNames.end())
        return RecipeError{number, "unknown step " + quoted(*name)};
    step.kind = known->kind;
    if (first && step.kind != StepKind::canvas)
        return RecipeError{number,
                           "the first step must be the canvas's size, not " + quoted(*name)};
    if (step.kind == StepKind::canvas) {
        const auto w = p.number<std::int32_t>("width", 1, Recipe::kMaxSide);
        const auto h = w ? p.number<std::int32_t>("height", 1, Recipe::kMaxSide) : std::nullopt;
        if (w && h) {
            step.width = *w;
            step.height = *h;
            if (!canvasFits(*w, *h))
                p.fail("the canvas " + std::to_string(*w) + "x" + std::to_string(*h)
                       + " has more than " + std::to_string(Recipe::kMaxArea) + " pixels");
        }
    } else if (drawsFigures(step.kind)) {
        std::int32_t* const fields[6] = {&step.values.radius,  &step.values.phaseX,
                                         &step.values.phaseY,  &step.values.degree,
                                         &step.values.density, &step.values.gravity};
        for (int i = 0; i < 6 && !p.error; ++i) {
            if (const auto v = p.number<std::int32_t>(kValueNames[i], INT32_MIN, INT32_MAX))
                *fields[i] = *v;
        }
        if (!p.error) {
            if (const auto word = p.next()) {
                if (*word != "stopped")
                    return RecipeError{number, "unexpected " + quoted(*word)
                                                   + " after the six values (\"stopped\"?)"};
                const auto calls = p.number<std::uint64_t>("count of calls", 0, UINT64_MAX);
                const auto samples =
                    calls ? p.number<std::int32_t>("count of samples", 0, INT32_MAX) : std::nullopt;
                if (calls && samples) {
                    step.stopped = DrawingStop{*calls, *samples};
                    if (p.more()) {
                        if (const auto passes = p.number<int>("count of passes", 0, 255))
                            step.stopped->passes = static_cast<std::uint8_t>(*passes);
                    }
                    if (!p.error && !fits(step))
                        p.fail("stopped after " + std::to_string(*calls) + " calls, "
                               + std::to_string(step.stopped->passes) + " passes and "
                               + std::to_string(*samples)
                               + " samples, which is beyond what the drawing draws");
                }
            }
        }
    }
    if (!p.error) {
        if (const auto extra = p.next())
            p.fail("unexpected " + quoted(*extra) + " at the end of the step");
    }
    if (p.error)
        return *p.error;
    return step;
}

}  // namespace

std::optional<SweepVariant> sweepOf(StepKind kind)
{
    switch (kind) {
    case StepKind::normal: return SweepVariant::normal;
    case StepKind::reflection: return SweepVariant::reflection;
    case StepKind::view3: return SweepVariant::view3;
    case StepKind::view4: return SweepVariant::view4;
    default: return std::nullopt;
    }
}

std::string RecipeError::text() const { return "line " + std::to_string(line) + ": " + message; }

void Recipe::add(const RecipeStep& step)
{
    if (steps_.empty() && step.kind != StepKind::canvas)
        throw std::invalid_argument("a recipe starts with its canvas");
    if (step.kind == StepKind::canvas && !extentFits(*this, step))
        throw std::invalid_argument("the canvas is beyond a recipe's limits");
    if (!figures::fits(step))
        throw std::invalid_argument("the drawing stops beyond its end");
    if (steps_.empty())
        bytes_ = kHeader.size() + 3;
    bytes_ += stepText(step).size() + 1;
    steps_.push_back(step);
    if (step.kind == StepKind::canvas) {
        extentWidth_ = std::max(extentWidth_, step.width);
        extentHeight_ = std::max(extentHeight_, step.height);
    }
}

void Recipe::addCanvas(std::int32_t width, std::int32_t height)
{
    RecipeStep step;
    step.kind = StepKind::canvas;
    step.width = width;
    step.height = height;
    // A size changes nothing drawn, only what the next steps reach: of sizes one after the other
    // only the last counts, and a size the canvas has already adds nothing.
    const auto current = std::find_if(steps_.rbegin(), steps_.rend(), [](const RecipeStep& s) {
        return s.kind == StepKind::canvas;
    });
    if (current != steps_.rend() && current->width == width && current->height == height)
        return;
    if (steps_.empty() || steps_.back().kind != StepKind::canvas) {
        add(step);
        return;
    }
    const RecipeStep replaced = steps_.back();
    truncate(steps_.size() - 1);
    try {
        add(step);
    } catch (const std::invalid_argument&) {
        add(replaced);
        throw;
    }
}

void Recipe::addLive(const Parameters& values, std::optional<DrawingStop> stopped)
{
    add({StepKind::live, 0, 0, values, stopped});
}

void Recipe::addSweep(SweepVariant variant, const Parameters& values,
                      std::optional<DrawingStop> stopped)
{
    add({stepOf(variant), 0, 0, values, stopped});
}

void Recipe::addClear() { add({StepKind::clear, 0, 0, {}, std::nullopt}); }
void Recipe::addBlank() { add({StepKind::blank, 0, 0, {}, std::nullopt}); }

void Recipe::truncate(std::size_t count)
{
    while (steps_.size() > count) {
        bytes_ -= stepText(steps_.back()).size() + 1;
        steps_.pop_back();
    }
    if (steps_.empty())
        bytes_ = 0;
    extentWidth_ = extentHeight_ = 0;
    for (const RecipeStep& step : steps_) {
        if (step.kind == StepKind::canvas) {
            extentWidth_ = std::max(extentWidth_, step.width);
            extentHeight_ = std::max(extentHeight_, step.height);
        }
    }
}

std::optional<Parameters> Recipe::lastValues() const
{
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it)
        if (drawsFigures(it->kind))
            return it->values;
    return std::nullopt;
}

std::string Recipe::text() const
{
    std::string text;
    text.reserve(bytes_);
    text += kHeader;
    text += ' ';
    text += std::to_string(kVersion);
    text += '\n';
    for (const RecipeStep& step : steps_) {
        text += stepText(step);
        text += '\n';
    }
    return text;
}

bool Recipe::fits() const { return steps_.size() + 1 <= kMaxLines && bytes_ <= kMaxBytes; }

std::variant<Recipe, RecipeError> parseRecipe(std::string_view text)
{
    if (text.size() > Recipe::kMaxBytes) {
        const auto lines = std::count(text.begin(), text.begin() + Recipe::kMaxBytes, '\n');
        return RecipeError{static_cast<std::size_t>(lines) + 1,
                           "the recipe is longer than " + std::to_string(Recipe::kMaxBytes)
                               + " bytes"};
    }
    Recipe recipe;
    std::size_t number = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        if (++number > Recipe::kMaxLines)
            return RecipeError{number, "the recipe has more than "
                                           + std::to_string(Recipe::kMaxLines) + " lines"};
        // A line is looked for only as far as a line may reach.
        const std::string_view window = text.substr(pos, Recipe::kMaxLineBytes + 1);
        const auto newline = window.find('\n');
        if (newline == std::string_view::npos) {
            if (window.size() > Recipe::kMaxLineBytes)
                return RecipeError{number, "the line is longer than "
                                               + std::to_string(Recipe::kMaxLineBytes) + " bytes"};
            return RecipeError{number, "the recipe is truncated: its last line has no end"};
        }
        const std::string_view line = window.substr(0, newline);
        pos += newline + 1;
        for (const char c : line) {
            if ((c < ' ' || c > '~') && c != '\t') {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(c));
                const std::string byte = std::string("a byte that is no part of a recipe: ") + hex;
                return RecipeError{number, number == 1 ? "not a Figures recipe" : byte};
            }
        }
        if (number == 1) {
            std::string_view rest = line;
            if (!rest.starts_with(kHeader) || !rest.substr(kHeader.size()).starts_with(' '))
                return RecipeError{1, "not a Figures recipe (it does not begin with \""
                                          + std::string(kHeader) + " "
                                          + std::to_string(Recipe::kVersion) + "\")"};
            rest.remove_prefix(kHeader.size() + 1);
            if (rest != std::to_string(Recipe::kVersion))
                return RecipeError{1, "recipe version " + quoted(rest)
                                          + " is not one this program reads (it reads version "
                                          + std::to_string(Recipe::kVersion) + ")"};
            continue;
        }
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos || line[start] == '#')
            continue;
        auto step = parseStep(line, number, recipe.steps().empty());
        if (auto* error = std::get_if<RecipeError>(&step))
            return std::move(*error);
        const RecipeStep& parsed = std::get<RecipeStep>(step);
        if (parsed.kind == StepKind::canvas && !extentFits(recipe, parsed))
            return RecipeError{number, "with the canvas sizes before it, the canvas spans more "
                                       "than "
                                           + std::to_string(Recipe::kMaxArea) + " pixels"};
        recipe.add(parsed);
    }
    if (number == 0)
        return RecipeError{1, "not a Figures recipe (it is empty)"};
    if (recipe.steps().empty())
        return RecipeError{number + 1, "the recipe ends before its canvas size"};
    return recipe;
}

RecipeCanvas::RecipeCanvas(std::int32_t extentWidth, std::int32_t extentHeight)
    : pixels_(static_cast<std::size_t>(extentWidth) * static_cast<std::size_t>(extentHeight),
              kBlack),
      stride_(extentWidth), extentHeight_(extentHeight), width_(extentWidth), height_(extentHeight)
{
}

void RecipeCanvas::resize(std::int32_t width, std::int32_t height)
{
    width_ = std::clamp(width, 0, stride_);
    height_ = std::clamp(height, 0, extentHeight_);
}

void RecipeCanvas::fill(Color color)
{
    for (std::int32_t y = 0; y < height_; ++y) {
        auto* row =
            pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_);
        std::fill(row, row + width_, color);
    }
}

RecipeReplay::RecipeReplay(const Recipe& recipe, RecipeCanvas& canvas, DrawingOptions options)
    : steps_(recipe.steps()), canvas_(canvas), options_(options)
{
    for (const RecipeStep& step : steps_) {
        if (step.stopped)
            callsTotal_ += static_cast<long double>(step.stopped->calls);
        else if (const auto variant = sweepOf(step.kind))
            callsTotal_ += sweepCallCount(step.values);
        else if (step.kind == StepKind::live)
            callsTotal_ += 1;
    }
}

RecipeReplay::~RecipeReplay() = default;

void RecipeReplay::startNext()
{
    const RecipeStep& step = steps_[next_++];
    switch (step.kind) {
    case StepKind::canvas: canvas_.resize(step.width, step.height); break;
    case StepKind::clear:
    case StepKind::blank: canvas_.fill(kBlack); break;
    default: {
        DrawingOptions options = options_;
        options.stop = step.stopped;
        if (const auto variant = sweepOf(step.kind))
            drawing_ = std::make_unique<Drawing>(*variant, step.values, options);
        else
            drawing_ = std::make_unique<Drawing>(std::vector{liveCall(step.values)}, options);
        break;
    }
    }
}

bool RecipeReplay::stepFor(std::chrono::nanoseconds slice)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + slice;
    // Clears, blankings and canvas changes are pieces of work too, each of them up to a whole
    // canvas's memory: a recipe of thousands of them returns to its caller between them.
    while (!drawing_ && next_ < steps_.size()) {
        startNext();
        if (!drawing_ && Clock::now() >= end)
            return !done();
    }
    if (!drawing_)
        return false;
    try {
        drawing_->stepFor(canvas_, std::max(end - Clock::now(), Clock::duration::zero()));
    } catch (const platform::Exception& e) {
        finish(platform::withFullStop(e.what()));
        return !done();
    }
    if (drawing_->done())
        finish(std::nullopt);
    return !done();
}

void RecipeReplay::run()
{
    while (stepFor(std::chrono::seconds(1))) {
    }
}

void RecipeReplay::finish(std::optional<std::string> error)
{
    if (error)
        errors_.push_back({next_ - 1, std::move(*error)});
    callsBefore_ += drawing_->callsTotal();
    drawing_.reset();
}

long double RecipeReplay::callsDone() const
{
    if (!drawing_)
        return callsBefore_;
    return callsBefore_ + drawing_->fractionDone() * drawing_->callsTotal();
}

StepKind stepOf(SweepVariant variant)
{
    switch (variant) {
    case SweepVariant::normal: return StepKind::normal;
    case SweepVariant::reflection: return StepKind::reflection;
    case SweepVariant::view3: return StepKind::view3;
    case SweepVariant::view4: return StepKind::view4;
    }
    return StepKind::normal;
}

}  // namespace figures
