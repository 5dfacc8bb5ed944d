#pragma once
// The threads that compute samples for every drawing: started when first asked for, asleep
// while there is nothing to do, joined when the program exits.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace figures::engine {

// Tells the processor that the thread is waiting in a loop.
inline void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

class WorkerPool {
public:
    // Something with work for the pool's threads, attached while it has any.
    class Client {
    public:
        // Does one short piece of work; false when there is none at the moment. Called by up
        // to the attached number of threads at once.
        virtual bool runOne() = 0;

    protected:
        ~Client() = default;

    private:
        friend class WorkerPool;
        // Guarded by the pool's mutex.
        unsigned helpers_ = 0;
        unsigned active_ = 0;
        unsigned wakes_ = 0;  // wake() calls not yet answered, at most helpers_
        bool leaving_ = false;
    };

    // What a thread that cannot be started throws in tests.
    enum class Failure : std::uint8_t { systemError, badAlloc };

    // The process's pool: it outlives every drawing; its threads are joined at exit.
    static WorkerPool& instance();

    WorkerPool() = default;
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Lets up to helpers threads work for client, starting threads as needed; returns how many
    // it may have, fewer when the system refuses more threads or a new thread's stack would
    // leave too little address space for the drawings (0: the caller works alone).
    unsigned attach(Client& client, unsigned helpers);
    // client has new work: one more thread looks for it. A thread still looking for work takes
    // it without a system call; a sleeping one is woken only with sleeping set, or when no thread
    // works for client.
    void wake(Client& client, bool sleeping = true);
    // No thread works for client once this returns; it waits only for pieces in progress.
    void detach(Client& client);

    // Joins the threads and starts none from then on: attach() gives no helpers.
    void close();

    // Memory a drawing that has ended leaves for the next (its ring's slots), so that the next
    // does not map and fault in its pages again.
    class Shelved {
    public:
        virtual ~Shelved() = default;
        virtual std::size_t bytes() const = 0;
    };
    // Keeps kept, one drawing's at a time: what was kept before is given back. Kept only while
    // the pool has threads, which give it back once nothing has taken it for kShelfIdle;
    // otherwise given back at once. Allocates nothing.
    void shelve(std::unique_ptr<Shelved> kept);
    // What shelve() kept, if anything, taken.
    std::unique_ptr<Shelved> unshelve();
    static constexpr std::chrono::milliseconds kShelfIdle{500};
    // For tests: the bytes kept by shelve().
    std::size_t shelvedBytesForTesting() const;

    unsigned threads() const;
    // Threads started since the pool began, or since the last limitThreadsForTesting().
    unsigned threadsStarted() const;
    // For tests, with no client attached: joins the threads and from then on lets at most limit
    // new ones start, refusing the rest with failure; a negative limit lifts the limit.
    void limitThreadsForTesting(int limit, Failure failure = Failure::systemError);
    // For tests, with no client attached: joins the threads and from then on takes the address
    // space to hold no more than threads threads besides the drawings; negative: as it is.
    void limitMemoryForTesting(int threads);
    // For tests: the pieces of work the pool's threads have finished since the pool began.
    std::uint64_t piecesRunForTesting() const;

private:
    void work();
    Client* pick();
    bool roomForThread() const;
    void startThread();
    void joinAll();

    mutable std::mutex mutex_;
    std::condition_variable workCv_;
    std::condition_variable idleCv_;           // a client's last active thread left it
    unsigned spinning_ = 0;                    // threads looking for work before they sleep
    std::atomic<std::uint64_t> wakeCount_{0};  // wake()s so far, for the spinning threads
    std::list<Client*> clients_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
    bool closed_ = false;
    int limit_ = -1;
    int started_ = 0;  // since the limit was set
    Failure failure_ = Failure::systemError;
    int memoryLimit_ = -1;
    std::atomic<std::uint64_t> piecesRun_{0};
    std::unique_ptr<Shelved> shelf_;
    std::chrono::steady_clock::time_point shelvedAt_;
};

}  // namespace figures::engine
