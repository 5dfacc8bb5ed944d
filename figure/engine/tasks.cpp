/*
 * Runs two task sets through one group of counters: when the first set's last task is done, the
 * second takes over its fields.
 */
#include "figure/engine/tasks.h"

namespace figures::engine {

void TaskSets::start(unsigned count, Task task, void* context, unsigned thenCount, Task then)
{
    task_ = task;
    context_ = context;
    next_ = done_ = 0;
    count_ = count;
    then_ = thenCount > 0 ? then : nullptr;
    thenCount_ = thenCount;
}

bool TaskSets::done(unsigned& wakes)
{
    if (++done_ < count_)
        return false;
    if (then_ == nullptr)
        return true;
    startThen(wakes);
    return false;
}

void TaskSets::startThen(unsigned& wakes)
{
    // Reached from done() and release(), so whichever comes last, the final task or the release,
    // starts the set.
    if (then_ == nullptr || thenHeld_ || done_ < count_)
        return;
    task_ = then_;
    count_ = thenCount_;
    // Null from here on, so the second set's last done() returns true.
    then_ = nullptr;
    next_ = done_ = 0;
    wakes = count_;
}

bool TaskSets::hold()
{
    thenHeld_ = task_ != nullptr && then_ != nullptr;
    return thenHeld_;
}

void TaskSets::release(unsigned& wakes)
{
    thenHeld_ = false;
    startThen(wakes);
}

void TaskSets::drop()
{
    then_ = nullptr;
    thenHeld_ = false;
}

}  // namespace figures::engine
