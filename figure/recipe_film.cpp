#include "figure/recipe_film.h"

#include "figure/plot.h"
#include "figure/samples_simd.h"
#include "platform/errors.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

// A sweep step is one drawing that pauses at each frame's count (the engine's pauses): the canvas
// at a pause is the literal prefix, and the drawing's threads compute on while the frame is
// taken. A step's stop, with its part of a call, is the drawing's.

namespace figures {
namespace {

// Samples of a live figure drawn between looks at the clock.
constexpr std::int32_t kLiveSamples = 1 << 14;

using Clock = std::chrono::steady_clock;

std::uint64_t sweepCalls(const Parameters& values)
{
    const long double calls = sweepCallCount(values);
    if (calls > static_cast<long double>(std::numeric_limits<std::int64_t>::max()))
        throw std::invalid_argument("the drawing has too many calls for a film");
    return static_cast<std::uint64_t>(calls);
}

// The samples a live step draws: its figure's, or as many as it stopped after; an error in its
// point count leaves -1.
std::int32_t liveSamplesOf(const RecipeStep& step)
{
    std::int32_t n = 0;
    if (pointCount(figureOf(liveCall(step.values)), n) != FpError::none)
        return -1;
    if (step.stopped && step.stopped->calls == 0)
        return step.stopped->samples;
    return std::max(n, 0);
}

bool isDrawing(StepKind kind) { return kind == StepKind::live || sweepOf(kind).has_value(); }

// The units a drawing step counts: its calls, and a stop's part of a call as one more.
std::uint64_t unitsOf(const RecipeStep& step)
{
    if (step.kind == StepKind::live)
        return 1;
    if (step.stopped)
        return step.stopped->calls + (step.stopped->samples > 0 || step.stopped->passes > 0);
    return sweepIsEmpty(step.values) ? 0 : sweepCalls(step.values);
}

}  // namespace

RecipeFilm::RecipeFilm(const Recipe& recipe, RecipeCanvas& canvas, std::uint32_t frames,
                       bool stopAtError, DrawingOptions options)
    : steps_(recipe.steps()), canvas_(canvas), options_(options), stopAtError_(stopAtError),
      frames_(std::max<std::uint32_t>(frames, 1)), asked_(frames_)
{
    for (const RecipeStep& step : steps_) {
        if (step.kind == StepKind::canvas) {
            width_ = step.width;
            height_ = step.height;
        } else if (isDrawing(step.kind)) {
            total_ += unitsOf(step);
            if (total_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                throw std::invalid_argument("the drawing has too many calls for a film");
        }
    }
}

RecipeFilm::~RecipeFilm() = default;

long double RecipeFilm::callsDone() const
{
    long double done = static_cast<long double>(done_);
    if (inStep_ && live_ && liveSamples_ > 0)
        done += static_cast<long double>(liveDone_) / liveSamples_;
    return done;
}

RecipeFilm::Target RecipeFilm::target() const
{
    const std::uint32_t k = shown_ + 1;
    if (k >= asked_)
        return {total_, 0, true};
    const unsigned __int128 product = static_cast<unsigned __int128>(k) * total_;
    return {static_cast<std::uint64_t>(product / asked_),
            static_cast<std::uint32_t>(product % asked_), false};
}

std::int32_t RecipeFilm::samplesAt(const Target& t, std::int32_t samples) const
{
    return static_cast<std::int32_t>(static_cast<std::uint64_t>(t.remainder)
                                     * static_cast<std::uint64_t>(samples) / asked_);
}

bool RecipeFilm::reached(const Target& t) const
{
    if (t.last)
        return next_ == steps_.size() && !inStep_;
    if (done_ < t.calls)
        return false;
    if (t.remainder == 0)
        return true;
    // The frame ends within the unit at t.calls: only a live figure's samples share one out.
    if (inStep_)
        return !live_ || liveDone_ >= samplesAt(t, liveSamples_);
    for (std::size_t i = next_; i < steps_.size(); ++i) {
        // Steps that are no drawing, or draw no call, come before the unit at t.calls.
        if (!isDrawing(steps_[i].kind) || unitsOf(steps_[i]) == 0)
            continue;
        return steps_[i].kind != StepKind::live
               || samplesAt(t, std::max(liveSamplesOf(steps_[i]), 0)) == 0;
    }
    return true;
}

RecipeFilm::Progress RecipeFilm::drawFor(std::chrono::nanoseconds slice)
{
    if (shown_ >= frames_)
        return Progress::done;
    const auto end = Clock::now() + slice;
    do {
        const Target t = target();
        if (ended_ || reached(t)) {
            ++shown_;
            return Progress::frame;
        }
        advance(t, end);
    } while (Clock::now() < end);
    return Progress::drawing;
}

std::vector<std::uint64_t> RecipeFilm::framePauses(std::uint64_t from) const
{
    // The step's units are those after stepStart_; a frame at its end comes with the step's end,
    // but one just before a stop's part of a call needs a pause of its own.
    std::vector<std::uint64_t> pauses;
    for (std::uint64_t k = shown_ + 1; k < asked_; ++k) {
        const auto calls =
            static_cast<std::uint64_t>(static_cast<unsigned __int128>(k) * total_ / asked_);
        if (calls <= stepStart_ + from)
            continue;
        const std::uint64_t in = calls - stepStart_;
        if (in > stepCalls_ || (in == stepCalls_ && !stepRest_))
            break;
        if (pauses.empty() || pauses.back() != in)
            pauses.push_back(in);
    }
    return pauses;
}

void RecipeFilm::startStep()
{
    const RecipeStep& step = steps_[next_++];
    switch (step.kind) {
    case StepKind::canvas: canvas_.resize(step.width, step.height); return;
    case StepKind::clear:
    case StepKind::blank: canvas_.fill(kBlack); return;
    default: break;
    }
    inStep_ = true;
    stepStart_ = done_;
    live_ = step.kind == StepKind::live;
    stepRest_ = false;
    if (live_) {
        liveSamples_ = liveSamplesOf(step);
        liveDone_ = 0;
        if (liveSamples_ < 0) {
            std::int32_t n = 0;
            const FpError error = pointCount(figureOf(liveCall(step.values)), n);
            try {
                throwFpError(error);
            } catch (const platform::Exception& e) {
                endStep(platform::withFullStop(e.what()));
            }
        }
        return;
    }
    stepCalls_ = unitsOf(step);
    if (step.stopped) {
        stepCalls_ = step.stopped->calls;
        stepRest_ = step.stopped->samples > 0 || step.stopped->passes > 0;
    }
    if (stepCalls_ == 0 && !stepRest_)
        endStep(std::nullopt);
}

void RecipeFilm::endChunk()
{
    if (!chunk_)
        return;
    work_ += chunk_->work();
    chunk_.reset();
}

void RecipeFilm::endStep(std::optional<std::string> error)
{
    endChunk();
    inStep_ = false;
    const std::uint64_t units = live_ ? 1 : stepCalls_ + (stepRest_ ? 1 : 0);
    if (error) {
        errors_.push_back({next_ - 1, std::move(*error)});
        if (stopAtError_) {
            ended_ = true;
            frames_ = shown_ + 1;
            return;
        }
    }
    done_ = stepStart_ + units;
}

void RecipeFilm::drawLive(std::int32_t upTo, Clock::time_point end)
{
    const PlotCall call = liveCall(steps_[next_ - 1].values);
    const Figure figure = figureOf(call);
    std::int32_t n = 0;
    pointCount(figure, n);
    const std::uint8_t cls = shiftClass(call.shift);
    // As PlotFigure writes them: computed a few blocks at a time, written in order.
    constexpr std::int32_t kAtOnce = 4 * kBlock;
    RawSample computed[kAtOnce];
    std::uint64_t referred = 0;
    const std::int32_t stop = std::min(upTo, liveDone_ + kLiveSamples);
    do {
        const std::int32_t last = liveDone_ + std::min(kAtOnce, stop - liveDone_);
        FpError error = FpError::none;
        const std::int32_t drawn =
            simd::computeRange(figure, n, liveDone_, last, computed, error, referred);
        for (std::int32_t i = liveDone_; i < drawn; ++i)
            plotSample(canvas_, computed[i - liveDone_], cls, call.color);
        liveDone_ = drawn;
        if (drawn < last)
            throwFpError(error);
    } while (liveDone_ < stop && Clock::now() < end);
}

void RecipeFilm::advance(const Target& t, Clock::time_point end)
{
    if (!inStep_) {
        startStep();
        return;
    }
    const RecipeStep& step = steps_[next_ - 1];
    try {
        if (live_) {
            const std::int32_t upTo =
                done_ == t.calls && !t.last ? samplesAt(t, liveSamples_) : liveSamples_;
            if (liveDone_ < upTo)
                drawLive(upTo, end);
            if (liveDone_ == liveSamples_)
                endStep(std::nullopt);
            return;
        }
        if (!chunk_) {
            // The step's calls from those drawn on to its end or its stop, in one drawing that
            // pauses at each frame's count on the way.
            DrawingOptions options = options_;
            options.from = done_ - stepStart_;
            options.stop = step.stopped;
            options.pauses = framePauses(options.from);
            chunkPauses_ = options.pauses;
            pausesSeen_ = 0;
            chunk_ = std::make_unique<Drawing>(*sweepOf(step.kind), step.values, options);
        }
        chunk_->stepFor(canvas_, std::max(end - Clock::now(), Clock::duration::zero()));
        while (pausesSeen_ < chunk_->pausesReached())
            done_ = stepStart_ + chunkPauses_[pausesSeen_++];
        if (chunk_->done()) {
            endChunk();
            endStep(std::nullopt);
        }
    } catch (const platform::Exception& e) {
        endStep(platform::withFullStop(e.what()));
    }
}

}  // namespace figures
