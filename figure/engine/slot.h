#pragma once
// The unit of work between the engine's stages: a slot of segments, each a range of one job's
// samples, computed by any thread and then written in order by the drawing's thread.

#include "figure/engine/pixels.h"
#include "figure/check.h"
#include "figure/engine/job_kind.h"
#include "figure/engine/plan.h"
#include "figure/sample.h"

#include <array>
#include <cstdint>
#include <vector>

namespace figures::engine {

// Samples per slot: about half a millisecond of computing, so that claiming a slot (one lock)
// costs next to nothing beside it, while a slot's 128 KB of samples stays in the cache between
// being computed and being written.
inline constexpr std::uint32_t kChunk = 4096;

// How a figure job's samples reach the canvas (a group's are put together from halves).
enum class Mode : std::uint8_t {
    whole,   // the whole figure lies in one segment: all passes from the slot
    stream,  // one pass, segment by segment
    cache,   // collected across slots, then all passes
    fail,    // the point count failed: no samples
};

// A job and how it is cut.
struct CutJob {
    Job job;
    JobKind kind = JobKind::figure;
    Mode mode = Mode::whole;  // a figure's
    // Stream mode: the first call's class, then the passes (the first of them dropped when it is
    // the same class).
    StreamPasses stream{};
    std::uint8_t streamCount = 0;
    // Kept where checks are on (figure/check.h), by the cutter: free -> cutting (taken from the
    // planner) -> cut (its last segment cut) -> free (its last segment written, release()).
    enum class State : std::uint8_t { free, cutting, cut };
    State state = State::free;
};

struct Segment {
    CutJob* cutJob;
    std::int32_t i0;
    std::int32_t i1;
    std::uint32_t offset;  // of sample i0 in the slot's buffer
    std::uint8_t pass;     // stream mode: the pass to write
};

// The visible writes found for one figure of a slot: writes [from, from + count), or none.
struct FoundWrites {
    static constexpr std::uint32_t kNone = UINT32_MAX;
    std::uint32_t from = 0;
    std::uint32_t count = kNone;
    bool there() const { return count != kNone; }
};

// The writes a slot has room for: a slot's samples' two each, and as much again for the figures
// put together from halves computed in earlier slots, which take no room for samples.
inline constexpr std::size_t kWritesRoom = 4 * std::size_t{kChunk};

struct Slot {
    std::vector<Segment> segments;
    // kChunk samples, the ring's memory.
    RawSample* samples = nullptr;
    std::uint32_t used = 0;  // samples' worth of computing planned
    // Set by whoever computes the slot, which spares the drawing's thread a look at each sample:
    // the bounds of each segment's samples (not for halves, nor for a segment that fails).
    std::vector<SampleBounds> bounds;
    // The geometry of the canvas the slot is planned for (none: no writes are found). Whoever
    // computes the slot finds, for each figure written in a single pass that meets no error, the
    // visible writes of that pass on this geometry (visibleWritesOf()), so that the drawing's
    // thread stores each pixel with one look: found[foundFrom[k]] is segment k's (and the next ones
    // those of the other figures of a group put together from halves), their writes in writes.
    PixelGeometry geometry;
    std::uint32_t* writes = nullptr;  // kWritesRoom, as samples
    std::vector<FoundWrites> found;
    std::vector<std::uint32_t> foundFrom;
    // Set by whoever computes the slot: the first failing sample, if any.
    std::int32_t errorSegment = -1;
    std::int32_t errorSample = 0;
    FpError error = FpError::none;
    bool computed = false;  // under the ring's lock
};

// Samples and half samples computed, and of them those the x87 instructions computed again.
struct ComputeCount {
    std::uint64_t samples = 0;
    std::uint64_t halves = 0;
    std::uint64_t samplesReferred = 0;
    std::uint64_t halvesReferred = 0;
};

// Sizes what compute() fills in slot, on the thread that plans it: computing allocates nothing.
void prepare(Slot& slot);
// Computes a slot's samples, stopping at the first failing one, and the visible writes of the
// figures written in a single pass before it.
ComputeCount compute(Slot& slot);

}  // namespace figures::engine
