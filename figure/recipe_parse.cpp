/*
 * Turns a recipe's text into its list of steps, or into one error that names the line and the
 * reason. parseRecipe cuts the text into lines and checks sizes, line ends and bytes before it
 * reads any field; the first line must be the header, and each later line that is neither blank
 * nor a comment goes to parseStep. That reads the fields through a LineParser, which remembers the
 * first failure. A step joins the recipe only once its whole line has passed, and the steps
 * already added decide what the next line may hold.
 */
#include "figure/recipe.h"

#include "figure/recipe_internal.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>

// The parser looks at each line once, through a view of at most kMaxLineBytes, and keeps nothing
// but the steps; a count it reads is checked against the drawing's own (stopFits), never used to
// size or repeat anything.

namespace figures {

using namespace recipe_internal;

namespace {

// In the order of the fields array in parseStep, which uses one index for the value and its name.
constexpr const char* kValueNames[6] = {"radius", "phase-x", "phase-y",
                                        "degree", "density", "gravity"};

// The fields of a line, split at runs of spaces and tabs.
class Fields {
public:
    explicit Fields(std::string_view line) : rest_(line) {}
    std::optional<std::string_view> next()
    {
        // Blanks at the end of a line give nullopt, so they never count as an extra field.
        const auto start = rest_.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            return std::nullopt;
        rest_.remove_prefix(start);
        // find_first_of gives npos for a field that runs to the end of the line; the minimum turns
        // that into the length left, which remove_prefix needs.
        const auto end = std::min(rest_.find_first_of(" \t"), rest_.size());
        const std::string_view field = rest_.substr(0, end);
        rest_.remove_prefix(end);
        return field;
    }

private:
    // Points into the caller's text, as do the fields handed out, so the text must outlive them.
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
        // The sign is set aside only where negative values are allowed, so a width of "-5" is
        // reported as not a whole number rather than as out of range.
        const std::string_view digits = lo < 0 && f->starts_with('-') ? f->substr(1) : *f;
        T value{};
        const auto r = std::from_chars(f->data(), f->data() + f->size(), value);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos
            || r.ptr != f->data() + f->size()) {
            fail("the " + what + " " + quoted(*f) + " is not a whole number");
            return std::nullopt;
        }
        // On overflow from_chars still passes over all the digits but leaves value at 0. A count
        // of samples of 99999999999 would therefore pass the comparison with 0 to INT32_MAX; only
        // r.ec tells that it did not fit.
        if (r.ec != std::errc() || value < lo || value > hi) {
            fail("the " + what + " " + quoted(*f) + " is out of range (" + std::to_string(lo)
                 + " to " + std::to_string(hi) + ")");
            return std::nullopt;
        }
        return value;
    }
    std::optional<std::string_view> next() { return fields_.next(); }
    // Looks ahead on a copy, so the field it finds is still there for the next read.
    bool more() const
    {
        Fields rest = fields_;
        return rest.next().has_value();
    }
    // Keeps the first failure, the one nearest the cause; later ones on the line are dropped.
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
    // parseRecipe passes on only lines with something besides spaces and tabs, so there is a first
    // field to dereference.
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
            // Both sides can keep their own limit while their product breaks the one on area, so
            // the product needs a check of its own.
            if (!canvasFits(*w, *h))
                p.fail("the canvas " + std::to_string(*w) + "x" + std::to_string(*h)
                       + " has more than " + std::to_string(Recipe::kMaxArea) + " pixels");
        }
    } else if (drawsFigures(step.kind)) {
        std::int32_t* const fields[6] = {&step.values.radius,  &step.values.phaseX,
                                         &step.values.phaseY,  &step.values.degree,
                                         &step.values.density, &step.values.gravity};
        // The loop ends at the first bad value. A value need only fit 32 bits: a density or phase
        // of 0 is accepted here.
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
                    // The passes are optional, so they are looked for before they are read;
                    // reading them outright would make their absence an error. Without them the
                    // stop keeps its default.
                    if (p.more()) {
                        if (const auto passes = p.number<int>("count of passes", 0, 255))
                            step.stopped->passes = static_cast<std::uint8_t>(*passes);
                    }
                    // Waits for the passes, since stopFits judges the stop as a whole against what
                    // the step's own values draw.
                    if (!p.error && !fits(step))
                        p.fail("stopped after " + std::to_string(*calls) + " calls, "
                               + std::to_string(step.stopped->passes) + " passes and "
                               + std::to_string(*samples)
                               + " samples, which is beyond what the drawing draws");
                }
            }
        }
    }
    // Catches leftovers for every kind of step. "clear 5" reads no fields of its own, so the 5 is
    // refused here.
    if (!p.error) {
        if (const auto extra = p.next())
            p.fail("unexpected " + quoted(*extra) + " at the end of the step");
    }
    if (p.error)
        return *p.error;
    return step;
}

}  // namespace

std::string RecipeError::text() const { return "line " + std::to_string(line) + ": " + message; }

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
        // Counts the header, empty lines and comments too, so that the number in a message is the
        // line's place in the text.
        if (++number > Recipe::kMaxLines)
            return RecipeError{number, "the recipe has more than "
                                           + std::to_string(Recipe::kMaxLines) + " lines"};
        // A line is looked for only as far as a line may reach.
        const std::string_view window = text.substr(pos, Recipe::kMaxLineBytes + 1);
        const auto newline = window.find('\n');
        if (newline == std::string_view::npos) {
            // The window is one byte longer than the longest line, so a line of exactly
            // kMaxLineBytes still shows its newline. A full window without one means the line is
            // too long; a shorter one means that the text ran out.
            if (window.size() > Recipe::kMaxLineBytes)
                return RecipeError{number, "the line is longer than "
                                               + std::to_string(Recipe::kMaxLineBytes) + " bytes"};
            return RecipeError{number, "the recipe is truncated: its last line has no end"};
        }
        const std::string_view line = window.substr(0, newline);
        pos += newline + 1;
        for (const char c : line) {
            // Where char is signed, bytes from 0x80 up are negative and fail the first comparison;
            // where it is unsigned, they fail the second. A carriage return is refused as well, so
            // lines must end in a bare newline.
            if ((c < ' ' || c > '~') && c != '\t') {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(c));
                const std::string byte = std::string("a byte that is no part of a recipe: ") + hex;
                return RecipeError{number, number == 1 ? "not a " + std::string(kHeader) : byte};
            }
        }
        if (number == 1) {
            std::string_view rest = line;
            if (!rest.starts_with(kHeader) || !rest.substr(kHeader.size()).starts_with(' '))
                return RecipeError{1, "not a " + std::string(kHeader)
                                          + " (it does not begin with \"" + std::string(kHeader)
                                          + " " + std::to_string(Recipe::kVersion) + "\")"};
            rest.remove_prefix(kHeader.size() + 1);
            // The rest of the line must be the version exactly: even a trailing space makes it
            // another version.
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
        // Canvases that fit one by one may not fit together, as the extent takes the largest width
        // and the largest height: 1000x10 followed by 10x1000 is 10000 pixels each but spans
        // 1000000.
        if (parsed.kind == StepKind::canvas && !extentFits(recipe, parsed))
            return RecipeError{number, "with the canvas sizes before it, the canvas spans more "
                                       "than "
                                           + std::to_string(Recipe::kMaxArea) + " pixels"};
        recipe.add(parsed);
    }
    if (number == 0)
        return RecipeError{1, "not a " + std::string(kHeader) + " (it is empty)"};
    // Reached when only blank lines and comments follow the header; the error names the line after
    // the last, where the canvas step would have stood.
    if (recipe.steps().empty())
        return RecipeError{number + 1, "the recipe ends before its canvas size"};
    return recipe;
}

}  // namespace figures
