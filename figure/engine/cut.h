#pragma once
// Cutting the planner's jobs into slots: each job becomes one or more segments, in literal
// order, and its kind and how a figure's samples will be written (its mode) are decided here.

#include "figure/engine/plan.h"
#include "figure/engine/slot.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace figures::engine {

class Cutter {
public:
    explicit Cutter(std::unique_ptr<Planner> planner);

    // Fills slot with segments of the next jobs until it is full or the planner pauses; true if
    // the planner reported busy (so that a step can end between slices).
    bool cut(Slot& slot);
    // Whole figures and groups fill a slot only up to samples (at most kChunk): smaller slots
    // spread a small drawing over more threads. One larger than that still goes into an empty
    // slot, and a figure cut across slots fills them to kChunk, as before.
    void fillSlotsTo(std::uint32_t samples) { fill_ = std::min(samples, kChunk); }
    // Every job has been cut.
    bool ended() const { return plannerEnded_ && pending_ == nullptr; }
    // The planner's pauses passed: each comes after every segment cut before it.
    std::size_t pauses() const { return pauses_; }
    // The oldest job cut, written, is written: its CutJob is free again.
    void release(const CutJob& written);

    long double callsTotal() const { return planner_->callsTotal(); }
    std::uint64_t expectedWrites() const { return planner_->expectedWrites(); }
    // Literal calls before everything not cut yet.
    long double position() const { return planner_->position(); }

private:
    // The planner's next job, made pending and started, unless the planner ended or is busy.
    Planner::Result takeJob();
    void start(CutJob& cutJob);
    // The kinds' cutting (job_kind.h): the pending job's next segment into slot, by its kind and
    // a figure's mode; false when the slot has no room.
    friend struct FigureJob;
    friend struct GroupJob;
    bool cutFailure(Slot& slot);
    bool cutHalves(Slot& slot);
    bool cutSamples(Slot& slot);
    // The pending job is cut whole.
    void cutWhole();
    // Where checks are on: the job goes from state from to state to, and the cutter's jobs are
    // in order.
    void move(CutJob& cutJob, CutJob::State from, CutJob::State to);
    void checkState() const;

    std::unique_ptr<Planner> planner_;
    std::deque<CutJob*> cutJobs_;  // cut and not yet written, oldest first
    std::vector<std::unique_ptr<CutJob>> pool_;
    std::vector<CutJob*> free_;
    CutJob* pending_ = nullptr;  // the job being cut into segments
    std::int32_t nextSample_ = 0;
    std::uint8_t nextPass_ = 0;
    bool plannerEnded_ = false;
    std::uint32_t fill_ = kChunk;
    std::size_t pauses_ = 0;
};

}  // namespace figures::engine
