// Writing the figures of a group put together from halves (GroupJob), one after the other, each
// from its halves.

#include "figure/engine/write.h"

namespace figures::engine {

// Writes a whole group as one segment that completes its job, walking the figures in order while
// two cursors move through the shared half store. Each figure goes from its halves to the batch or
// the pixel buffer, or is first combined into scratch samples when a half failed or only setPixel
// is available. An error throws out of the walk, so the figures after it are not written and the
// job is not released here.
std::uint64_t GroupJob::write(Writer& w, const Slot& slot, std::size_t k, Cutter& cutter,
                              Progress& progress)
{
    const Segment& seg = slot.segments[k];
    const Job& job = seg.cutJob->job;
    w.current_ = {job.callsBefore, job.passes->count >= Writer::kSharedPasses};
    w.checkOrder(seg, true);
    const std::uint64_t writes = w.writeGroup(job, w.foundFor(slot, k), progress);
    // Comes last because job is a reference into this cut job, read until the group is written.
    cutter.release(*seg.cutJob);
    return writes;
}

void Writer::shareHalves(const Job& job, std::uint32_t i, const HalfSample* x, const HalfSample* y,
                         std::size_t count)
{
    const PassList& list = *job.passes;
    // No samples are offered for copying: the batch gets pointers into the half store instead.
    // After handOver() batch() may be the other batch, so it is asked for anew each time.
    if (!batch().fits(nullptr, 0, list.count, job.color, job.halfStore.get()))
        handOver();
    // Taken for figure i, since current_ still holds the calls before the whole group on this
    // path.
    if (batch().empty())
        joining_->callsBefore = groupCallsBefore(job, i);
    batch().halves(job.halfStore, x, y, &job.halfStore->bounds[job.xSet + i],
                   &job.halfStore->bounds[job.ySet + i]);
    added(batch().add(count, list.cls.data(), list.count, job.color, BufferCanvas::kNothing));
}

std::uint64_t Writer::writeGroup(const Job& job, const Found& found, Progress& progress)
{
    // The figures share their phases: a zero phase fails the first.
    if (FpError e = phaseError(job.figure); e != FpError::none)
        fail(e, job.callsBefore, progress);
    std::uint64_t writes = 0;
    const HalfSample* x = job.halfStore->halves.get() + job.xHalf;
    const HalfSample* y = job.halfStore->halves.get() + job.yHalf;
    for (std::uint32_t i = 0; i < job.figures; ++i) {
        const std::int32_t n = job.halfStore->figures[job.firstFigure + i].n;
        writes += writeHalves(job, i, x, y, n, found.of(i), progress);
        // Figures lie back to back in both runs: after one of 100 samples, the next starts 100
        // halves further on in each.
        x += n;
        y += n;
    }
    progress.callsDone = job.callsAfter;
    return writes;
}

std::uint64_t Writer::writeHalves(const Job& job, std::uint32_t i, const HalfSample* x,
                                  const HalfSample* y, std::int32_t count,
                                  const VisibleWrites& visible, Progress& progress)
{
    const HalfBounds& xb = job.halfStore->bounds[job.xSet + i];
    const HalfBounds& yb = job.halfStore->bounds[job.ySet + i];
    const SampleBounds bounds = groupBoundsOf(xb, yb);
    const auto n = static_cast<std::size_t>(count);
    // Halves none of which failed go onto the pixel buffer, here or in the batch, straight from
    // the halves: nothing to find. Otherwise, and through setPixel, they are put together first.
    if (!xb.failed && !yb.failed) {
        switch (sink()) {
        case Sink::batch: shareHalves(job, i, x, y, n); return n * job.passes->count;
        case Sink::buffer:
            // Passes waiting in the batch come earlier in the literal order, so they must reach
            // the buffer before this figure.
            flush();
            if (visible.writes != nullptr) {
                writeFound(visible, n, job.passes->cls[0], job.color);
            } else {
                for (std::uint8_t p = 0; p < job.passes->count; ++p)
                    pixelWrites_ +=
                        writeHalfSamples(*buffer_, x, y, n, job.passes->cls[p], job.color);
            }
            buffer_->addChanged(
                passRect(bounds, job.passes->cls.data(), job.passes->count, kAnySize, kAnySize));
            return n * job.passes->count;
        case Sink::setPixel: break;
        }
    }
    // Both fail() and a batch started by passes() below read this, so it must name this figure's
    // calls.
    current_.callsBefore = groupCallsBefore(job, i);
    scratch_.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        // If sample 3 fails, samples 0 to 2 are written at the first pass's class alone, then
        // fail() throws.
        if (FpError e = combineHalves(x[k], y[k], scratch_[k]); e != FpError::none) {
            pass(scratch_.data(), k, passRect(bounds, &job.passes->first, 1, kAnySize, kAnySize),
                 job.passes->first, job.color);
            fail(e, current_.callsBefore, progress);
        }
    }
    const PixelRect r =
        passRect(bounds, job.passes->cls.data(), job.passes->count, kAnySize, kAnySize);
    passes(scratch_.data(), scratch_.size(), r, *job.passes, job.color);
    return scratch_.size() * job.passes->count;
}

}  // namespace figures::engine
