#pragma once
// How the engine cuts a drawing into distinct work: jobs, each one figure in one colour with the
// shifts it must be written at, produced in the order the literal calls would draw them.
//
// Internal to the engine; declared here so that its reductions can be tested on their own.

#include "figure/drawing_stop.h"
#include "figure/sample.h"
#include "figure/surface.h"
#include "figure/sweeps.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace figures::engine {

// How one figure is written: at the class of the run's first call when the figure fails (only
// that call happens), and otherwise at the classes in cls, in order.
struct PassList {
    std::uint8_t first = 0;
    std::array<std::uint8_t, kShiftClasses> cls{};
    std::uint8_t count = 0;
};

// The passes of a run of calls that draw one figure in one colour, given the class of the run's
// first call and the classes of a tail of the run that holds the last call of every class.
PassList reducePasses(std::uint8_t firstClass, const std::vector<std::uint8_t>& tail);

// The passes of a run written pass by pass, in out: the first call's class, then passes.cls (the
// first of them left out when it is that class); returns how many.
using StreamPasses = std::array<std::uint8_t, kShiftClasses + 1>;
std::uint8_t streamPasses(const PassList& passes, StreamPasses& out);

// The AND and the OR of each coordinate of a set of halves, which bound its values as unsigned
// 64-bit numbers: what the figures put together from the set can write follows from them. A set
// none of whose halves failed is written straight from the halves.
struct HalfBounds {
    std::uint64_t lo1 = UINT64_MAX, hi1 = 0;
    std::uint64_t lo2 = UINT64_MAX, hi2 = 0;
    bool failed = false;  // some half of the set met an error
};

// One of the figures whose halves a HalfStore holds: what sets it apart from the other figures
// of its k1 that share its phases and degree.
struct HalvedFigure {
    double density;
    std::int32_t n;   // its point count
    std::int32_t k5;  // its density counter
};

// The halves of the figures of one k1 of a sweep, shared between the figures that differ only in
// the other phase, and the bounds of each set of n halves. Filled by the jobs that need a set
// first, read by the later ones.
struct HalfStore {
    explicit HalfStore(std::size_t halfCount, std::size_t setCount)
        : halfCount(halfCount), halves(std::make_unique_for_overwrite<HalfSample[]>(halfCount)),
          bounds(setCount), states(std::make_unique<std::atomic<SetState>[]>(setCount))
    {
    }
    // The memory it takes.
    std::size_t bytes() const
    {
        return halfCount * sizeof(HalfSample)
               + bounds.size() * (sizeof(HalfBounds) + sizeof(std::atomic<SetState>))
               + figures.size() * sizeof(HalvedFigure);
    }
    // Whether a set's halves and bounds are there to read for a thread other than the drawing's,
    // which reads them only after the slot that computes them: computed (released after they
    // are written), or never to be, as the slot that was to compute them stopped at an error.
    enum class SetState : std::uint8_t { pending, computed, abandoned };
    std::size_t halfCount;
    // Left unset until computed: every half is computed before it is read.
    std::unique_ptr<HalfSample[]> halves;
    std::vector<HalfBounds> bounds;
    std::unique_ptr<std::atomic<SetState>[]> states;  // of each set, as bounds
    // The figures at one (k2, k3, k4), in k5 order, and the calls each makes (V5, its k6 loop).
    std::vector<HalvedFigure> figures;
    long double callsPerFigure = 1;
};

// One figure to compute and write. countError set means the point count already failed: the
// drawing ends there with nothing drawn by this call.
struct Job {
    Figure figure{};
    Color color = 0;
    std::int32_t n = 0;
    // The planner's, which outlives its jobs, or ownPasses; a job holding its own is not copied.
    const PassList* passes = nullptr;
    PassList ownPasses;
    FpError countError = FpError::none;
    long double callsBefore = 0;  // literal calls made before the run's first call
    long double callsAfter = 0;   // ... and after its last
    // Set when the job is a group of figures put together from halves: the figures
    // halfStore->figures[firstFigure ...] (figures of them, n samples in all), which differ from
    // figure only in their density. Figure i's x and y halves follow those of the figures before
    // it from halfStore->halves[xHalf] and [yHalf], its bounds are halfStore->bounds[xSet + i] and
    // [ySet + i], and the halves it is the first to need are computed by the job. callsBefore and
    // callsAfter are those of the whole group.
    std::shared_ptr<HalfStore> halfStore;
    std::uint32_t firstFigure = 0;
    std::uint32_t figures = 0;
    std::uint32_t xHalf = 0;
    std::uint32_t yHalf = 0;
    std::uint32_t xSet = 0;
    std::uint32_t ySet = 0;
    bool computeX = false;
    bool computeY = false;
    // With parts: the literal calls before the figures of its (k1, k2, k3, k4) at k5 = 1.
    long double callsAtFirstDensity = 0;
    // When positive, only samples [0, sampleLimit) of the figure are computed and written: the
    // call a drawing stopped in. Reset by the cutter before each job is planned.
    std::int32_t sampleLimit = 0;
};

// The samples of job that are computed and written.
inline std::int32_t samplesOf(const Job& job)
{
    return job.sampleLimit > 0 ? job.sampleLimit : job.n;
}

// Figure i of a group of figures put together from halves.
inline Figure groupFigure(const Job& job, std::uint32_t i)
{
    Figure f = job.figure;
    f.density = job.halfStore->figures[job.firstFigure + i].density;
    return f;
}

// The literal calls made before figure i of a group; the figure's own are callsPerFigure more.
inline long double groupCallsBefore(const Job& job, std::uint32_t i)
{
    const std::int32_t k5 = job.halfStore->figures[job.firstFigure + i].k5;
    return (job.callsAtFirstDensity + (k5 - 1)) * job.halfStore->callsPerFigure;
}

// Whether two calls draw the same figure in the same colour, compared by bit patterns, so that
// 0 and -0 (or NaNs) never share a job by accident: such calls differ only in their shift.
bool sameFigure(const PlotCall& a, const PlotCall& b);

// Calls skipped by one Planner::next() before it reports busy: about a millisecond of point
// counts, so that a slice never waits long on a stretch that draws nothing.
constexpr int kSkipsPerCall = 4096;

// Produces a drawing's jobs in literal order.
class Planner {
public:
    enum class Result { job, end, busy, pause };

    virtual ~Planner() = default;
    // The next job; busy means work was done without reaching one yet (so that callers can
    // stop between slices); end means no further call draws anything or fails; pause (only from
    // pausingPlanner) means every job before one of the drawing's pauses has been returned, and
    // none after it.
    virtual Result next(Job& out) = 0;
    virtual long double callsTotal() const = 0;
    // Literal calls that come before everything next() has not returned yet.
    virtual long double position() const = 0;
    // About how many pixels the drawing writes if no call fails, found out cheaply, or 0 when
    // that cannot be told cheaply: a hint for how the writes are shared, never for what is drawn.
    virtual std::uint64_t expectedWrites() const { return 0; }
};

// Both from literal call from on (at most the drawing's calls), the calls before it left out.
std::unique_ptr<Planner> sweepPlanner(SweepVariant variant, const Parameters& values,
                                      std::uint64_t from = 0);
// Any sequence of calls; consecutive calls that differ only in their shift share one job.
std::unique_ptr<Planner> callPlanner(std::vector<PlotCall> calls, std::uint64_t from = 0);
// The same drawings cut short: the first stop.calls literal calls, then the first stop.samples
// samples of the next one, which must lie within the drawing (see stopFits); from at most
// stop.calls.
std::unique_ptr<Planner> sweepPlanner(SweepVariant variant, const Parameters& values,
                                      const DrawingStop& stop, std::uint64_t from = 0);
std::unique_ptr<Planner> callPlanner(std::vector<PlotCall> calls, const DrawingStop& stop,
                                     std::uint64_t from = 0);

// A sweep drawn from call from on, up to stop or its end, that pauses after the calls before each
// of pauses (ascending, from from to the stop's calls or the sweep's): its jobs are those of the
// ranges between them, drawn from a call on up to a stop (as above), one after the other, with
// pause between two ranges.
std::unique_ptr<Planner> pausingPlanner(SweepVariant variant, const Parameters& values,
                                        std::vector<std::uint64_t> pauses, std::uint64_t from,
                                        const std::optional<DrawingStop>& stop);

// The densities k5 (1 ... V5, ascending) at which a sweep's figures for counter k1 draw at least
// one sample or fail in their point count, up to and including the first failure; all other k5
// draw nothing. Returns false, leaving out unfilled, when the list would exceed maxCount.
bool activeDensities(SweepVariant variant, const Parameters& values, std::int32_t k1,
                     std::size_t maxCount, std::vector<std::int32_t>& out);

}  // namespace figures::engine
