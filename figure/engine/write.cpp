#include "figure/engine/write.h"

#include "figure/check.h"

#include <atomic>

namespace figures::engine {
namespace {

// A batch is written once it holds this many pixel writes (a few milliseconds of writing on all
// threads, so that merging the layers, one pass over each, costs little beside it), unless the
// batch is full before (batch.cpp).
constexpr std::uint64_t kBatchWrites = 1 << 25;
// Fewer writes than this are written on the drawing's thread alone: sharing them costs more
// (waking threads, merging layers) than it saves.
constexpr std::uint64_t kSharedWrites = 1 << 18;
// Sharing pays only with this many helpers: with fewer, the drawing's thread writes a part
// itself and the helpers, busy writing, leave the samples uncomputed.
constexpr unsigned kSharingHelpers = 3;
// Nor before a drawing has made this many writes (about ten milliseconds of them): the layers'
// memory, touched for the first time, and their merging cost a smaller drawing more than sharing
// saves it. At 2^27 "View Normal" 400, 2, 2, 2, 16, Gravity 1 (2.7 x 10^7 writes) never shared.
constexpr std::uint64_t kSharingAfter = std::uint64_t{1} << 22;
// A drawing expected to make this many writes shares them from the first: the writes made before
// kSharingAfter would take the drawing's thread ten milliseconds that sharing saves.
constexpr std::uint64_t kSharedFromTheStart = std::uint64_t{1} << 24;
std::atomic<std::uint64_t> gSharingAfter{kSharingAfter};

}  // namespace

void shareWritesAfterForTesting(std::uint64_t writes)
{
    gSharingAfter.store(writes == 0 ? kSharingAfter : writes, std::memory_order_relaxed);
}

void Writer::begin(Surface& canvas, Ring& ring)
{
    sharingAfter_ =
        expectedWrites_ >= kSharedFromTheStart ? 0 : gSharingAfter.load(std::memory_order_relaxed);
    const PixelBuffer before = buffer_ ? buffer_->buffer() : PixelBuffer{};
    buffer_.emplace(canvas.pixels());
    setPixelCanvas_.emplace(canvas);
    geometry_ = offsetGeometry(buffer_->buffer());
    ring_ = &ring;
    if (flight_ != Flight::held)
        return;
    // The batch the last step left the helpers writing goes onto the canvas as it is now: its
    // calls are done only once it is there.
    fly(Flight::writing);
    LayeredBatch& flying = flying_->passes;
    const PixelBuffer& now = buffer_->buffer();
    if (now.width == before.width && now.height == before.height) {
        flying.retarget(now);
        ring_->releaseThen();
        return;
    }
    // Its layers are of the old size: it is written again.
    ring_->dropThen();
    ring_->finishTasks();
    fly(Flight::none);
    flying.dropLayers();
    try {
        writeNow(flying);
    } catch (...) {
        // No memory for new layers: written here alone, which needs none, before what follows.
        flying.writeDirectly(*buffer_);
        throw;
    }
}

bool Writer::waiting(long double& callsBefore) const
{
    if (flight_ == Flight::held)
        callsBefore = flying_->callsBefore;
    else if (!joining_->passes.empty())
        callsBefore = joining_->callsBefore;
    else
        return false;
    return true;
}

void Writer::settle()
{
    if (flight_ == Flight::none)
        return;
    fly(Flight::none);
    buffer_->addChanged(flying_->passes.settle(*ring_));
}

bool Writer::writeNow(LayeredBatch& batch)
{
    if (batch.writes() < kSharedWrites || ring_->helpers() == 0 || !buffer_->offered()) {
        batch.writeDirectly(*buffer_);
        return false;
    }
    buffer_->addChanged(batch.write(buffer_->buffer(), ring_->helpers() + 1, *ring_));
    return true;
}

void Writer::flush()
{
    settle();
    if (!batch().empty() && writeNow(batch()))
        ++sharedBatches_;
}

bool Writer::writing() const { return flight_ != Flight::none && ring_->tasksPending(); }

void Writer::handOver()
{
    settle();
    if (batch().writes() < kSharedWrites || ring_->helpers() == 0) {
        flush();
        return;
    }
    batch().start(buffer_->buffer(), ring_->helpers(), *ring_);
    ++sharedBatches_;
    fly(Flight::writing);
    std::swap(joining_, flying_);
    checkState();
}

void Writer::flushDirectly()
{
    // The helpers' parts are finished and merged first, which allocates nothing either.
    settle();
    if (!batch().empty())
        batch().writeDirectly(*buffer_);
}

void Writer::leaveWriting()
{
    if (flight_ == Flight::writing && ring_->holdThen())
        fly(Flight::held);
    else
        settle();
}

void Writer::abandon()
{
    if (flight_ == Flight::none)
        return;
    // Its parts may still be running on the helpers; nothing more goes onto the canvas, and the
    // layers, not left 0, go with the batch.
    ring_->dropThen();
    ring_->finishTasks();
    fly(Flight::none);
}

void Writer::fly(Flight to)
{
    // The transitions listed at the top of write.h, and no other.
    FIGURES_CHECK((to == Flight::writing && flight_ != Flight::writing)
                  || (to == Flight::held && flight_ == Flight::writing)
                  || (to == Flight::none && flight_ != Flight::none));
    flight_ = to;
    checkState();
}

void Writer::checkState() const
{
    // Two batches, one that passes join and the other; one in flight only with a ring to run it.
    FIGURES_CHECK(joining_ != flying_);
    FIGURES_CHECK(joining_ == &batches_[0] || joining_ == &batches_[1]);
    FIGURES_CHECK(flying_ == &batches_[0] || flying_ == &batches_[1]);
    FIGURES_CHECK(flight_ == Flight::none || ring_ != nullptr);
}

void Writer::checkOrder(const Segment& seg, bool completes)
{
    if constexpr (kFiguresChecks) {
        const Job& job = seg.cutJob->job;
        FIGURES_CHECK(seg.i0 <= seg.i1 && seg.i1 <= samplesOf(job));
        if (order_.open != nullptr) {
            // The open job's next segment: on in its pass, or the next pass from the start.
            FIGURES_CHECK(seg.cutJob == order_.open);
            FIGURES_CHECK(
                (seg.pass == order_.pass && seg.i0 == order_.next)
                || (seg.pass == order_.pass + 1 && seg.i0 == 0 && order_.next == samplesOf(job)));
        } else {
            // A new job, from its start, in literal order.
            FIGURES_CHECK(seg.i0 == 0 && seg.pass == 0);
            FIGURES_CHECK(job.callsBefore >= order_.callsBefore);
            order_.callsBefore = job.callsBefore;
        }
        order_.open = completes ? nullptr : seg.cutJob;
        order_.pass = seg.pass;
        order_.next = seg.i1;
    }
}

void Writer::end(Surface& canvas, bool failed)
{
    if (failed)
        flushDirectly();
    else if (flight_ != Flight::held)
        settle();
    PixelRect rect;
    if (buffer_ && buffer_->takeChanged(rect))
        canvas.pixelsChanged(rect);
}

void Writer::release()
{
    batches_[0].passes = {};
    batches_[1].passes = {};
    cache_ = {};
    scratch_ = {};
}

std::uint64_t Writer::write(Slot& slot, Cutter& cutter, Progress& progress)
{
    std::uint64_t writes = 0;
    for (std::size_t k = 0; k < slot.segments.size(); ++k) {
        // The slot's samples, the cache and the scratch are filled anew from segment to segment.
        batch().forgetSamples();
        writes += visitKind(slot.segments[k].cutJob->kind, [&](auto kind) {
            return decltype(kind)::write(*this, slot, k, cutter, progress);
        });
    }
    return writes;
}

Writer::Found Writer::foundFor(const Slot& slot, std::size_t k) const
{
    // When found for this step's buffer.
    return {slot.writes, slot.geometry.width != 0 && slot.geometry == geometry_
                                 && slot.foundFrom[k] < slot.foundFrom[k + 1]
                             ? &slot.found[slot.foundFrom[k]]
                             : nullptr};
}

std::uint64_t FigureJob::write(Writer& w, const Slot& slot, std::size_t k, Cutter& cutter,
                               Progress& progress)
{
    const Segment& seg = slot.segments[k];
    const CutJob& cutJob = *seg.cutJob;
    const Job& job = cutJob.job;
    w.current_ = {job.callsBefore, cutJob.mode != Mode::stream && job.passes != nullptr
                                       && job.passes->count >= Writer::kSharedPasses};
    if (cutJob.mode == Mode::fail)
        w.fail(job.countError, job.callsBefore, progress);
    const bool fails = slot.errorSegment == static_cast<std::int32_t>(k);
    const Writer::Computed computed{
        slot.samples + seg.offset,
        static_cast<std::size_t>((fails ? slot.errorSample : seg.i1) - seg.i0),
        fails,
        slot.error,
        &slot.bounds[k],
        w.foundFor(slot, k).of(0)};
    bool last = seg.i1 == samplesOf(job);
    std::uint64_t writes = 0;
    switch (cutJob.mode) {
    case Mode::whole: writes = w.writeWhole(job, computed, progress); break;
    case Mode::stream: writes = w.writeStream(cutJob, seg, computed, last, progress); break;
    case Mode::cache: writes = w.writeCache(job, computed, last, progress); break;
    case Mode::fail: break;
    }
    w.checkOrder(seg, last);
    if (last) {
        progress.callsDone = job.callsAfter;
        cutter.release(cutJob);
    }
    return writes;
}

std::uint64_t Writer::writeWhole(const Job& job, const Computed& c, Progress& progress)
{
    const PassList& list = *job.passes;
    if (c.fails) {
        pass(c.samples, c.count, rect(c.bounds(), &list.first, 1), list.first, job.color);
        fail(c.error, job.callsBefore, progress);
    }
    if (c.visible.writes != nullptr)  // written in its one pass, list.cls[0]
        pass(c.samples, c.count, rect(c.bounds(), list.cls.data(), 1), list.cls[0], job.color,
             c.visible);
    else
        passes(c.samples, c.count, rect(c.bounds(), list.cls.data(), list.count), list, job.color);
    return c.count * list.count;
}

std::uint64_t Writer::writeStream(const CutJob& cutJob, const Segment& seg, const Computed& c,
                                  bool& last, Progress& progress)
{
    const Job& job = cutJob.job;
    const std::uint8_t cls = cutJob.stream[seg.pass];
    pass(c.samples, c.count, rect(c.bounds(), &cls, 1), cls, job.color, c.visible);
    progress.figureDone = double(seg.i0 + std::int64_t(c.count)) / job.n;
    if (c.fails)
        fail(c.error, job.callsBefore, progress);
    last = last && seg.pass + 1 == cutJob.streamCount;
    progress.streaming = !last;
    if (seg.i1 == job.n && seg.pass == 0) {
        // The run's first call, done: a prefix of the calls.
        progress.shownCalls = job.callsBefore + 1;
        progress.shownPasses = 0;
        progress.shownSamples = 0;
    } else {
        const bool whole = seg.i1 == job.n;
        progress.shownCalls = job.callsBefore;
        progress.shownPasses = static_cast<std::uint8_t>(seg.pass + (whole ? 1 : 0));
        progress.shownSamples = whole ? 0 : seg.i1;
    }
    return c.count;
}

std::uint64_t Writer::writeCache(const Job& job, const Computed& c, bool last, Progress& progress)
{
    const PassList& list = *job.passes;
    if (cache_.empty())
        cacheBounds_ = {};
    cache_.insert(cache_.end(), c.samples, c.samples + c.count);
    if (buffer_->offered())
        cacheBounds_.add(c.bounds());
    if (c.fails) {
        pass(cache_.data(), cache_.size(),
             passRect(cacheBounds_, &list.first, 1, kAnySize, kAnySize), list.first, job.color);
        fail(c.error, job.callsBefore, progress);
    }
    if (!last)
        return 0;
    const PixelRect r = passRect(cacheBounds_, list.cls.data(), list.count, kAnySize, kAnySize);
    passes(cache_.data(), cache_.size(), r, list, job.color);
    const std::uint64_t writes = cache_.size() * list.count;
    cache_.clear();
    return writes;
}

PixelRect Writer::rect(const SampleBounds& bounds, const std::uint8_t* classes,
                       std::size_t passes) const
{
    if (!buffer_->offered())
        return BufferCanvas::kNothing;
    return passRect(bounds, classes, passes, kAnySize, kAnySize);
}

bool Writer::sharing() const
{
    return current_.mayWait && pixelWrites_ >= sharingAfter_ && ring_->helpers() >= kSharingHelpers;
}

Writer::Sink Writer::sink() const
{
    if (!buffer_->offered())
        return Sink::setPixel;
    return sharing() ? Sink::batch : Sink::buffer;
}

void Writer::toSink(const RawSample* s, std::size_t count, const PixelRect& rect,
                    const std::uint8_t* classes, std::uint8_t passes, Color color,
                    const VisibleWrites& visible)
{
    switch (sink()) {
    case Sink::setPixel:
        for (std::uint8_t p = 0; p < passes; ++p)
            pixelWrites_ += writeSamples(*setPixelCanvas_, s, count, classes[p], color);
        return;
    case Sink::batch: share(s, count, rect, classes, passes, color); return;
    case Sink::buffer:
        // Written at once, the passes share one look at what waits (which comes first) and one
        // rectangle.
        flush();
        if (visible.writes != nullptr) {  // found for its one pass
            writeFound(visible, count, classes[0], color);
        } else {
            for (std::uint8_t p = 0; p < passes; ++p)
                pixelWrites_ += writeSamples(*buffer_, s, count, classes[p], color);
        }
        buffer_->addChanged(rect);
        return;
    }
}

void Writer::passes(const RawSample* s, std::size_t count, const PixelRect& rect,
                    const PassList& list, Color color)
{
    toSink(s, count, rect, list.cls.data(), list.count, color);
}

void Writer::share(const RawSample* s, std::size_t count, const PixelRect& rect,
                   const std::uint8_t* classes, std::uint8_t passes, Color color)
{
    if (!batch().fits(s, count, passes, color))
        handOver();
    if (batch().empty())
        joining_->callsBefore = current_.callsBefore;
    batch().samples(s, count);
    added(batch().add(count, classes, passes, color, rect));
}

void Writer::added(std::uint64_t writes)
{
    pixelWrites_ += writes;
    if (batch().writes() >= kBatchWrites)
        handOver();
}

void Writer::pass(const RawSample* s, std::size_t count, const PixelRect& rect, std::uint8_t cls,
                  Color color, const VisibleWrites& visible)
{
    toSink(s, count, rect, &cls, 1, color, visible);
}

void Writer::writeFound(const VisibleWrites& visible, std::size_t count, std::uint8_t cls,
                        Color color)
{
    buffer_->writeVisible(visible.writes, visible.count, color);
    pixelWrites_ += 2 * passSamples(count, cls);
}

void Writer::fail(FpError error, long double callsBefore, Progress& progress)
{
    // Sharing would need memory for its layers, and an allocation failing there would replace
    // the drawing's error.
    flushDirectly();
    progress.streaming = false;
    progress.error = error;
    progress.callsDone = callsBefore;
    throwFpError(error);
}

}  // namespace figures::engine
