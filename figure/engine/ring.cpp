#include "figure/engine/ring.h"

#include <algorithm>

namespace figures::engine {
namespace {

// Slots per thread: one being computed, one computed and waiting, and two to plan into while the
// drawing's thread writes; at most 256 slots (32 MB) however many threads there are.
constexpr std::size_t kSlotsPerThread = 4;
constexpr std::size_t kMaxSlots = 256;

#if defined(__x86_64__) || defined(__i386__)
std::uint16_t fpuControlWord()
{
    std::uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
void setFpuControlWord(std::uint16_t cw) { asm volatile("fldcw %0" : : "m"(cw)); }
#else
std::uint16_t fpuControlWord() { return 0; }
void setFpuControlWord(std::uint16_t) {}
#endif

}  // namespace

Ring::Ring(unsigned threads)
    : threads_(std::max(threads, 1u)), fpuControl_(fpuControlWord()),
      slots_(threads_ > 1 ? std::min(kSlotsPerThread * threads_, kMaxSlots) : 2)
{
}

Ring::~Ring() { stop(); }

Slot& Ring::toPlan()
{
    Slot& slot = slots_[planned_ % slots_.size()];
    slot.segments.clear();
    slot.used = 0;
    slot.computed = false;
    return slot;
}

void Ring::planned()
{
    {
        std::lock_guard lock(mutex_);
        ++planned_;
    }
    // Helpers pay once there is a slot to compute beside the one the drawing waits for.
    if (threads_ > 1 && !attached_ && !stopped_ && planned_ - written_ > 1) {
        helpers_ = WorkerPool::instance().attach(*this, threads_ - 1);
        attached_ = true;
    }
    if (helpers_ > 0)
        WorkerPool::instance().wake(*this);
}

Slot& Ring::oldest()
{
    Slot& slot = slots_[written_ % slots_.size()];
    std::unique_lock lock(mutex_);
    while (!slot.computed) {
        if (claimed_ < planned_) {
            Slot& next = slots_[claimed_++ % slots_.size()];
            lock.unlock();
            count(compute(next));
            lock.lock();
            next.computed = true;
            continue;
        }
        computedCv_.wait(lock);
    }
    return slot;
}

void Ring::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    if (attached_)
        WorkerPool::instance().detach(*this);
    attached_ = false;
    helpers_ = 0;
}

ComputeCount Ring::computed() const
{
    return {samples_.load(std::memory_order_relaxed), halves_.load(std::memory_order_relaxed),
            samplesReferred_.load(std::memory_order_relaxed),
            halvesReferred_.load(std::memory_order_relaxed)};
}

void Ring::startTasks(unsigned count, Task task, void* context, unsigned thenCount, Task then)
{
    {
        std::lock_guard lock(mutex_);
        task_ = task;
        taskContext_ = context;
        nextTask_ = tasksDone_ = 0;
        tasks_ = count;
        then_ = thenCount > 0 ? then : nullptr;
        thenTasks_ = thenCount;
    }
    wakeHelpers(count);
}

void Ring::wakeHelpers(unsigned wakes)
{
    for (unsigned i = 0; i < wakes && i < helpers_; ++i)
        WorkerPool::instance().wake(*this);
}

bool Ring::taskDone(unsigned& wakes)
{
    if (++tasksDone_ < tasks_)
        return false;
    if (then_ == nullptr)
        return true;
    startThen(wakes);
    return false;
}

void Ring::startThen(unsigned& wakes)
{
    if (then_ == nullptr || thenHeld_ || tasksDone_ < tasks_)
        return;
    task_ = then_;
    tasks_ = thenTasks_;
    then_ = nullptr;
    nextTask_ = tasksDone_ = 0;
    wakes = tasks_;
    // The drawing's thread, if it waits in finishTasks(), takes its share of them.
    computedCv_.notify_one();
}

bool Ring::holdThen()
{
    std::lock_guard lock(mutex_);
    thenHeld_ = task_ != nullptr && then_ != nullptr;
    return thenHeld_;
}

void Ring::releaseThen()
{
    unsigned wakes = 0;
    {
        std::lock_guard lock(mutex_);
        thenHeld_ = false;
        startThen(wakes);
    }
    wakeHelpers(wakes);
}

void Ring::dropThen()
{
    std::lock_guard lock(mutex_);
    then_ = nullptr;
    thenHeld_ = false;
}

bool Ring::runTask(std::unique_lock<std::mutex>& lock, unsigned& wakes)
{
    const Task task = task_;
    void* context = taskContext_;
    const unsigned i = nextTask_++;
    lock.unlock();
    task(context, i);
    lock.lock();
    return taskDone(wakes);
}

void Ring::finishTasks()
{
    // Only this thread holds or releases: nothing holds them again before the loop below.
    releaseThen();
    std::unique_lock lock(mutex_);
    if (task_ == nullptr)
        return;
    while (!allTasksDone()) {
        if (nextTask_ == tasks_) {
            computedCv_.wait(lock);
            continue;
        }
        unsigned wakes = 0;
        runTask(lock, wakes);
        if (wakes > 0) {
            lock.unlock();
            wakeHelpers(wakes);
            lock.lock();
        }
    }
    task_ = nullptr;
}

bool Ring::tasksPending()
{
    std::lock_guard lock(mutex_);
    return task_ != nullptr && !allTasksDone();
}

bool Ring::runOne()
{
    std::unique_lock lock(mutex_);
    if (task_ != nullptr && nextTask_ < tasks_) {
        unsigned wakes = 0;
        if (runTask(lock, wakes))
            computedCv_.notify_one();
        lock.unlock();
        wakeHelpers(wakes);
        return true;
    }
    if (stopped_ || claimed_ >= planned_)
        return false;
    Slot& slot = slots_[claimed_++ % slots_.size()];
    lock.unlock();
    setFpuControlWord(fpuControl_);
    count(compute(slot));
    lock.lock();
    slot.computed = true;
    computedCv_.notify_one();
    return true;
}

void Ring::count(const ComputeCount& c)
{
    samples_.fetch_add(c.samples, std::memory_order_relaxed);
    halves_.fetch_add(c.halves, std::memory_order_relaxed);
    samplesReferred_.fetch_add(c.samplesReferred, std::memory_order_relaxed);
    halvesReferred_.fetch_add(c.halvesReferred, std::memory_order_relaxed);
}

}  // namespace figures::engine
