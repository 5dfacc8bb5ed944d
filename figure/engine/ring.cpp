#include "figure/engine/ring.h"

#include <algorithm>

namespace figures::engine {
namespace {

// Slots per thread: one being computed, one computed and waiting, and two to plan into while the
// drawing's thread writes; at most 256 slots (48 MB with their writes) however many threads.
constexpr std::size_t kSlotsPerThread = 4;
constexpr std::size_t kMaxSlots = 256;
// A slot's samples and writes. The first two slots' are one block in small pages; those the ring
// grows by when helpers attach, another in huge pages where the system offers them: a few page
// faults in place of one every 4 KB, which the threads first computing the slots queued up on (a
// drawing's first 3000 faults).
constexpr std::size_t kSlotBytes = kChunk * sizeof(RawSample) + kWritesRoom * sizeof(std::uint32_t);
static_assert(kSlotBytes % alignof(RawSample) == 0);
// A sleeping helper is woken (a system call, which costs the drawing's thread as much as writing
// a thousand pixels) only once this many slots wait unclaimed, or when the slots being computed
// or computed ahead of the writing are fewer than the helpers; a helper still looking for work
// is woken at every slot, which costs nothing.
constexpr std::uint64_t kWakeEvery = 16;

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
    : threads_(std::max(threads, 1u)), fpuControl_(fpuControlWord()), slots_(2)
{
    // A drawing that may have helpers takes the slots the last one left, if any; one that has
    // none never starts the pool.
    if (threads_ > 1) {
        std::unique_ptr<WorkerPool::Shelved> shelved = WorkerPool::instance().unshelve();
        if (auto* kept = dynamic_cast<Kept*>(shelved.get())) {
            shelved.release();
            kept_.reset(kept);
        }
    }
    if (!kept_)
        kept_ = std::make_unique<Kept>();
    // In small pages: a drawing that never gets helpers touches no more than it uses.
    takeSlots(slots_.begin(), slots_.end(), ZeroedBytes::Pages::small);
}

std::size_t Ring::Kept::bytes() const
{
    std::size_t sum = 0;
    for (const ZeroedBytes& b : blocks)
        sum += b.size();
    return sum;
}

void Ring::takeSlots(std::vector<Slot>::iterator from, std::vector<Slot>::iterator to,
                     ZeroedBytes::Pages pages)
{
    std::vector<Slot>& spare = kept_->spare;
    for (; from != to && !spare.empty(); ++from) {
        *from = std::move(spare.back());
        spare.pop_back();
    }
    if (from == to)
        return;
    kept_->blocks.emplace_back(static_cast<std::size_t>(to - from) * kSlotBytes, pages);
    std::uint8_t* at = kept_->blocks.back().data();
    for (; from != to; ++from) {
        from->samples = reinterpret_cast<RawSample*>(at);
        from->writes = reinterpret_cast<std::uint32_t*>(at + kChunk * sizeof(RawSample));
        at += kSlotBytes;
    }
}

void Ring::grow()
{
    const std::size_t size = std::min(kSlotsPerThread * (helpers_ + 1), kMaxSlots);
    const std::size_t inFlight = planned_ - written_;
    if (helpers_ == 0 || size <= slots_.size())
        return;
    // The slots in flight move to their places in the larger ring, with their memory; the
    // others become spare, and the new places take spare slots or new memory. None is being
    // computed: no helper has been woken yet.
    std::vector<Slot> fresh;
    std::vector<Slot> slots;
    std::vector<bool> inFlightAt;
    std::vector<bool> wasInFlight;
    try {
        fresh.resize(size - inFlight);
        slots.resize(size);
        inFlightAt.resize(size);
        wasInFlight.resize(slots_.size());
        takeSlots(fresh.begin(), fresh.end(), ZeroedBytes::Pages::huge);
        kept_->spare.reserve(kept_->spare.size() + slots_.size());
    } catch (const std::bad_alloc&) {
        // The helpers make do with the slots there are; those taken stay spare.
        for (Slot& slot : fresh)
            if (slot.samples != nullptr && kept_->spare.size() < kept_->spare.capacity())
                kept_->spare.push_back(std::move(slot));
        return;
    }
    for (std::uint64_t seq = written_; seq < planned_; ++seq) {
        inFlightAt[seq % size] = true;
        wasInFlight[seq % slots_.size()] = true;
    }
    auto next = fresh.begin();
    for (std::size_t i = 0; i < size; ++i)
        if (!inFlightAt[i])
            slots[i] = std::move(*next++);
    for (std::uint64_t seq = written_; seq < planned_; ++seq)
        slots[seq % size] = std::move(slots_[seq % slots_.size()]);
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (!wasInFlight[i])
            kept_->spare.push_back(std::move(slots_[i]));
    slots_ = std::move(slots);
}

Ring::~Ring() { stop(); }

void Ring::checkState() const
{
    FIGURES_CHECK(written_ <= claimed_ && claimed_ <= planned_);
    FIGURES_CHECK(planned_ - written_ <= slots_.size());
}

Slot& Ring::toPlan()
{
    FIGURES_CHECK(!full());  // a slot in flight is never planned again
    Slot& slot = slots_[planned_ % slots_.size()];
    slot.segments.clear();
    slot.used = 0;
    slot.computed = false;
    return slot;
}

void Ring::planned()
{
    prepare(slots_[planned_ % slots_.size()]);
    bool wanted = false;
    {
        std::lock_guard lock(mutex_);
        ++planned_;
        checkState();
        wanted = planned_ - claimed_ >= kWakeEvery || claimed_ - written_ < helpers_;
    }
    // Helpers pay once there is a slot to compute beside the one the drawing waits for; the
    // ring grows to their number then.
    if (threads_ > 1 && !attached_ && !stopped_ && planned_ - written_ > 1) {
        helpers_ = WorkerPool::instance().attach(*this, threads_ - 1);
        attached_ = true;
        wanted = true;
        grow();
    }
    if (helpers_ > 0)
        WorkerPool::instance().wake(*this, wanted);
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
    checkState();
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

void Ring::release()
{
    FIGURES_CHECK(stopped_ && !attached_);
    // A step after the drawing's end releases again: its memory has gone already.
    if (!kept_)
        return;
    std::vector<Slot>& spare = kept_->spare;
    try {
        spare.insert(spare.end(), std::make_move_iterator(slots_.begin()),
                     std::make_move_iterator(slots_.end()));
    } catch (const std::bad_alloc&) {
        // Kept without them: their memory stays in the blocks, unused until given back.
    }
    slots_.clear();
    planned_ = written_ = claimed_ = 0;
    if (threads_ > 1)
        WorkerPool::instance().shelve(std::move(kept_));
    kept_.reset();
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
        tasks_.start(count, task, context, thenCount, then);
    }
    wakeHelpers(count);
}

void Ring::wakeHelpers(unsigned wakes)
{
    for (unsigned i = 0; i < wakes && i < helpers_; ++i)
        WorkerPool::instance().wake(*this);
}

bool Ring::holdThen()
{
    std::lock_guard lock(mutex_);
    return tasks_.hold();
}

void Ring::releaseThen()
{
    unsigned wakes = 0;
    {
        std::lock_guard lock(mutex_);
        tasks_.release(wakes);
        // The drawing's thread, if it waits in finishTasks(), takes its share of them.
        if (wakes > 0)
            computedCv_.notify_one();
    }
    wakeHelpers(wakes);
}

void Ring::dropThen()
{
    std::lock_guard lock(mutex_);
    tasks_.drop();
}

bool Ring::runTask(std::unique_lock<std::mutex>& lock, unsigned& wakes)
{
    const TaskSets::Taken taken = tasks_.take();
    lock.unlock();
    taken.task(taken.context, taken.index);
    lock.lock();
    const bool all = tasks_.done(wakes);
    if (wakes > 0)
        computedCv_.notify_one();
    return all;
}

void Ring::finishTasks()
{
    // Only this thread holds or releases: nothing holds them again before the loop below.
    releaseThen();
    std::unique_lock lock(mutex_);
    if (!tasks_.active())
        return;
    while (!tasks_.allDone()) {
        if (!tasks_.available()) {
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
    tasks_.ended();
}

bool Ring::tasksPending()
{
    std::lock_guard lock(mutex_);
    return tasks_.active() && !tasks_.allDone();
}

bool Ring::runOne()
{
    std::unique_lock lock(mutex_);
    if (tasks_.available()) {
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
    // More waiting: another helper takes them, woken by this one rather than by the drawing's
    // thread, whose time bounds the drawing.
    const bool more = claimed_ < planned_;
    lock.unlock();
    if (more)
        WorkerPool::instance().wake(*this);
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
