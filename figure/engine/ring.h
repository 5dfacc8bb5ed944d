#pragma once
// The ring of slots: the drawing's thread plans slots at one end and writes them at the other;
// the pool's threads, and the drawing's thread while it would otherwise wait, compute them in
// between, never touching the canvas.

#include "figure/check.h"
#include "figure/engine/memory.h"
#include "figure/engine/pool.h"
#include "figure/engine/slot.h"
#include "figure/engine/tasks.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace figures::engine {

class Ring final : public WorkerPool::Client {
public:
    // threads compute, the drawing's included.
    explicit Ring(unsigned threads);
    ~Ring();

    // For the drawing's thread. Slot seq lives at slots_[seq % size]; written <= planned.
    bool full() const { return planned_ - written_ >= slots_.size(); }
    bool empty() const { return planned_ == written_; }
    // The next slot to plan, emptied.
    Slot& toPlan();
    // The slot from toPlan() holds segments: it may be computed now. References to slots do
    // not outlast this call, which may move them.
    void planned();
    // The oldest planned slot, computed; computes unclaimed slots while it waits.
    Slot& oldest();
    // The oldest slot is written and may be planned again.
    void written()
    {
        // Only a computed slot is written, the oldest (oldest() saw it computed, under the lock).
        FIGURES_CHECK(written_ < planned_ && slots_[written_ % slots_.size()].computed);
        ++written_;
    }
    // No thread computes for the ring from now on.
    void stop();
    // After stop(), at the drawing's end: the slots' memory is left to the next drawing
    // (WorkerPool::shelve()), and no slot is used again. Allocates nothing; once released,
    // does nothing.
    void release();

    ComputeCount computed() const;
    // Pool threads that may help.
    unsigned helpers() const { return helpers_; }
    // Whether threads other than the drawing's compute, or may once there are slots enough:
    // more than one was asked for, and the pool has not refused them all.
    bool helped() const { return threads_ > 1 && (!attached_ || helpers_ > 0); }

    // Runs task(context, i) for i in [0, count) on the helpers and this thread, in two halves:
    // the helpers take the tasks before any further slot is computed while this thread goes on,
    // and finishTasks() runs those no helper has taken and returns once all are done. When all
    // count are done, the thenCount tasks then(context, i) follow in the same way. One set of
    // tasks at a time; finishTasks() finishes them even after stop(), running itself those no
    // helper took.
    using Task = TaskSets::Task;
    void startTasks(unsigned count, Task task, void* context, unsigned thenCount = 0,
                    Task then = nullptr);
    void finishTasks();
    // Whether tasks started are not all done yet.
    bool tasksPending();
    // The then tasks of the tasks started wait, once the first ones are done, until
    // releaseThen() or finishTasks(); the first ones go on meanwhile. False, holding nothing,
    // when there are no then tasks left to start.
    bool holdThen();
    void releaseThen();
    // The then tasks of the tasks started are dropped, and finishTasks() finishes only the first.
    void dropThen();

    bool runOne() override;

private:
    void count(const ComputeCount& c);
    // Once helpers are attached: as many slots as they use. The slots planned move along.
    void grow();
    // Under mutex_: takes the next task and runs it with mutex_ let go; then as TaskSets::done(),
    // telling a drawing's thread that waits in finishTasks() when the then tasks start.
    bool runTask(std::unique_lock<std::mutex>& lock, unsigned& wakes);
    void wakeHelpers(unsigned wakes);
    // Under mutex_, where checks are on: slots are written after they are claimed, claimed after
    // they are planned, and no more are in flight than the ring holds.
    void checkState() const;

    unsigned threads_;
    std::uint16_t fpuControl_;  // of the thread that made the drawing, for the pool's threads
    // The memory of the slots: their samples and writes in blocks, which only grow, and the
    // slots not in use, an earlier drawing's (WorkerPool::shelve()) or let go of by grow(). A
    // slot's memory is always written before it is read, so an earlier drawing's needs nothing.
    struct Kept final : WorkerPool::Shelved {
        std::vector<ZeroedBytes> blocks;
        std::vector<Slot> spare;
        std::size_t bytes() const override;
    };
    // Slots [from, to) from the spare ones, or with new memory.
    void takeSlots(std::vector<Slot>::iterator from, std::vector<Slot>::iterator to,
                   ZeroedBytes::Pages pages);

    // Two until helpers are attached, then as many as they use (grow()).
    std::vector<Slot> slots_;
    std::unique_ptr<Kept> kept_;
    std::uint64_t planned_ = 0;  // written under mutex_, read by the drawing's thread freely
    std::uint64_t claimed_ = 0;  // under mutex_
    std::uint64_t written_ = 0;  // drawing's thread only
    std::mutex mutex_;
    std::condition_variable computedCv_;  // a slot computed, or the last task done
    bool stopped_ = false;                // under mutex_; written by the drawing's thread only
    bool attached_ = false;
    unsigned helpers_ = 0;  // pool threads that may compute slots
    TaskSets tasks_;        // of startTasks(), under mutex_

    std::atomic<std::uint64_t> samples_{0};
    std::atomic<std::uint64_t> halves_{0};
    std::atomic<std::uint64_t> samplesReferred_{0};
    std::atomic<std::uint64_t> halvesReferred_{0};
};

}  // namespace figures::engine
