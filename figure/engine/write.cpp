#include "figure/engine/write.h"

namespace figures::engine {

void Writer::begin(Surface& canvas)
{
    buffer_.emplace(canvas.pixels());
    virtual_.emplace(canvas);
}

void Writer::end(Surface& canvas)
{
    PixelRect rect;
    if (buffer_ && buffer_->takeChanged(rect))
        canvas.pixelsChanged(rect);
}

std::uint64_t Writer::write(Slot& slot, Cutter& cutter, Progress& progress)
{
    std::uint64_t writes = 0;
    for (std::size_t k = 0; k < slot.segments.size(); ++k) {
        const Segment& seg = slot.segments[k];
        Entry& entry = *seg.entry;
        const Job& job = entry.job;
        if (entry.mode == Mode::fail)
            fail(job.countError, job, progress);
        if (entry.mode == Mode::halves) {
            writes += writeHalves(job, progress);
            progress.callsDone = job.callsAfter;
            cutter.release();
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
                fail(slot.error, job, progress);
            }
            for (std::uint8_t p = 0; p < job.passes->count; ++p)
                pass(samples, count, job.passes->cls[p], job.color);
            writes += count * job.passes->count;
            break;
        case Mode::stream:
            pass(samples, count, entry.stream[seg.pass], job.color);
            writes += count;
            progress.figureDone = double(seg.i0 + std::int64_t(count)) / job.n;
            if (fails)
                fail(slot.error, job, progress);
            last = last && seg.pass + 1 == entry.streamCount;
            break;
        case Mode::cache:
            cache_.insert(cache_.end(), samples, samples + count);
            if (fails) {
                pass(cache_.data(), cache_.size(), job.passes->first, job.color);
                fail(slot.error, job, progress);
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
            progress.callsDone = job.callsAfter;
            cutter.release();
        }
    }
    return writes;
}

void Writer::pass(const RawSample* s, std::size_t count, std::uint8_t cls, Color color)
{
    pixelWrites_ += buffer_->offered() ? writeSamples(*buffer_, s, count, cls, color)
                                       : writeSamples(*virtual_, s, count, cls, color);
}

std::uint64_t Writer::writeHalves(const Job& job, Progress& progress)
{
    if (FpError e = phaseError(job.figure); e != FpError::none)
        fail(e, job, progress);
    const HalfSample* x = job.parts->halves.data() + job.xHalf;
    const HalfSample* y = job.parts->halves.data() + job.yHalf;
    scratch_.resize(static_cast<std::size_t>(job.n));
    for (std::int32_t i = 0; i < job.n; ++i) {
        if (FpError e = combineHalves(x[i], y[i], scratch_[std::size_t(i)]); e != FpError::none) {
            pass(scratch_.data(), static_cast<std::size_t>(i), job.passes->first, job.color);
            fail(e, job, progress);
        }
    }
    for (std::uint8_t p = 0; p < job.passes->count; ++p)
        pass(scratch_.data(), scratch_.size(), job.passes->cls[p], job.color);
    return scratch_.size() * job.passes->count;
}

void Writer::fail(FpError error, const Job& job, Progress& progress)
{
    progress.error = error;
    progress.callsDone = job.callsBefore;
    throwFpError(error);
}

}  // namespace figures::engine
