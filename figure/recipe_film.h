#pragma once
// A recipe drawn once as a film: frame k of N is the canvas after the first floor(k * C / N) of
// the drawing's C literal PlotCall calls (a live figure's samples share out its one call), taken
// at the engine's exact stops while the drawing goes on.

#include "figure/engine.h"
#include "figure/recipe.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace figures {

class RecipeFilm {
public:
    enum class Progress { drawing, frame, done };

    // The recipe must outlive the film; frames is at least 1. stopAtError ends the film at the
    // first step that raises an error, its last frame the canvas as the error left it; otherwise
    // the drawing goes on with the next step, as a replay does. Throws std::invalid_argument for
    // a drawing of more than 2^63 calls.
    RecipeFilm(const Recipe& recipe, RecipeCanvas& canvas, std::uint32_t frames, bool stopAtError,
               DrawingOptions options = {});
    ~RecipeFilm();
    RecipeFilm(const RecipeFilm&) = delete;
    RecipeFilm& operator=(const RecipeFilm&) = delete;

    // Draws on for about slice; frame when the canvas shows the next frame (framesShown() counts
    // it), done once the last frame has been shown.
    Progress drawFor(std::chrono::nanoseconds slice);

    std::uint32_t framesShown() const { return shown_; }
    // The frames the film has: fewer than asked for when an error ended it.
    std::uint32_t frames() const { return frames_; }
    // The film's size: the canvas's last visible size, its frames the top left of the canvas.
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    // Steps finished, and the errors they raised.
    std::size_t stepsDone() const { return next_ - (inStep_ ? 1 : 0); }
    const std::vector<RecipeReplay::StepError>& errors() const { return errors_; }
    // Literal calls in all and done (a live figure's share counted).
    long double callsTotal() const { return static_cast<long double>(total_); }
    long double callsDone() const;
    // What the engine's drawings of the sweeps computed and wrote so far, those finished.
    const DrawingWork& work() const { return work_; }

private:
    // The next frame's: whole units, and the remainder of k * C / N, which shares out the samples
    // of a live figure at calls; the last frame is the drawing's end.
    struct Target {
        std::uint64_t calls;
        std::uint32_t remainder;
        bool last;
    };
    Target target() const;
    std::int32_t samplesAt(const Target& t, std::int32_t samples) const;
    bool reached(const Target& t) const;
    // One piece of work towards t: a step that is no drawing, a timed step of a sweep's drawing,
    // or a live figure's samples.
    void advance(const Target& t, std::chrono::steady_clock::time_point end);
    void startStep();
    void endStep(std::optional<std::string> error);
    void endChunk();
    // The calls of the step being drawn after which the frames still to come are taken, from
    // call from of the step on.
    std::vector<std::uint64_t> framePauses(std::uint64_t from) const;
    void drawLive(std::int32_t upTo, std::chrono::steady_clock::time_point end);

    const std::vector<RecipeStep>& steps_;
    RecipeCanvas& canvas_;
    DrawingOptions options_;
    bool stopAtError_;
    std::uint32_t frames_;
    std::uint32_t asked_;
    std::uint32_t shown_ = 0;
    std::int32_t width_ = 0, height_ = 0;
    std::uint64_t total_ = 0;  // units: calls, a live figure one, a stop's part of a call one
    std::uint64_t done_ = 0;
    std::vector<RecipeReplay::StepError> errors_;
    bool ended_ = false;  // an error ended the film

    // The step being drawn.
    std::size_t next_ = 0;
    bool inStep_ = false;
    std::uint64_t stepStart_ = 0;             // units before it
    std::uint64_t stepCalls_ = 0;             // its whole calls
    bool stepRest_ = false;                   // a stop's part of a call follows them, as one unit
    bool live_ = false;                       // a single call drawn by samples
    std::int32_t liveSamples_ = 0;            // the live figure's samples in all ...
    std::int32_t liveDone_ = 0;               // ... and drawn
    std::unique_ptr<Drawing> chunk_;          // the step's calls being drawn
    std::vector<std::uint64_t> chunkPauses_;  // its pauses, in calls of the step
    std::size_t pausesSeen_ = 0;              // ... the frames' units done as they are reached
    DrawingWork work_;
};

}  // namespace figures
