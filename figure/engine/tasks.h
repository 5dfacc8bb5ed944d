#pragma once
// The tasks that follow the ring's slots: a set of tasks (the parts of a shared batch) and the set
// that follows once all of those are done (the merge of their layers), which may be held back or
// dropped meanwhile. The bookkeeping only: the ring that owns it runs the tasks, under its lock.

namespace figures::engine {

class TaskSets {
public:
    using Task = void (*)(void* context, unsigned i);
    struct Taken {
        Task task;
        void* context;
        unsigned index;
    };

    // count tasks task(context, i), and then, once all are done, thenCount tasks then(context, i);
    // one set at a time.
    void start(unsigned count, Task task, void* context, unsigned thenCount, Task then);
    // Whether a task of the current set waits to be taken, and takes it.
    bool available() const { return task_ != nullptr && next_ < count_; }
    Taken take() { return {task_, context_, next_++}; }
    // A task taken has run: whether all tasks, the then tasks included, are done. When the first
    // set is, the then tasks take its place unless held; wakes is then their number.
    bool done(unsigned& wakes);
    // The then tasks wait, once the first set is done, until release(); false, holding nothing,
    // when no then tasks are left to start.
    bool hold();
    // The then tasks may start; if they start now, wakes is their number.
    void release(unsigned& wakes);
    // The then tasks are dropped: the first set is all there is.
    void drop();

    // Tasks were started and not yet ended().
    bool active() const { return task_ != nullptr; }
    bool allDone() const { return then_ == nullptr && done_ == count_; }
    // The tasks started are all done and forgotten.
    void ended() { task_ = nullptr; }

private:
    void startThen(unsigned& wakes);

    Task task_ = nullptr;
    void* context_ = nullptr;
    unsigned next_ = 0;
    unsigned count_ = 0;
    unsigned done_ = 0;
    Task then_ = nullptr;
    unsigned thenCount_ = 0;
    bool thenHeld_ = false;
};

}  // namespace figures::engine
