#include "figure/engine/calls.h"
#include "figure/engine/plan.h"

#include <algorithm>

// The prefix planner: another planner's drawing cut short at a stop (docs/engine.md, rule 11).

namespace figures::engine {

namespace {

// Another planner's drawing cut short at a stop. The jobs wholly before the stop go through as
// they are; the one that holds the stop is replaced by jobs of the literal calls it holds up to
// there: the figures it writes whole, the run of calls of the figure the stop falls in up to the
// stop (its passes reduced from those calls, as any run's are), and the first samples of the call
// the stop is in, at that call's shift.
class PrefixPlanner final : public Planner {
public:
    PrefixPlanner(std::unique_ptr<Planner> base, std::unique_ptr<CallSource> calls,
                  const DrawingStop& stop)
        : base_(std::move(base)), calls_(std::move(calls)), stop_(stop),
          end_(static_cast<long double>(stop.calls))
    {
    }

    Result next(Job& out) override
    {
        if (!cut_.empty()) {
            out = std::move(cut_.back());
            out.passes = &out.ownPasses;
            cut_.pop_back();
            return Result::job;
        }
        if (ended_)
            return Result::end;
        const Result result = base_->next(out);
        if (result != Result::job)
            return result;
        if (out.callsAfter <= end_ || (out.countError != FpError::none && out.callsBefore < end_))
            return Result::job;
        ended_ = true;
        if (out.callsBefore > end_
            || (out.callsBefore == end_ && stop_.samples == 0 && stop_.passes == 0))
            return Result::end;
        cutShort(out);
        return next(out);
    }

    long double callsTotal() const override { return end_; }
    long double position() const override { return std::min(base_->position(), end_); }
    std::uint64_t expectedWrites() const override { return base_->expectedWrites(); }

private:
    // The jobs that replace job, which holds the stop, kept in reverse order.
    void cutShort(const Job& job)
    {
        const auto stop = stop_.calls;
        std::vector<Job> jobs;
        auto run = [&](const Figure& figure, std::int32_t n, std::uint64_t first,
                       std::uint64_t end) {
            if (first >= stop)
                return;
            Job j;
            j.figure = figure;
            j.color = job.color;
            j.n = n;
            j.callsBefore = static_cast<long double>(first);
            const std::uint64_t last = std::min(end, stop);
            j.callsAfter = static_cast<long double>(last);
            j.ownPasses = end <= stop ? *job.passes : calls_->passes(first, last);
            jobs.push_back(std::move(j));
        };
        if (job.halfStore) {
            for (std::uint32_t i = 0; i < job.figures; ++i) {
                const auto first = static_cast<std::uint64_t>(groupCallsBefore(job, i));
                run(groupFigure(job, i), job.halfStore->figures[job.firstFigure + i].n, first,
                    first + static_cast<std::uint64_t>(job.halfStore->callsPerFigure));
            }
        } else {
            run(job.figure, job.n, static_cast<std::uint64_t>(job.callsBefore),
                static_cast<std::uint64_t>(job.callsAfter));
        }
        // The run the stop falls in, as the engine streams it: its first passes in full, then the
        // samples of the next; with no passes, the first samples of the call at the stop.
        StreamPasses stream{shiftClass(calls_->at(stop).shift)};
        if (stop_.passes > 0)
            streamPasses(calls_->passes(stop, calls_->runEnd(stop)), stream);
        auto part = [&](const std::uint8_t* classes, std::uint8_t count, std::int32_t samples) {
            const PlotCall call = calls_->at(stop);
            Job j;
            j.figure = figureOf(call);
            j.color = call.color;
            j.countError = pointCount(j.figure, j.n);
            j.ownPasses.first = classes[0];
            std::copy(classes, classes + count, j.ownPasses.cls.begin());
            j.ownPasses.count = count;
            j.sampleLimit = samples;
            j.callsBefore = j.callsAfter = end_;
            jobs.push_back(std::move(j));
        };
        if (stop_.passes > 0)
            part(stream.data(), stop_.passes, 0);
        if (stop_.samples > 0)
            part(stream.data() + stop_.passes, 1, stop_.samples);
        cut_.assign(jobs.rbegin(), jobs.rend());
    }

    std::unique_ptr<Planner> base_;
    std::unique_ptr<CallSource> calls_;
    DrawingStop stop_;
    long double end_;
    bool ended_ = false;
    std::vector<Job> cut_;
};

// A sweep's ranges between pauses, each planned as a drawing from its first call up to the next
// pause (or to the drawing's stop or end), one after the other. A range starts afresh where the
// one before ended, as any drawing from a call on does: a run of calls or a k1's shared halves cut
// by a pause go on without what the range before computed.
class PausingPlanner final : public Planner {
public:
    PausingPlanner(SweepVariant variant, const Parameters& values,
                   std::vector<std::uint64_t> pauses, std::uint64_t from,
                   const std::optional<DrawingStop>& stop)
        : variant_(variant), values_(values), pauses_(std::move(pauses)), stop_(stop),
          range_(rangeFrom(from)),
          total_(stop ? static_cast<long double>(stop->calls) : sweepCallCount(values)),
          expectedWrites_(range_->expectedWrites())
    {
    }

    Result next(Job& out) override
    {
        const Result result = range_->next(out);
        if (result == Result::job && out.passes != &out.ownPasses) {
            // A range's planner goes at the pause, before its jobs are written: they hold their
            // passes themselves.
            out.ownPasses = *out.passes;
            out.passes = &out.ownPasses;
        }
        if (result != Result::end || next_ == pauses_.size())
            return result;
        range_ = rangeFrom(pauses_[next_++]);
        return Result::pause;
    }

    long double callsTotal() const override { return total_; }
    long double position() const override { return range_->position(); }
    std::uint64_t expectedWrites() const override { return expectedWrites_; }

private:
    // The range from call from up to the next pause, or to the drawing's end.
    std::unique_ptr<Planner> rangeFrom(std::uint64_t from) const
    {
        if (next_ < pauses_.size())
            return sweepPlanner(variant_, values_, DrawingStop{pauses_[next_], 0, 0}, from);
        if (stop_)
            return sweepPlanner(variant_, values_, *stop_, from);
        return sweepPlanner(variant_, values_, from);
    }

    SweepVariant variant_;
    Parameters values_;
    std::vector<std::uint64_t> pauses_;
    std::optional<DrawingStop> stop_;
    std::size_t next_ = 0;  // the pause the range being planned ends at
    std::unique_ptr<Planner> range_;
    long double total_;
    std::uint64_t expectedWrites_;  // the whole sweep's, a hint as any planner's
};

}  // namespace

std::unique_ptr<Planner> sweepPlanner(SweepVariant variant, const Parameters& values,
                                      const DrawingStop& stop, std::uint64_t from)
{
    return std::make_unique<PrefixPlanner>(sweepPlanner(variant, values, from),
                                           std::make_unique<SweepCalls>(variant, values), stop);
}

std::unique_ptr<Planner> pausingPlanner(SweepVariant variant, const Parameters& values,
                                        std::vector<std::uint64_t> pauses, std::uint64_t from,
                                        const std::optional<DrawingStop>& stop)
{
    return std::make_unique<PausingPlanner>(variant, values, std::move(pauses), from, stop);
}

std::unique_ptr<Planner> callPlanner(std::vector<PlotCall> calls, const DrawingStop& stop,
                                     std::uint64_t from)
{
    auto source = std::make_unique<ListCalls>(calls);
    return std::make_unique<PrefixPlanner>(callPlanner(std::move(calls), from), std::move(source),
                                           stop);
}

}  // namespace figures::engine
