#include "figure/engine/slot.h"

#include "figure/samples_simd.h"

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

}  // namespace

ComputeCount compute(Slot& slot)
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
            simd::computeRange(job.figure, job.n, seg.i0, seg.i1, slot.samples.data() + seg.offset,
                               error, count.samplesReferred);
        count.samples += static_cast<std::uint64_t>(end - seg.i0);
        if (end == seg.i1)
            slot.bounds[k] = boundsOf(slot.samples.data() + seg.offset, std::size_t(end - seg.i0));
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

}  // namespace figures::engine
