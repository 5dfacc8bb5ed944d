/*
 * Spreads numbered pieces of work over the engine's shared pool and the calling thread. A common
 * counter hands out the indexes, so each goes to one thread and a faster thread simply takes more.
 * The bands live on the caller's stack, so the call must detach them before it returns.
 */
#include "tools/picture_helpers.h"

#include "figure/engine/pool.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <pthread.h>

namespace render {
namespace {

using figures::engine::WorkerPool;

// The bands, handed out one at a time to whoever asks.
class Bands final : public WorkerPool::Client {
public:
    Bands(unsigned count, const std::function<void(unsigned)>& work) : count_(count), work_(work) {}
    bool runOne() override
    {
        // Relaxed order is enough: the counter only has to give distinct indexes and publishes no
        // other data.
        const unsigned i = next_.fetch_add(1, std::memory_order_relaxed);
        if (i >= count_)
            return false;
        work_(i);
        return true;
    }

private:
    const unsigned count_;
    const std::function<void(unsigned)>& work_;
    std::atomic<unsigned> next_{0};
};

}  // namespace

void runOnHelpers(unsigned count, unsigned threads, const std::function<void(unsigned)>& work)
{
    Bands bands(count, work);
    WorkerPool& pool = WorkerPool::instance();
    unsigned helpers;
    {
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before);
        // The caller counts as one thread: 8 bands on 4 threads ask for 3 helpers, and threads 0
        // asks for none.
        helpers = pool.attach(bands, std::min(count, std::max(threads, 1u)) - 1);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    for (unsigned h = 0; h < helpers; ++h)
        pool.wake(bands);
    while (bands.runOne()) {
    }
    pool.detach(bands);  // waits for the bands the helpers are still making
}

}  // namespace render
