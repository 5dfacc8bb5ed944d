#include "figure/engine/slot.h"

#include "figure/samples_simd.h"

#include <algorithm>

namespace figures::engine {
namespace {

// Computed with the halves, so that the drawing's thread need not look at them again.
HalfBounds boundsOf(const HalfSample* h, std::int32_t n)
{
    HalfBounds b;
    for (const HalfSample* end = h + n; h != end; ++h) {
        b.lo1 &= std::uint64_t(h->c1), b.hi1 |= std::uint64_t(h->c1);
        b.lo2 &= std::uint64_t(h->c2), b.hi2 |= std::uint64_t(h->c2);
        b.failed |= h->e1 != FpError::none || h->e2 != FpError::none;
    }
    return b;
}

// The visible writes of the segments written in a single pass, on the slot's geometry, up to
// the failing segment if there is one.
void findWrites(Slot& slot)
{
    slot.writesFrom.assign(slot.segments.size() + 1, 0);
    if (slot.geometry.width == 0)
        return;
    if (!slot.writes)
        slot.writes = std::make_unique_for_overwrite<std::uint32_t[]>(2 * std::size_t(kChunk));
    const std::size_t segments =
        slot.errorSegment < 0 ? slot.segments.size() : std::size_t(slot.errorSegment);
    std::uint32_t at = 0;
    for (std::size_t k = 0; k < segments; ++k) {
        const Segment& seg = slot.segments[k];
        const int cls = singlePass(seg);
        slot.writesFrom[k] = at;
        if (cls >= 0)
            at += static_cast<std::uint32_t>(
                visibleWrites(slot.samples.get() + seg.offset, std::size_t(seg.i1 - seg.i0),
                              static_cast<std::uint8_t>(cls), slot.geometry,
                              slot.writes.get() + at));
    }
    std::fill(slot.writesFrom.begin() + std::ptrdiff_t(segments), slot.writesFrom.end(), at);
}

ComputeCount computeSamples(Slot& slot);

}  // namespace

int singlePass(const Segment& seg)
{
    const CutJob& cutJob = *seg.cutJob;
    if (cutJob.mode == Mode::stream)
        return cutJob.stream[seg.pass];
    if (cutJob.mode == Mode::whole && cutJob.job.passes->count == 1)
        return cutJob.job.passes->cls[0];
    return -1;
}

ComputeCount compute(Slot& slot)
{
    const ComputeCount count = computeSamples(slot);
    findWrites(slot);
    return count;
}

namespace {

ComputeCount computeSamples(Slot& slot)
{
    ComputeCount count;
    slot.errorSegment = -1;
    slot.bounds.resize(slot.segments.size());
    for (std::size_t k = 0; k < slot.segments.size(); ++k) {
        const Segment& seg = slot.segments[k];
        const Job& job = seg.cutJob->job;
        if (seg.cutJob->mode == Mode::halves) {
            // Failures are found when the halves are put together.
            HalfStore& store = *job.halfStore;
            HalfSample* x = store.halves.get() + job.xHalf;
            HalfSample* y = store.halves.get() + job.yHalf;
            for (std::uint32_t i = 0; i < job.figures; ++i) {
                const Figure f = groupFigure(job, i);
                const std::int32_t n = store.figures[job.firstFigure + i].n;
                if (job.computeX) {
                    simd::computeHalves<true>(f, n, x, count.halvesReferred);
                    store.bounds[job.xSet + i] = boundsOf(x, n);
                }
                if (job.computeY) {
                    simd::computeHalves<false>(f, n, y, count.halvesReferred);
                    store.bounds[job.ySet + i] = boundsOf(y, n);
                }
                x += n;
                y += n;
            }
            count.halves += std::uint64_t(job.n) * (job.computeX + job.computeY);
            continue;
        }
        FpError error = FpError::none;
        const std::int32_t end =
            simd::computeRange(job.figure, job.n, seg.i0, seg.i1, slot.samples.get() + seg.offset,
                               error, count.samplesReferred);
        count.samples += static_cast<std::uint64_t>(end - seg.i0);
        if (end == seg.i1)
            slot.bounds[k] = engine::boundsOf(slot.samples.get() + seg.offset, std::size_t(end - seg.i0));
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

}  // namespace

}  // namespace figures::engine
