#pragma once
// The two kinds of job, one figure or a group of figures put together from halves, each with
// its own steps in the stages: cut (cut.cpp), compute (slot.cpp) and write (write.cpp). The
// cutter chooses a job's kind once (Cutter::start()); visitKind() is the one place that looks at
// it, once for each segment, and the stages call the kind's steps through it.

#include <cstddef>
#include <cstdint>

namespace figures::engine {

class Cutter;
class Writer;
class WriteFinder;
struct Job;
struct Slot;
struct Segment;
struct ComputeCount;
struct Progress;

enum class JobKind : std::uint8_t {
    figure,  // one figure, written by its Mode
    group,   // figures put together from halves when written; its segment computes new halves
};

// One figure: its samples in the slots' buffers, written by its mode.
struct FigureJob {
    // The pending job's next segment into slot; false when the slot has no room.
    static bool cut(Cutter& cutter, Slot& slot);
    // The figures a segment holds.
    static std::size_t figures(const Job&) { return 1; }
    // Segment k's samples and their bounds; false at a failing sample, which the slot records.
    static bool compute(Slot& slot, std::size_t k, ComputeCount& count);
    // What the job was to compute and never will, its slot having stopped before it.
    static void abandon(const Job&) {}
    // The visible writes of the segment's figure, at class cls (none: -1).
    static void findWrites(WriteFinder& finder, const Slot& slot, std::size_t k, int cls);
    // The class of the single pass the segment's figure is written in, or none (-1).
    static int singlePass(const Segment& seg);
    // Writes segment k and releases its job once it is written whole; the sample writes made.
    static std::uint64_t write(Writer& writer, const Slot& slot, std::size_t k, Cutter& cutter,
                               Progress& progress);
};

// A group of figures put together from halves: the halves the job is the first to need are
// computed in its segment, which takes no room for samples, and the figures are written from
// the halves, each with all its passes.
struct GroupJob {
    static bool cut(Cutter& cutter, Slot& slot);
    static std::size_t figures(const Job& job);
    // Failures are found when the halves are put together: never false.
    static bool compute(Slot& slot, std::size_t k, ComputeCount& count);
    static void abandon(const Job& job);
    static void findWrites(WriteFinder& finder, const Slot& slot, std::size_t k, int cls);
    static int singlePass(const Segment& seg);
    static std::uint64_t write(Writer& writer, const Slot& slot, std::size_t k, Cutter& cutter,
                               Progress& progress);
};

// Calls step with the kind's steps (FigureJob{} or GroupJob{}): decltype(kind)::cut() and so on.
template <class Step>
decltype(auto) visitKind(JobKind kind, Step&& step)
{
    if (kind == JobKind::group)
        return step(GroupJob{});
    return step(FigureJob{});
}

}  // namespace figures::engine
