#include "figure/engine/slot.h"

#include "figure/engine/pool.h"
#include "figure/samples_simd.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace figures::engine {
namespace {

// Computed with the halves, so that the drawing's thread need not look at them again.
HalfBounds halfBoundsOf(const HalfSample* h, std::int32_t n)
{
    HalfBounds b;
    for (const HalfSample* end = h + n; h != end; ++h) {
        b.lo1 &= std::uint64_t(h->c1), b.hi1 |= std::uint64_t(h->c1);
        b.lo2 &= std::uint64_t(h->c2), b.hi2 |= std::uint64_t(h->c2);
        b.failed |= h->e1 != FpError::none || h->e2 != FpError::none;
    }
    return b;
}

// How a set of halves computed for a group in another slot is: waits for it to be computed or
// abandoned. Claims are made in slot order and a claimed slot is always computed to its end, or to
// its error, which abandons its sets: the wait ends.
HalfStore::SetState settled(const std::atomic<HalfStore::SetState>& state)
{
    for (unsigned spins = 0;; ++spins) {
        const HalfStore::SetState s = state.load(std::memory_order_acquire);
        if (s != HalfStore::SetState::pending)
            return s;
        if (spins < 1024)
            spinPause();
        else
            std::this_thread::yield();
    }
}

}  // namespace

// Finds the visible writes of the figures written in a single pass, up to the failing segment.
class WriteFinder {
public:
    explicit WriteFinder(Slot& slot) : slot_(slot) {}

    // The next figure: count samples s written in a single pass at class cls, or none (-1).
    void samples(const RawSample* s, std::size_t count, int cls)
    {
        add(count, cls, [s](std::size_t i) { return s[i]; });
    }
    // The same for samples put together from halves x and y that met no error.
    void halves(const HalfSample* x, const HalfSample* y, std::size_t count, int cls)
    {
        add(count, cls, [x, y](std::size_t i) { return sampleOf(x[i], y[i]); });
    }

private:
    template <class SampleAt>
    void add(std::size_t count, int cls, SampleAt sample)
    {
        FoundWrites f;
        if (cls >= 0) {
            const auto c = static_cast<std::uint8_t>(cls);
            const std::size_t most = 2 * static_cast<std::size_t>(passSamples(count, c));
            if (most <= kWritesRoom - used_) {
                f.from = used_;
                f.count = static_cast<std::uint32_t>(
                    visibleWritesOf(count, c, slot_.geometry, slot_.writes + used_, sample));
                used_ += f.count;
            }
        }
        slot_.found.push_back(f);
    }

    Slot& slot_;
    std::uint32_t used_ = 0;
};

int FigureJob::singlePass(const Segment& seg)
{
    // Written in several passes, collected across slots first, or not at all: none.
    const CutJob& cutJob = *seg.cutJob;
    if (cutJob.mode == Mode::stream)
        return cutJob.stream[seg.pass];
    if (cutJob.mode == Mode::whole && cutJob.job.passes->count == 1)
        return cutJob.job.passes->cls[0];
    return -1;
}

int GroupJob::singlePass(const Segment& seg)
{
    const PassList& list = *seg.cutJob->job.passes;
    return list.count == 1 ? list.cls[0] : -1;
}

void FigureJob::findWrites(WriteFinder& finder, const Slot& slot, std::size_t k, int cls)
{
    const Segment& seg = slot.segments[k];
    finder.samples(slot.samples + seg.offset, std::size_t(seg.i1 - seg.i0), cls);
}

void GroupJob::findWrites(WriteFinder& finder, const Slot& slot, std::size_t k, int cls)
{
    const Job& job = slot.segments[k].cutJob->job;
    const HalfStore& store = *job.halfStore;
    const HalfSample* x = store.halves.get() + job.xHalf;
    const HalfSample* y = store.halves.get() + job.yHalf;
    bool there = cls >= 0;
    for (std::uint32_t i = 0; i < job.figures; ++i) {
        const std::int32_t n = store.figures[job.firstFigure + i].n;
        if (there)
            there = settled(store.states[job.xSet + i]) == HalfStore::SetState::computed
                    && settled(store.states[job.ySet + i]) == HalfStore::SetState::computed;
        // A figure some half of which failed is put together by the writer, which finds the
        // error.
        const bool fine =
            there && !store.bounds[job.xSet + i].failed && !store.bounds[job.ySet + i].failed;
        finder.halves(x, y, std::size_t(n), fine ? cls : -1);
        x += n;
        y += n;
    }
}

void GroupJob::abandon(const Job& job)
{
    for (std::uint32_t i = 0; i < job.figures; ++i) {
        if (job.computeX)
            job.halfStore->states[job.xSet + i].store(HalfStore::SetState::abandoned,
                                                      std::memory_order_release);
        if (job.computeY)
            job.halfStore->states[job.ySet + i].store(HalfStore::SetState::abandoned,
                                                      std::memory_order_release);
    }
}

bool GroupJob::compute(Slot& slot, std::size_t k, ComputeCount& count)
{
    const Job& job = slot.segments[k].cutJob->job;
    HalfStore& store = *job.halfStore;
    HalfSample* x = store.halves.get() + job.xHalf;
    HalfSample* y = store.halves.get() + job.yHalf;
    for (std::uint32_t i = 0; i < job.figures; ++i) {
        const Figure f = groupFigure(job, i);
        const std::int32_t n = store.figures[job.firstFigure + i].n;
        if (job.computeX) {
            simd::computeHalves<true>(f, n, x, count.halvesReferred);
            store.bounds[job.xSet + i] = halfBoundsOf(x, n);
            store.states[job.xSet + i].store(HalfStore::SetState::computed,
                                             std::memory_order_release);
        }
        if (job.computeY) {
            simd::computeHalves<false>(f, n, y, count.halvesReferred);
            store.bounds[job.ySet + i] = halfBoundsOf(y, n);
            store.states[job.ySet + i].store(HalfStore::SetState::computed,
                                             std::memory_order_release);
        }
        x += n;
        y += n;
    }
    count.halves += std::uint64_t(job.n) * (job.computeX + job.computeY);
    return true;
}

bool FigureJob::compute(Slot& slot, std::size_t k, ComputeCount& count)
{
    const Segment& seg = slot.segments[k];
    const Job& job = seg.cutJob->job;
    FpError error = FpError::none;
    const std::int32_t end = simd::computeRange(
        job.figure, job.n, seg.i0, seg.i1, slot.samples + seg.offset, error, count.samplesReferred);
    count.samples += static_cast<std::uint64_t>(end - seg.i0);
    if (end == seg.i1) {
        slot.bounds[k] = engine::sampleBoundsOf(slot.samples + seg.offset, std::size_t(end - seg.i0));
        return true;
    }
    ++count.samples;  // the failing one
    slot.errorSegment = static_cast<std::int32_t>(k);
    slot.errorSample = end;
    slot.error = error;
    return false;
}

namespace {

// Within the room prepare() made.
void findWrites(Slot& slot)
{
    slot.found.clear();
    slot.foundFrom.assign(slot.segments.size() + 1, 0);
    if (slot.geometry.width == 0)
        return;
    const std::size_t segments =
        slot.errorSegment < 0 ? slot.segments.size() : std::size_t(slot.errorSegment);
    WriteFinder finder(slot);
    for (std::size_t k = 0; k < segments; ++k) {
        slot.foundFrom[k] = static_cast<std::uint32_t>(slot.found.size());
        visitKind(slot.segments[k].cutJob->kind, [&](auto kind) {
            using Kind = decltype(kind);
            Kind::findWrites(finder, slot, k, Kind::singlePass(slot.segments[k]));
        });
    }
    const auto all = static_cast<std::uint32_t>(slot.found.size());
    std::fill(slot.foundFrom.begin() + std::ptrdiff_t(segments), slot.foundFrom.end(), all);
}

// A slot's samples and halves and their bounds, stopping at the first failing sample; the
// segments after it abandon what they were to compute.
ComputeCount computeSamples(Slot& slot)
{
    ComputeCount count;
    slot.errorSegment = -1;
    slot.bounds.resize(slot.segments.size());
    for (std::size_t k = 0; k < slot.segments.size(); ++k) {
        const bool on = visitKind(slot.segments[k].cutJob->kind, [&](auto kind) {
            return decltype(kind)::compute(slot, k, count);
        });
        if (on)
            continue;
        for (std::size_t after = k + 1; after < slot.segments.size(); ++after) {
            const Job& job = slot.segments[after].cutJob->job;
            visitKind(slot.segments[after].cutJob->kind,
                      [&](auto kind) { decltype(kind)::abandon(job); });
        }
        break;
    }
    return count;
}

}  // namespace

void prepare(Slot& slot)
{
    slot.bounds.resize(slot.segments.size());
    slot.foundFrom.resize(slot.segments.size() + 1);
    std::size_t figures = 0;
    for (const Segment& seg : slot.segments)
        figures += visitKind(seg.cutJob->kind,
                             [&](auto kind) { return decltype(kind)::figures(seg.cutJob->job); });
    slot.found.reserve(figures);
}

std::size_t GroupJob::figures(const Job& job) { return job.figures; }

ComputeCount compute(Slot& slot)
{
    const ComputeCount count = computeSamples(slot);
    findWrites(slot);
    return count;
}

}  // namespace figures::engine
