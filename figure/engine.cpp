#include "figure/engine.h"

#include "figure/engine/cut.h"
#include "figure/engine/plan.h"
#include "figure/engine/ring.h"
#include "figure/engine/write.h"
#include "platform/cores.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <stdexcept>

// The pipeline: plan, cut, ring, write, with the threads that run each stage, the rules that keep
// it exact and its memory bounds, is described in docs/engine.md.

namespace figures {
namespace {

// A drawing's first slots are filled to this many samples when other threads compute: a short
// drawing (a film's frame of a few thousand samples) is then shared by several threads rather
// than computed by one or two, at the cost of a few more claims in a long one.
constexpr std::uint32_t kFirstSlotSamples = engine::kChunk / 4;
constexpr std::uint64_t kFirstSlots = 64;

// Budget units charged for planning that reached no job: a stretch of calls that draw nothing
// costs about as much as writing a thousand samples, so that a step over one still ends in time.
constexpr std::uint64_t kSkipCost = 1024;

std::atomic<unsigned> gThreads{0};

}  // namespace

unsigned engineThreads()
{
    const unsigned n = gThreads.load(std::memory_order_relaxed);
    return n == 0 ? platform::usableCores() : n;
}

void setEngineThreads(unsigned threads) { gThreads.store(threads, std::memory_order_relaxed); }

class Drawing::Impl {
public:
    Impl(std::unique_ptr<engine::Planner> planner, const DrawingOptions& options)
        : stop_(options.stop), pauses_(options.pauses), cutter_(std::move(planner)),
          ring_(options.threads == 0 ? engineThreads() : options.threads),
          callsTotal_(cutter_.callsTotal())
    {
        writer_.expectWrites(cutter_.expectedWrites());
    }

    void step(Surface& canvas, std::uint64_t budget, std::chrono::steady_clock::time_point deadline,
              bool timed)
    {
        bool last = false;  // the drawing's last step: nothing is left waiting
        try {
            writer_.begin(canvas, ring_);
            // A timed step does one piece of work however late it starts: a thread preempted
            // past its slice still draws something, so a window stepping slice by slice ends.
            for (std::uint64_t work = 0, pieces = 0; !ended_; ++pieces) {
                if (cancel_.load(std::memory_order_relaxed)) {
                    writer_.flush();
                    ring_.stop();
                    break;
                }
                if (timed ? pieces > 0 && std::chrono::steady_clock::now() >= deadline
                          : work >= budget) {
                    if (timed) {
                        // This thread plans ahead while the helpers write the batch they are
                        // writing, which they go on writing after the step (the next one merges
                        // it); the one that fills goes on filling in the next step, so that
                        // slicing a drawing writes no more batches than running it whole.
                        planWhileWriting();
                        writer_.leaveWriting();
                    } else {
                        writer_.flush();
                    }
                    break;
                }
                fill();
                if (pauseDue()) {
                    pause();
                    break;
                }
                if (ring_.empty()) {
                    if (cutter_.ended()) {
                        progress_.callsDone = callsTotal_;
                        writer_.flush();
                        finish();
                        break;
                    }
                    progress_.callsDone = cutter_.position();
                    work += kSkipCost;
                    continue;
                }
                work += writer_.write(ring_.oldest(), cutter_, progress_);
                ring_.written();
                ++slotsWritten_;
            }
            // A drawing done may be kept for a long time (a window's last picture): nothing is
            // left waiting, and its memory goes below. Decided once: a cancel() from another
            // thread may come at any time.
            last = ended_ || cancel_.load(std::memory_order_relaxed);
            if (last)
                writer_.flush();
        } catch (...) {
            // The drawing's error, written up to it: reported like any other step's end, and
            // without allocating, so that the error stays the one thrown.
            finish();
            writer_.end(canvas, true);
            writer_.release();
            ring_.release();
            throw;
        }
        writer_.end(canvas);
        if (last) {
            writer_.release();
            ring_.stop();
            ring_.release();
        }
    }

    // Cuts jobs into free slots; stops early when the planner is busy, so that a step can end
    // between slices.
    void fill()
    {
        while (fillOne()) {
        }
    }
    // Cuts jobs into free slots, as far as the ring has room, while the helpers write a batch.
    void planWhileWriting()
    {
        while (writer_.writing() && fillOne()) {
        }
    }
    // Cuts jobs into the next free slot; false when no further slot is to be filled now.
    bool fillOne()
    {
        if (ring_.full() || cutter_.ended())
            return false;
        engine::Slot& slot = ring_.toPlan();
        // Finding a pass's visible writes costs a thread of its own a look at each sample; it
        // pays when other threads compute and leave this one only the stores.
        slot.geometry = ring_.helped() ? writer_.geometry() : engine::PixelGeometry{};
        cutter_.fillSlotsTo(ring_.helped() && slotsPlanned_ < kFirstSlots ? kFirstSlotSamples
                                                                          : engine::kChunk);
        const std::size_t pauses = cutter_.pauses();
        const bool busy = cutter_.cut(slot);
        const bool cut = !slot.segments.empty();
        if (cut) {
            ++slotsPlanned_;
            ring_.planned();
        }
        // A pause ends the slot cut before it: it comes once the slots planned so far are
        // written.
        if (cutter_.pauses() > pauses)
            pauseSlots_.push_back(slotsPlanned_);
        return !busy && cut;
    }

    // Every slot cut before the next pause is written.
    bool pauseDue() const { return !pauseSlots_.empty() && pauseSlots_.front() == slotsWritten_; }
    // The step ends at the pause with every write before it on the canvas, and nothing after it;
    // the helpers go on computing the slots planned.
    void pause()
    {
        pauseSlots_.pop_front();
        writer_.flush();
        progress_.callsDone = static_cast<long double>(pauses_[pausesReached_++]);
        progress_.streaming = false;
    }

    void finish()
    {
        ended_ = true;
        ring_.stop();
    }

    ~Impl() { writer_.abandon(); }

    std::optional<DrawingStop> stop_;  // where the drawing is cut short, if it is
    std::vector<std::uint64_t> pauses_;
    engine::Cutter cutter_;
    engine::Ring ring_;
    engine::Writer writer_;
    engine::Progress progress_;
    long double callsTotal_;
    std::uint64_t slotsPlanned_ = 0;
    std::uint64_t slotsWritten_ = 0;
    std::deque<std::uint64_t> pauseSlots_;  // slots planned before each pause not reached yet
    std::size_t pausesReached_ = 0;
    bool ended_ = false;  // ran to its end or failed
    std::atomic<bool> cancel_{false};
};

namespace {

void check(bool fits)
{
    if (!fits)
        throw std::invalid_argument("the drawing stops beyond its end");
}

// The first call lies within the drawing, up to the stop.
void checkFrom(const DrawingOptions& options, long double calls)
{
    const auto from = static_cast<long double>(options.from);
    check(from <= calls && (!options.stop || options.from <= options.stop->calls));
}

// The pauses ascend from the first call to the stop's calls, or to the end.
void checkPauses(const DrawingOptions& options, long double calls)
{
    std::uint64_t last = options.from;
    for (const std::uint64_t pause : options.pauses) {
        if (pause < last || static_cast<long double>(pause) > calls
            || (options.stop && pause > options.stop->calls))
            throw std::invalid_argument("the drawing's pauses are out of order or beyond its end");
        last = pause;
    }
}

std::unique_ptr<engine::Planner> plannerOf(SweepVariant variant, const Parameters& values,
                                           const DrawingOptions& options)
{
    checkFrom(options, sweepCallCount(values));
    checkPauses(options, sweepCallCount(values));
    if (options.stop)
        check(stopFits(variant, values, *options.stop));
    if (!options.pauses.empty())
        return engine::pausingPlanner(variant, values, options.pauses, options.from, options.stop);
    if (!options.stop)
        return engine::sweepPlanner(variant, values, options.from);
    return engine::sweepPlanner(variant, values, *options.stop, options.from);
}

std::unique_ptr<engine::Planner> plannerOf(std::vector<PlotCall> calls,
                                           const DrawingOptions& options)
{
    if (!options.pauses.empty())
        throw std::invalid_argument("only a sweep pauses");
    checkFrom(options, static_cast<long double>(calls.size()));
    if (!options.stop)
        return engine::callPlanner(std::move(calls), options.from);
    check(stopFits(calls, *options.stop));
    return engine::callPlanner(std::move(calls), *options.stop, options.from);
}

}  // namespace

Drawing::Drawing(SweepVariant variant, const Parameters& values, DrawingOptions options)
    : impl_(std::make_unique<Impl>(plannerOf(variant, values, options), options))
{
}

Drawing::Drawing(std::vector<PlotCall> calls, DrawingOptions options)
    : impl_(std::make_unique<Impl>(plannerOf(std::move(calls), options), options))
{
}

Drawing::~Drawing() = default;

void Drawing::step(Surface& canvas, std::uint64_t budget)
{
    impl_->step(canvas, budget, {}, false);
}

void Drawing::stepFor(Surface& canvas, std::chrono::nanoseconds slice)
{
    impl_->step(canvas, 0, std::chrono::steady_clock::now() + slice, true);
}

void Drawing::run(Surface& canvas)
{
    while (!done())
        impl_->step(canvas, UINT64_MAX, {}, false);
}

void Drawing::cancel() { impl_->cancel_.store(true, std::memory_order_relaxed); }

bool Drawing::done() const
{
    return impl_->ended_ || impl_->cancel_.load(std::memory_order_relaxed);
}

std::size_t Drawing::pausesReached() const { return impl_->pausesReached_; }

bool Drawing::cancelled() const
{
    return !impl_->ended_ && impl_->cancel_.load(std::memory_order_relaxed);
}

FpError Drawing::error() const { return impl_->progress_.error; }
long double Drawing::callsDone() const
{
    // Calls whose writes still wait are not done until they are on the canvas.
    long double waiting = 0;
    if (impl_->writer_.waiting(waiting))
        return std::min(impl_->progress_.callsDone, waiting);
    return impl_->progress_.callsDone;
}
long double Drawing::callsTotal() const { return impl_->callsTotal_; }

double Drawing::fractionDone() const
{
    const long double total = impl_->callsTotal_;
    const long double done = callsDone();
    if (total == 0)
        return 1;
    // A single call's share is that of its samples written.
    if (total == 1 && done == 0)
        return impl_->progress_.figureDone;
    return static_cast<double>(done / total);
}

DrawingStop Drawing::shown() const
{
    const engine::Progress& p = impl_->progress_;
    // A drawing cut short ends with its last call's samples on the canvas.
    if (impl_->stop_ && impl_->ended_ && p.error == FpError::none)
        return *impl_->stop_;
    if (p.streaming)
        return {static_cast<std::uint64_t>(p.shownCalls), p.shownSamples, p.shownPasses};
    return {static_cast<std::uint64_t>(callsDone()), 0, 0};
}

DrawingWork Drawing::work() const
{
    const engine::ComputeCount computed = impl_->ring_.computed();
    return {computed.samples,
            computed.halves,
            impl_->writer_.pixelWrites(),
            impl_->writer_.sharedBatches(),
            computed.samplesReferred,
            computed.halvesReferred};
}

}  // namespace figures
