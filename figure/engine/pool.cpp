#include "figure/engine/pool.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>
#include <system_error>

#if defined(__linux__)
#include <malloc.h>
#include <pthread.h>
#endif

// A client wakes a thread for a piece of work it makes available when it wants one more thread on
// it; a thread answering a wake runs the client's pieces until there is none, so a wake that
// comes while threads are busy is answered by one of them looking again, and none is lost; a
// piece no thread takes is the client's own thread's to do (docs/engine.md, "Threads"). Threads
// never start or stop while drawings come and go: a drawing attaches, wakes and detaches.

namespace figures::engine {
namespace {

// Address space a thread may not take from the drawings: about the most one drawing allocates
// besides its threads, with room to spare (the sum is in docs/engine.md, "Memory"). A process
// short of address space (ulimit -v) gets fewer threads rather than a drawing that runs out of
// memory.
constexpr std::size_t kHeadroom = std::size_t{304} << 20;

// How far the heap grows past what is asked of it at a time, and the largest allocation it still
// serves. A drawing's thread allocates the halves and batches of a sweep as it goes, growing the
// heap some 150 KB at a time, a hundred times in a short drawing, while the helpers take their
// first touches of the heap's pages; each growth holds the process's memory map for writing and
// stalls every helper's page fault meanwhile. Growing 8 MB at a time takes a few such stops
// instead (16 MB was no faster). The pad is address space, touched only as it is used; its costs
// are that a growth needs that much room more (which kHeadroom leaves) and that as much of the
// memory a drawing gives back stays with the process for the next. Setting the pad fixes the
// largest allocation served from the heap, which otherwise rises on its own to this same 32 MB.
constexpr std::size_t kHeapPad = std::size_t{8} << 20;
constexpr std::size_t kHeapLargest = std::size_t{32} << 20;

void growHeapInLargeSteps()
{
#if defined(__GLIBC__)
    mallopt(M_TOP_PAD, static_cast<int>(kHeapPad));
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapLargest));
#endif
}

// The address space a new thread's stack takes.
std::size_t threadStack()
{
#if defined(__linux__)
    pthread_attr_t attr;
    std::size_t size = 0;
    if (pthread_getattr_default_np(&attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    if (size > 0)
        return size;
#endif
    return std::size_t{8} << 20;
}

// Whether bytes of address space can still be had. An allocation this large is mapped on its
// own and given back at once, and its pages are never touched, so the probe costs no memory.
bool addressSpaceFor(std::size_t bytes)
{
    void* p = std::malloc(bytes);
    std::free(p);
    return p != nullptr;
}

// How long a thread that ran out of work looks for more before it sleeps: a drawing's thread
// plans a slot every few microseconds, and waking a sleeping thread costs it a system call
// each time, which, at one a slot, took half its time.
constexpr std::chrono::microseconds kSpin{100};

}  // namespace

WorkerPool& WorkerPool::instance()
{
    // Never destroyed: a drawing destroyed at exit, after the pool's exit hook (a global one,
    // say), still detaches from a live pool. The hook joins the threads; no thread starts after
    // it, so such a drawing's thread computes alone.
    alignas(WorkerPool) static unsigned char storage[sizeof(WorkerPool)];
    static WorkerPool* const pool = [] {
        growHeapInLargeSteps();
        auto* p = new (storage) WorkerPool;
        std::atexit([] { instance().close(); });
        return p;
    }();
    return *pool;
}

WorkerPool::~WorkerPool() { joinAll(); }

void WorkerPool::close()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    joinAll();
}

unsigned WorkerPool::attach(Client& client, unsigned helpers)
{
    std::lock_guard lock(mutex_);
    try {
        while (!closed_ && threads_.size() < helpers) {
            if (!roomForThread())
                break;
            startThread();
        }
    } catch (const std::system_error&) {
        // The threads there are will do; the calling thread computes whatever they do not.
    } catch (const std::bad_alloc&) {
    }
    client.helpers_ = std::min<unsigned>(helpers, static_cast<unsigned>(threads_.size()));
    client.active_ = 0;
    client.wakes_ = 0;
    client.leaving_ = false;
    if (client.helpers_ > 0)
        clients_.push_back(&client);
    return client.helpers_;
}

void WorkerPool::wake(Client& client, bool sleeping)
{
    {
        std::lock_guard lock(mutex_);
        if (client.helpers_ == 0 || client.wakes_ >= client.helpers_)
            return;
        // A thread still looking takes the wake without a system call; a sleeping one is woken
        // when asked, or when no thread works for the client.
        const bool looking = client.wakes_ < spinning_;
        if (!looking && !sleeping && client.active_ > 0)
            return;
        ++client.wakes_;
        wakeCount_.fetch_add(1, std::memory_order_release);
        if (looking)
            return;
    }
    workCv_.notify_one();
}

void WorkerPool::detach(Client& client)
{
    std::unique_lock lock(mutex_);
    if (client.helpers_ == 0)
        return;
    client.leaving_ = true;
    idleCv_.wait(lock, [&] { return client.active_ == 0; });
    clients_.remove(&client);
    client.helpers_ = 0;
}

void WorkerPool::shelve(std::unique_ptr<Shelved> kept)
{
    std::unique_ptr<Shelved> old;
    {
        std::lock_guard lock(mutex_);
        if (threads_.empty() || stopping_)
            return;  // no thread to give it back: it goes now
        old = std::move(shelf_);
        shelf_ = std::move(kept);
        shelvedAt_ = std::chrono::steady_clock::now();
    }
    // A sleeping thread gives it back in time.
    workCv_.notify_one();
}

std::unique_ptr<WorkerPool::Shelved> WorkerPool::unshelve()
{
    std::lock_guard lock(mutex_);
    return std::move(shelf_);
}

std::size_t WorkerPool::shelvedBytesForTesting() const
{
    std::lock_guard lock(mutex_);
    return shelf_ ? shelf_->bytes() : 0;
}

unsigned WorkerPool::threads() const
{
    std::lock_guard lock(mutex_);
    return static_cast<unsigned>(threads_.size());
}

unsigned WorkerPool::threadsStarted() const
{
    std::lock_guard lock(mutex_);
    return static_cast<unsigned>(started_);
}

std::uint64_t WorkerPool::piecesRunForTesting() const
{
    return piecesRun_.load(std::memory_order_relaxed);
}

void WorkerPool::limitThreadsForTesting(int limit, Failure failure)
{
    joinAll();
    std::lock_guard lock(mutex_);
    limit_ = limit;
    started_ = 0;
    failure_ = failure;
}

void WorkerPool::limitMemoryForTesting(int threads)
{
    joinAll();
    std::lock_guard lock(mutex_);
    memoryLimit_ = threads;
}

WorkerPool::Client* WorkerPool::pick()
{
    for (Client* c : clients_)
        if (c->wakes_ > 0 && c->active_ < c->helpers_ && !c->leaving_)
            return c;
    return nullptr;
}

void WorkerPool::work()
{
    std::unique_lock lock(mutex_);
    bool worked = false;
    for (;;) {
        Client* client = nullptr;
        if (worked && !stopping_ && (client = pick()) == nullptr) {
            // Having just run out of work, look for more a while before sleeping.
            ++spinning_;
            const std::uint64_t seen = wakeCount_.load(std::memory_order_acquire);
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + kSpin;
            while (wakeCount_.load(std::memory_order_acquire) == seen
                   && std::chrono::steady_clock::now() < until)
                for (int i = 0; i < 64; ++i)
                    spinPause();
            lock.lock();
            --spinning_;
        }
        while (!stopping_ && (client = pick()) == nullptr) {
            if (!shelf_) {
                workCv_.wait(lock);
                continue;
            }
            // Memory kept for a next drawing that has not come goes back to the system.
            const auto until = shelvedAt_ + kShelfIdle;
            if (workCv_.wait_until(lock, until) == std::cv_status::timeout && shelf_
                && std::chrono::steady_clock::now() >= shelvedAt_ + kShelfIdle) {
                std::unique_ptr<Shelved> idle = std::move(shelf_);
                lock.unlock();
                idle.reset();
                lock.lock();
            }
        }
        worked = true;
        if (stopping_)
            return;
        --client->wakes_;
        ++client->active_;
        lock.unlock();
        while (client->runOne())
            piecesRun_.fetch_add(1, std::memory_order_relaxed);
        lock.lock();
        if (--client->active_ == 0 && client->leaving_)
            idleCv_.notify_all();
    }
}

bool WorkerPool::roomForThread() const
{
    if (memoryLimit_ >= 0)
        return int(threads_.size()) < memoryLimit_;
    return addressSpaceFor(kHeadroom + threadStack());
}

void WorkerPool::startThread()
{
    if (limit_ >= 0 && started_ >= limit_) {
        if (failure_ == Failure::badAlloc)
            throw std::bad_alloc();
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "thread refused for a test");
    }
    threads_.emplace_back([this] { work(); });
    ++started_;
}

void WorkerPool::joinAll()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
    }
    workCv_.notify_all();
    for (std::thread& t : threads)
        t.join();
    std::unique_ptr<Shelved> shelf;
    std::lock_guard lock(mutex_);
    shelf = std::move(shelf_);  // no thread is left to give it back
    stopping_ = false;
}

}  // namespace figures::engine
