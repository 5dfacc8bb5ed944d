#include "figure/engine/cut.h"

#include "figure/check.h"

#include <algorithm>

namespace figures::engine {
namespace {

// Figures per slot at most: bounds a slot's bookkeeping when the figures have a sample or two.
constexpr std::size_t kMaxSegments = 1024;
// A figure written at several shifts and spanning several slots is kept whole up to this many
// samples (16 MB), which covers every figure of a sweep up to Radius 80000 at Density 1; larger
// ones are computed again for each shift, so that memory does not grow with N.
constexpr std::int32_t kCacheLimit = 1 << 19;

}  // namespace

Cutter::Cutter(std::unique_ptr<Planner> planner) : planner_(std::move(planner)) {}

bool Cutter::cut(Slot& slot)
{
    while (slot.segments.size() < kMaxSegments) {
        if (pending_ == nullptr) {
            switch (takeJob()) {
            case Planner::Result::end: return false;
            case Planner::Result::busy: return true;
            case Planner::Result::pause: ++pauses_; return false;
            case Planner::Result::job: break;
            }
        }
        const bool cut =
            visitKind(pending_->kind, [&](auto kind) { return decltype(kind)::cut(*this, slot); });
        if (!cut)
            return false;
    }
    return false;
}

Planner::Result Cutter::takeJob()
{
    if (plannerEnded_)
        return Planner::Result::end;
    if (free_.empty()) {
        pool_.push_back(std::make_unique<CutJob>());
        free_.push_back(pool_.back().get());
    }
    // A reused CutJob starts afresh: nothing of the figure it held carries over. The planner sets
    // every field of the job that the job's mode reads, and start() its mode and streams (only the
    // first streamCount of which are read); clearing the whole CutJob as well took half the time
    // of cutting a sweep's small figures.
    CutJob* cutJob = free_.back();
    cutJob->job.sampleLimit = 0;
    const Planner::Result result = planner_->next(cutJob->job);
    if (result == Planner::Result::end)
        plannerEnded_ = true;
    if (result != Planner::Result::job)
        return result;
    free_.pop_back();
    cutJobs_.push_back(cutJob);
    pending_ = cutJob;
    move(*cutJob, CutJob::State::free, CutJob::State::cutting);
    start(*pending_);
    return result;
}

bool FigureJob::cut(Cutter& cutter, Slot& slot)
{
    return cutter.pending_->mode == Mode::fail ? cutter.cutFailure(slot) : cutter.cutSamples(slot);
}

bool GroupJob::cut(Cutter& cutter, Slot& slot) { return cutter.cutHalves(slot); }

bool Cutter::cutFailure(Slot& slot)
{
    slot.segments.push_back({pending_, 0, 0, slot.used, 0});
    cutWhole();
    return true;
}

bool Cutter::cutHalves(Slot& slot)
{
    // No room in the slot's buffer, but as much computing as a whole figure.
    const Job& job = pending_->job;
    const std::uint32_t cost =
        (job.computeX || job.computeY) ? static_cast<std::uint32_t>(job.n) : 0;
    if (slot.used > 0 && cost > fill_ - std::min(fill_, slot.used))
        return false;
    if (cost > kChunk - slot.used)
        return false;
    slot.segments.push_back({pending_, 0, job.n, slot.used, 0});
    slot.used += cost;
    cutWhole();
    return true;
}

bool Cutter::cutSamples(Slot& slot)
{
    CutJob& cutJob = *pending_;
    const std::uint32_t room = kChunk - slot.used;
    const std::int32_t end = samplesOf(cutJob.job);
    Segment seg{&cutJob, nextSample_, nextSample_, slot.used, nextPass_};
    if (cutJob.mode == Mode::whole) {
        if (static_cast<std::uint32_t>(end) > room
            || (slot.used > 0
                && static_cast<std::uint32_t>(end) > fill_ - std::min(fill_, slot.used)))
            return false;
        seg.i1 = end;
    } else {
        if (room == 0)
            return false;
        seg.i1 = nextSample_
                 + static_cast<std::int32_t>(
                     std::min<std::uint32_t>(room, static_cast<std::uint32_t>(end - nextSample_)));
    }
    slot.used += static_cast<std::uint32_t>(seg.i1 - seg.i0);
    slot.segments.push_back(seg);
    nextSample_ = seg.i1;
    if (nextSample_ == end) {
        nextSample_ = 0;
        if (cutJob.mode == Mode::stream && ++nextPass_ < cutJob.streamCount)
            return true;
        nextPass_ = 0;
        cutWhole();
    }
    return true;
}

void Cutter::cutWhole()
{
    CutJob& cutJob = *pending_;
    pending_ = nullptr;
    move(cutJob, CutJob::State::cutting, CutJob::State::cut);
}

void Cutter::move(CutJob& cutJob, CutJob::State from, CutJob::State to)
{
    if constexpr (kFiguresChecks) {
        FIGURES_CHECK(cutJob.state == from);
        cutJob.state = to;
        checkState();
    }
}

void Cutter::checkState() const
{
    // Every CutJob is free or cut and not yet written; the one being cut is the newest.
    FIGURES_CHECK(cutJobs_.size() + free_.size() == pool_.size());
    FIGURES_CHECK(pending_ == nullptr
                  || (!cutJobs_.empty() && cutJobs_.back() == pending_
                      && pending_->state == CutJob::State::cutting));
    FIGURES_CHECK(cutJobs_.empty() || cutJobs_.front() == pending_
                  || cutJobs_.front()->state == CutJob::State::cut);
}

void Cutter::start(CutJob& cutJob)
{
    const Job& job = cutJob.job;
    nextSample_ = 0;
    nextPass_ = 0;
    cutJob.streamCount = 0;
    const bool group = job.countError == FpError::none && job.halfStore;
    cutJob.kind = group ? JobKind::group : JobKind::figure;
    if (group)
        return;  // a group has no mode
    if (job.countError != FpError::none)
        cutJob.mode = Mode::fail;
    else if (static_cast<std::uint32_t>(samplesOf(job)) <= kChunk)
        cutJob.mode = Mode::whole;
    else if (job.passes->count > 1 && job.n <= kCacheLimit)
        cutJob.mode = Mode::cache;
    else
        cutJob.mode = Mode::stream;
    if (cutJob.mode == Mode::stream)
        cutJob.streamCount = streamPasses(*job.passes, cutJob.stream);
}

void Cutter::release(const CutJob& written)
{
    // Jobs are written in the order they were cut, each once cut whole.
    FIGURES_CHECK(!cutJobs_.empty() && cutJobs_.front() == &written);
    CutJob& cutJob = *cutJobs_.front();
    // Letting go of the job's share of its k1's halves.
    cutJob.job.halfStore.reset();
    free_.push_back(&cutJob);
    cutJobs_.pop_front();
    move(cutJob, CutJob::State::cut, CutJob::State::free);
}

}  // namespace figures::engine
