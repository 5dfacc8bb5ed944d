#include "figure/engine/plan.h"

// The call planner: any sequence of calls, consecutive calls that differ only in their shift
// sharing one job, whose passes are reduced from their shifts (docs/engine.md, rule 2).

namespace figures::engine {
namespace {

class CallPlanner final : public Planner {
public:
    // From call from on: the run of one figure it is in counts from there, as a run of the calls
    // left.
    CallPlanner(std::vector<PlotCall> calls, std::uint64_t from)
        : calls_(std::move(calls)), next_(static_cast<std::size_t>(from))
    {
    }

    Result next(Job& out) override
    {
        for (int skips = 0; skips < kSkipsPerCall; ++skips) {
            if (next_ >= calls_.size())
                return Result::end;
            const std::size_t first = next_;
            std::size_t end = first + 1;
            while (end < calls_.size() && sameFigure(calls_[first], calls_[end]))
                ++end;
            next_ = end;
            Job job;
            job.figure = figureOf(calls_[first]);
            job.color = calls_[first].color;
            job.countError = pointCount(job.figure, job.n);
            if (job.countError == FpError::none && job.n < 1)
                continue;
            std::vector<std::uint8_t> tail;
            for (std::size_t i = first; i < end; ++i)
                tail.push_back(shiftClass(calls_[i].shift));
            job.callsBefore = static_cast<long double>(first);
            job.callsAfter = static_cast<long double>(end);
            out = std::move(job);
            // Held by the job, so that it goes with the job: nothing here grows with the calls.
            out.ownPasses = reducePasses(shiftClass(calls_[first].shift), tail);
            out.passes = &out.ownPasses;
            return Result::job;
        }
        return Result::busy;
    }

    long double callsTotal() const override { return static_cast<long double>(calls_.size()); }
    long double position() const override { return static_cast<long double>(next_); }

private:
    std::vector<PlotCall> calls_;
    std::size_t next_;
};

}  // namespace

std::unique_ptr<Planner> callPlanner(std::vector<PlotCall> calls, std::uint64_t from)
{
    return std::make_unique<CallPlanner>(std::move(calls), from);
}

}  // namespace figures::engine
