#include "figure/engine.h"

#include "figure/engine/plan.h"
#include "figure/engine/pool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

// The pipeline. The calling thread plans jobs (engine_plan.cpp) and cuts them into batches of at
// most kChunk samples, kept in a ring of slots; worker threads, and the calling thread while it
// would otherwise wait, compute the batches' samples; the calling thread then writes each batch,
// strictly in ring order, which is the literal order. A batch stops computing at its first
// failing sample: everything before it in the ring is written first, so the error surfaces exactly
// where the literal calls raise it. Memory is the ring (slots x kChunk samples), the shared halves
// of the sweep's k1s in flight (each at most 2^19), and, for figures written at several shifts
// that span several batches, one figure of up to kCacheLimit samples; larger ones of that kind are
// computed again for each shift. None of it grows with N or with the number of calls.

namespace figures {
namespace {

using engine::Job;
using engine::Planner;

// Samples per slot: about half a millisecond of computing, so that claiming a slot (one lock)
// costs next to nothing beside it, while a slot's 128 KB of samples stays in the cache between
// being computed and being written.
constexpr std::uint32_t kChunk = 4096;
// Figures per slot at most: bounds a slot's bookkeeping when the figures have a sample or two.
constexpr std::size_t kMaxSegments = 1024;
// A figure written at several shifts and spanning several slots is kept whole up to this many
// samples (16 MB), which covers every figure of a sweep up to Radius 80000 at Density 1; larger
// ones are computed again for each shift, so that memory does not grow with N.
constexpr std::int32_t kCacheLimit = 1 << 19;
// Budget units charged for planning that reached no job: a stretch of calls that draw nothing
// costs about as much as writing a thousand samples, so that a step over one still ends in time.
constexpr std::uint64_t kSkipCost = 1024;
// Slots per thread: one being computed, one computed and waiting, and two to plan into while the
// calling thread writes; at most 256 slots (32 MB) however many threads there are.
constexpr std::size_t kSlotsPerThread = 4;
constexpr std::size_t kMaxSlots = 256;

std::atomic<unsigned> gThreads{0};

// The cores this process may run on: fewer than the machine has when its affinity is limited.
unsigned allCores()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

// How a job's samples reach the canvas.
enum class Mode : std::uint8_t {
    whole,   // the whole figure lies in one segment: all passes from the batch
    stream,  // one pass, segment by segment
    cache,   // collected across batches, then all passes
    fail,    // the point count failed: no samples
    halves,  // put together from halves when written; the segment computes the new halves
};

struct Entry {
    Job job;
    Mode mode = Mode::whole;
    // Stream mode: the first call's class, then the passes (the first of them dropped when it is
    // the same class).
    std::array<std::uint8_t, kShiftClasses + 1> stream{};
    std::uint8_t streamCount = 0;
};

struct Segment {
    Entry* entry;
    std::int32_t i0;
    std::int32_t i1;
    std::uint32_t offset;  // of sample i0 in the slot's buffer
    std::uint8_t pass;     // stream mode: the pass to write
};

struct Slot {
    std::vector<Segment> segments;
    std::vector<RawSample> samples;
    std::uint32_t used = 0;
    // Set by whoever computes the slot: the first failing sample, if any.
    std::int32_t errorSegment = -1;
    std::int32_t errorSample = 0;
    FpError error = FpError::none;
    bool computed = false;
};

// Samples and half samples computed, for DrawingWork.
struct ComputeCount {
    std::uint64_t samples = 0;
    std::uint64_t halves = 0;
};

ComputeCount compute(Slot& slot)
{
    ComputeCount count;
    slot.errorSegment = -1;
    for (std::size_t k = 0; k < slot.segments.size(); ++k) {
        const Segment& seg = slot.segments[k];
        if (seg.entry->mode == Mode::halves) {
            // Failures are found when the halves are put together.
            const Job& job = seg.entry->job;
            HalfSample* halves = job.parts->halves.data();
            if (job.computeX)
                computeHalves<true>(job.figure, job.n, halves + job.xHalf);
            if (job.computeY)
                computeHalves<false>(job.figure, job.n, halves + job.yHalf);
            count.halves += std::uint64_t(job.n) * (job.computeX + job.computeY);
            continue;
        }
        FpError error = FpError::none;
        const Job& job = seg.entry->job;
        const std::int32_t end = computeRange(job.figure, job.n, seg.i0, seg.i1,
                                              slot.samples.data() + seg.offset, error);
        count.samples += static_cast<std::uint64_t>(end - seg.i0);
        if (end < seg.i1) {
            ++count.samples;  // the failing one
            slot.errorSegment = static_cast<std::int32_t>(k);
            slot.errorSample = end;
            slot.error = error;
            return count;
        }
    }
    return count;
}

// Writes straight into a surface's pixel buffer, remembering the rectangle it wrote.
class BufferCanvas {
public:
    using Value = std::uint32_t;

    explicit BufferCanvas(const PixelBuffer& buffer) : b_(buffer) {}

    void setPixel(std::int32_t x, std::int32_t y, Value value)
    {
        if (static_cast<std::uint32_t>(x) < static_cast<std::uint32_t>(b_.width)
            && static_cast<std::uint32_t>(y) < static_cast<std::uint32_t>(b_.height)) {
            b_.bits[y * b_.stride + x] = value;
            changed_.left = std::min(changed_.left, x);
            changed_.top = std::min(changed_.top, y);
            changed_.right = std::max(changed_.right, x + 1);
            changed_.bottom = std::max(changed_.bottom, y + 1);
        }
    }
    Value value(Color color) const { return pixelValue(color, b_.format); }

    bool offered() const { return b_.bits != nullptr; }
    // The rectangle written since the last call, and none from then on.
    bool takeChanged(PixelRect& rect)
    {
        rect = changed_;
        changed_ = kNothing;
        return rect.left < rect.right;
    }

private:
    static constexpr PixelRect kNothing{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    PixelBuffer b_;
    PixelRect changed_ = kNothing;
};

// A surface without a direct path, through setPixel.
class VirtualCanvas {
public:
    using Value = Color;

    explicit VirtualCanvas(Surface& surface) : surface_(surface) {}
    void setPixel(std::int32_t x, std::int32_t y, Value value) { surface_.setPixel(x, y, value); }
    Value value(Color color) const { return color; }

private:
    Surface& surface_;
};

// One pass of samples at shift class cls; returns the pixel writes made. The colours are
// converted to the canvas's pixels once per pass.
template <class Canvas>
std::uint64_t writeSamples(Canvas& canvas, const RawSample* s, std::size_t count,
                           std::uint8_t cls, Color color)
{
    const typename Canvas::Value coloured = canvas.value(color);
    const typename Canvas::Value white = canvas.value(kWhite);
    if (cls == kZeroClass) {
        // Every sample writes the same two pixels; writing them once is the same.
        if (count > 0) {
            canvas.setPixel(0, 0, coloured);
            canvas.setPixel(kWhiteOffsetX, kWhiteOffsetY, white);
        }
        return count > 0 ? 2 : 0;
    }
    for (const RawSample* end = s + count; s != end; ++s) {
        canvas.setPixel(classCoord(s->x1, cls), classCoord(s->y1, cls), coloured);
        const auto x2 = static_cast<std::uint32_t>(classCoord(s->x2, cls));
        const auto y2 = static_cast<std::uint32_t>(classCoord(s->y2, cls));
        canvas.setPixel(static_cast<std::int32_t>(x2 + static_cast<std::uint32_t>(kWhiteOffsetX)),
                        static_cast<std::int32_t>(y2 + static_cast<std::uint32_t>(kWhiteOffsetY)),
                        white);
    }
    return 2 * count;
}

#if defined(__x86_64__) || defined(__i386__)
std::uint16_t fpuControlWord()
{
    std::uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
void setFpuControlWord(std::uint16_t cw) { asm volatile("fldcw %0" : : "m"(cw)); }
#else
std::uint16_t fpuControlWord() { return 0; }
void setFpuControlWord(std::uint16_t) {}
#endif

}  // namespace

unsigned engineThreads()
{
    const unsigned n = gThreads.load(std::memory_order_relaxed);
    return n == 0 ? allCores() : n;
}

void setEngineThreads(unsigned threads) { gThreads.store(threads, std::memory_order_relaxed); }

class Drawing::Impl final : public engine::WorkerPool::Client {
public:
    Impl(std::unique_ptr<Planner> planner, DrawingOptions options)
        : planner_(std::move(planner)),
          threads_(options.threads == 0 ? engineThreads() : options.threads),
          fpuControl_(fpuControlWord())
    {
        slots_.resize(threads_ > 1 ? std::min(kSlotsPerThread * threads_, kMaxSlots) : 2);
        callsTotal_ = planner_->callsTotal();
    }

    ~Impl() { stopWorkers(); }

    void step(Surface& canvas, std::uint64_t budget, std::chrono::steady_clock::time_point deadline,
              bool timed)
    {
        // The rectangle written directly is reported however the step ends.
        try {
            writeSlice(canvas, budget, deadline, timed);
        } catch (...) {
            reportChanged(canvas);
            throw;
        }
        reportChanged(canvas);
    }

    void writeSlice(Surface& canvas, std::uint64_t budget,
                    std::chrono::steady_clock::time_point deadline, bool timed)
    {
        buffer_.emplace(canvas.pixels());
        virtual_.emplace(canvas);
        virtual_.emplace(canvas);
        std::uint64_t work = 0;
        while (!ended_) {
            if (cancel_.load(std::memory_order_relaxed)) {
                stopWorkers();
                break;
            }
            if (timed ? std::chrono::steady_clock::now() >= deadline : work >= budget)
                break;
            fill();
            if (written_ == planned_) {
                if (plannerEnded_ && pending_ == nullptr) {
                    callsDone_ = callsTotal_;
                    finish();
                    break;
                }
                callsDone_ = planner_->position();
                work += kSkipCost;
                continue;
            }
            if (threads_ > 1 && !attached_ && !stop_ && planned_ - written_ > 1)
                startWorkers();
            Slot& slot = slots_[written_ % slots_.size()];
            obtain(slot);
            work += apply(slot);
            ++written_;
        }
    }

    void reportChanged(Surface& canvas)
    {
        PixelRect rect;
        if (buffer_ && buffer_->takeChanged(rect))
            canvas.pixelsChanged(rect);
    }

    void cancel() { cancel_.store(true, std::memory_order_relaxed); }

    double fractionDone() const
    {
        if (callsTotal_ == 0)
            return 1;
        // A single call's share is that of its samples written.
        if (callsTotal_ == 1 && callsDone_ == 0)
            return figureDone_;
        return static_cast<double>(callsDone_ / callsTotal_);
    }

    DrawingWork drawingWork() const
    {
        return {samplesComputed_.load(std::memory_order_relaxed),
                halvesComputed_.load(std::memory_order_relaxed), pixelWrites_};
    }

    bool ended_ = false;  // ran to its end or failed
    std::atomic<bool> cancel_{false};
    FpError error_ = FpError::none;
    long double callsDone_ = 0;
    long double callsTotal_ = 0;
    double figureDone_ = 0;  // of the figure being streamed: the share of its samples written

private:
    // Plans batches into free slots; stops early when the planner is busy, so that a step can
    // end between slices.
    void fill()
    {
        while (planned_ - written_ < slots_.size() && (!plannerEnded_ || pending_)) {
            Slot& slot = slots_[planned_ % slots_.size()];
            slot.segments.clear();
            slot.used = 0;
            slot.computed = false;
            const bool busy = cut(slot);
            if (!slot.segments.empty()) {
                std::lock_guard lock(mutex_);
                ++planned_;
            }
            if (helpers_ > 0)
                engine::WorkerPool::instance().wake(*this);
            if (busy || slot.segments.empty())
                break;
        }
    }

    // Fills one slot with segments; true if the planner reported busy.
    bool cut(Slot& slot)
    {
        while (slot.segments.size() < kMaxSegments) {
            if (pending_ == nullptr) {
                if (plannerEnded_)
                    return false;
                if (free_.empty()) {
                    pool_.push_back(std::make_unique<Entry>());
                    free_.push_back(pool_.back().get());
                }
                // A reused entry starts afresh: nothing of the figure it held carries over.
                Entry* entry = free_.back();
                *entry = Entry{};
                switch (planner_->next(entry->job)) {
                case Planner::Result::end: plannerEnded_ = true; return false;
                case Planner::Result::busy: return true;
                case Planner::Result::job: break;
                }
                free_.pop_back();
                entries_.push_back(entry);
                pending_ = entry;
                startEntry(*pending_);
            }
            Entry& entry = *pending_;
            const Job& job = entry.job;
            Segment seg{&entry, nextSample_, nextSample_, slot.used, nextPass_};
            if (entry.mode == Mode::fail) {
                slot.segments.push_back(seg);
                pending_ = nullptr;
                continue;
            }
            const std::uint32_t room = kChunk - slot.used;
            if (entry.mode == Mode::halves) {
                // No room in the slot's buffer, but as much computing as a whole figure.
                const std::uint32_t cost =
                    (job.computeX || job.computeY) ? static_cast<std::uint32_t>(job.n) : 0;
                if (cost > room)
                    return false;
                slot.used += cost;
                seg.i1 = job.n;
                slot.segments.push_back(seg);
                pending_ = nullptr;
                continue;
            }
            if (entry.mode == Mode::whole) {
                if (static_cast<std::uint32_t>(job.n) > room)
                    return false;
                seg.i1 = job.n;
            } else {
                if (room == 0)
                    return false;
                seg.i1 = nextSample_ + static_cast<std::int32_t>(
                                           std::min<std::uint32_t>(room, job.n - nextSample_));
            }
            if (slot.samples.empty())
                slot.samples.resize(kChunk);
            slot.used += static_cast<std::uint32_t>(seg.i1 - seg.i0);
            slot.segments.push_back(seg);
            nextSample_ = seg.i1;
            if (nextSample_ == job.n) {
                nextSample_ = 0;
                if (entry.mode == Mode::stream && ++nextPass_ < entry.streamCount)
                    continue;
                nextPass_ = 0;
                pending_ = nullptr;
            }
        }
        return false;
    }

    void startEntry(Entry& entry)
    {
        const Job& job = entry.job;
        nextSample_ = 0;
        nextPass_ = 0;
        if (job.countError != FpError::none)
            entry.mode = Mode::fail;
        else if (job.parts)
            entry.mode = Mode::halves;
        else if (static_cast<std::uint32_t>(job.n) <= kChunk)
            entry.mode = Mode::whole;
        else if (job.passes->count > 1 && job.n <= kCacheLimit)
            entry.mode = Mode::cache;
        else
            entry.mode = Mode::stream;
        if (entry.mode == Mode::stream) {
            entry.stream[entry.streamCount++] = job.passes->first;
            for (std::uint8_t p = 0; p < job.passes->count; ++p)
                if (p > 0 || job.passes->cls[0] != job.passes->first)
                    entry.stream[entry.streamCount++] = job.passes->cls[p];
        }
    }

    // Waits for a slot to be computed, computing unclaimed slots meanwhile.
    void obtain(Slot& slot)
    {
        std::unique_lock lock(mutex_);
        while (!slot.computed) {
            if (claimed_ < planned_) {
                Slot& next = slots_[claimed_++ % slots_.size()];
                lock.unlock();
                count(compute(next));
                lock.lock();
                next.computed = true;
                continue;
            }
            doneCv_.wait(lock);
        }
    }

    // Writes a computed slot; returns the sample writes made. Throws at the slot's error.
    std::uint64_t apply(Slot& slot)
    {
        std::uint64_t writes = 0;
        for (std::size_t k = 0; k < slot.segments.size(); ++k) {
            const Segment& seg = slot.segments[k];
            Entry& entry = *seg.entry;
            const Job& job = entry.job;
            if (entry.mode == Mode::fail)
                fail(job.countError, job);
            if (entry.mode == Mode::halves) {
                writes += writeHalves(job);
                callsDone_ = job.callsAfter;
                release();
                continue;
            }
            const bool fails = slot.errorSegment == static_cast<std::int32_t>(k);
            const RawSample* samples = slot.samples.data() + seg.offset;
            const std::size_t count =
                static_cast<std::size_t>((fails ? slot.errorSample : seg.i1) - seg.i0);
            bool last = seg.i1 == job.n;
            switch (entry.mode) {
            case Mode::whole:
                if (fails) {
                    pass(samples, count, job.passes->first, job.color);
                    fail(slot.error, job);
                }
                for (std::uint8_t p = 0; p < job.passes->count; ++p)
                    pass(samples, count, job.passes->cls[p], job.color);
                writes += count * job.passes->count;
                break;
            case Mode::stream:
                pass(samples, count, entry.stream[seg.pass], job.color);
                writes += count;
                figureDone_ = double(seg.i0 + std::int64_t(count)) / job.n;
                if (fails)
                    fail(slot.error, job);
                last = last && seg.pass + 1 == entry.streamCount;
                break;
            case Mode::cache:
                cache_.insert(cache_.end(), samples, samples + count);
                if (fails) {
                    pass(cache_.data(), cache_.size(), job.passes->first, job.color);
                    fail(slot.error, job);
                }
                if (last) {
                    for (std::uint8_t p = 0; p < job.passes->count; ++p)
                        pass(cache_.data(), cache_.size(), job.passes->cls[p], job.color);
                    writes += cache_.size() * job.passes->count;
                    cache_.clear();
                }
                break;
            case Mode::fail:
            case Mode::halves: break;
            }
            if (last) {
                callsDone_ = job.callsAfter;
                release();
            }
        }
        return writes;
    }

    // One pass of samples onto the step's canvas.
    void pass(const RawSample* s, std::size_t count, std::uint8_t cls, Color color)
    {
        pixelWrites_ += buffer_->offered() ? writeSamples(*buffer_, s, count, cls, color)
                                           : writeSamples(*virtual_, s, count, cls, color);
    }

    // The oldest entry is written: back to the pool, letting go of its halves.
    void release()
    {
        entries_.front()->job.parts.reset();
        free_.push_back(entries_.front());
        entries_.pop_front();
    }

    // Puts a figure together from its halves and writes it; throws at its first failing sample.
    std::uint64_t writeHalves(const Job& job)
    {
        if (FpError e = phaseError(job.figure); e != FpError::none)
            fail(e, job);
        const HalfSample* x = job.parts->halves.data() + job.xHalf;
        const HalfSample* y = job.parts->halves.data() + job.yHalf;
        scratch_.resize(static_cast<std::size_t>(job.n));
        for (std::int32_t i = 0; i < job.n; ++i) {
            if (FpError e = combineHalves(x[i], y[i], scratch_[std::size_t(i)]);
                e != FpError::none) {
                pass(scratch_.data(), static_cast<std::size_t>(i), job.passes->first, job.color);
                fail(e, job);
            }
        }
        for (std::uint8_t p = 0; p < job.passes->count; ++p)
            pass(scratch_.data(), scratch_.size(), job.passes->cls[p], job.color);
        return scratch_.size() * job.passes->count;
    }

    [[noreturn]] void fail(FpError error, const Job& job)
    {
        error_ = error;
        callsDone_ = job.callsBefore;
        finish();
        throwFpError(error);
    }

    void finish()
    {
        ended_ = true;
        stopWorkers();
    }

    void count(const ComputeCount& c)
    {
        samplesComputed_.fetch_add(c.samples, std::memory_order_relaxed);
        halvesComputed_.fetch_add(c.halves, std::memory_order_relaxed);
    }

    void startWorkers()
    {
        helpers_ = engine::WorkerPool::instance().attach(*this, threads_ - 1);
        attached_ = true;
    }

    void stopWorkers()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        if (attached_)
            engine::WorkerPool::instance().detach(*this);
        attached_ = false;
        helpers_ = 0;
    }

    // A pool thread computes the oldest unclaimed slot.
    bool runOne() override
    {
        std::unique_lock lock(mutex_);
        if (stop_ || claimed_ >= planned_)
            return false;
        Slot& slot = slots_[claimed_++ % slots_.size()];
        lock.unlock();
        setFpuControlWord(fpuControl_);
        count(compute(slot));
        lock.lock();
        slot.computed = true;
        doneCv_.notify_one();
        return true;
    }

    std::unique_ptr<Planner> planner_;
    unsigned threads_;
    std::uint16_t fpuControl_;

    // Planning state, calling thread only.
    std::deque<Entry*> entries_;  // planned and not yet written, oldest first
    std::vector<std::unique_ptr<Entry>> pool_;
    std::vector<Entry*> free_;
    Entry* pending_ = nullptr;   // the entry being cut into segments
    std::int32_t nextSample_ = 0;
    std::uint8_t nextPass_ = 0;
    bool plannerEnded_ = false;
    std::vector<RawSample> cache_;
    std::vector<RawSample> scratch_;

    // The ring. Slot seq lives at slots_[seq % size]; written_ <= claimed_ <= planned_.
    std::vector<Slot> slots_;
    std::uint64_t planned_ = 0;  // written under mutex_, read by the calling thread freely
    std::uint64_t claimed_ = 0;  // under mutex_
    std::uint64_t written_ = 0;  // calling thread only
    std::mutex mutex_;
    std::condition_variable doneCv_;
    bool stop_ = false;  // under mutex_
    bool attached_ = false;
    unsigned helpers_ = 0;  // pool threads that may compute slots

    std::atomic<std::uint64_t> samplesComputed_{0};
    std::atomic<std::uint64_t> halvesComputed_{0};
    std::uint64_t pixelWrites_ = 0;  // calling thread only
    // The canvas of the step in progress.
    std::optional<BufferCanvas> buffer_;
    std::optional<VirtualCanvas> virtual_;
};

Drawing::Drawing(SweepVariant variant, const Parameters& values, DrawingOptions options)
    : impl_(std::make_unique<Impl>(engine::sweepPlanner(variant, values), options))
{
}

Drawing::Drawing(std::vector<PlotCall> calls, DrawingOptions options)
    : impl_(std::make_unique<Impl>(engine::callPlanner(std::move(calls)), options))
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

void Drawing::cancel() { impl_->cancel(); }
bool Drawing::done() const
{
    return impl_->ended_ || impl_->cancel_.load(std::memory_order_relaxed);
}

bool Drawing::cancelled() const
{
    return !impl_->ended_ && impl_->cancel_.load(std::memory_order_relaxed);
}
FpError Drawing::error() const { return impl_->error_; }
long double Drawing::callsDone() const { return impl_->callsDone_; }
long double Drawing::callsTotal() const { return impl_->callsTotal_; }
double Drawing::fractionDone() const { return impl_->fractionDone(); }
DrawingWork Drawing::work() const { return impl_->drawingWork(); }

}  // namespace figures
