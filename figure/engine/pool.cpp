#include "figure/engine/pool.h"

#include <algorithm>
#include <new>
#include <system_error>

// A client is woken once per piece of work it makes available; a thread answering a wake runs
// the client's pieces until there is none, so a wake that comes while threads are busy is
// answered by one of them looking again, and none is lost. Threads never start or stop while
// drawings come and go: a drawing attaches, wakes and detaches.

namespace figures::engine {

WorkerPool& WorkerPool::instance()
{
    // Destroyed at exit, after main returns: its threads are idle by then and join at once.
    static WorkerPool pool;
    return pool;
}

WorkerPool::~WorkerPool() { joinAll(); }

unsigned WorkerPool::attach(Client& client, unsigned helpers)
{
    std::lock_guard lock(mutex_);
    try {
        while (threads_.size() < helpers)
            startThread();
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

void WorkerPool::wake(Client& client)
{
    {
        std::lock_guard lock(mutex_);
        if (client.helpers_ == 0 || client.wakes_ >= client.helpers_)
            return;
        ++client.wakes_;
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

void WorkerPool::limitThreadsForTesting(int limit, Failure failure)
{
    joinAll();
    std::lock_guard lock(mutex_);
    limit_ = limit;
    started_ = 0;
    failure_ = failure;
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
    for (;;) {
        Client* client = nullptr;
        workCv_.wait(lock, [&] { return stopping_ || (client = pick()) != nullptr; });
        if (stopping_)
            return;
        --client->wakes_;
        ++client->active_;
        lock.unlock();
        while (client->runOne()) {
        }
        lock.lock();
        if (--client->active_ == 0 && client->leaving_)
            idleCv_.notify_all();
    }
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
    std::lock_guard lock(mutex_);
    stopping_ = false;
}

}  // namespace figures::engine
