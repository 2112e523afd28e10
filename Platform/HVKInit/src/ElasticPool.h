// The threads that run handlers and call-backs. A pool grows while every thread is busy,
// up to its bound, and shrinks when threads idle; work beyond the bound waits in its queue.
// Lanes sit on a pool: the work of one source (a connection) in a queue of its own, run by
// at most a few of the pool's threads at once and a turn at a time, so that one connection
// can neither hold every thread nor keep the others waiting. Work marked as a stranger's (of
// a connection nothing vouches for) runs on a share of the threads only: however much of it
// waits, it starts no more threads than its share, and the rest stay for the other work.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace hvkmc {

class ElasticPool {
public:
    explicit ElasticPool(size_t maxThreads = 1024, int idleSeconds = 30);
    ~ElasticPool();
    ElasticPool(const ElasticPool&) = delete;
    ElasticPool& operator=(const ElasticPool&) = delete;

    // False when the pool is shutting down (the task does not run). stranger: the task runs
    // within the strangers' share.
    bool Submit(std::function<void()> task, bool stranger = false);
    // The bound for the threads started from now on; the strangers' share follows it.
    void SetMaxThreads(size_t maxThreads);
    size_t MaxThreads() const;
    // Threads that may run strangers' work at once: the bound divided by this, at least one.
    static constexpr size_t kStrangerShareDivisor = 8;
    size_t StrangerShare() const;
    // Runs what is queued, then ends every thread (also called by the destructor).
    void Shutdown();
    // Lets every thread there is now end once the queue is empty and joins those that did
    // within the limit; later work starts new threads. Does nothing on a pool thread. True
    // when no thread of the pool is left.
    bool EndThreads(std::chrono::milliseconds limit);
    // True when the calling thread is one of this pool's.
    bool OnPoolThread() const;

private:
    struct Worker {
        std::thread thread;
        bool finished = false;
        uint64_t generation = 0;  // ends when the pool's generation moves past it
    };
    void Run(Worker* self);
    void ReapFinished();
    // Under m_mutex: tasks a thread may take now.
    size_t RunnableLocked() const;

    size_t m_maxThreads;
    const int m_idleSeconds;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::condition_variable m_finishedCv;
    std::deque<std::function<void()>> m_tasks;
    std::deque<std::function<void()>> m_strangerTasks;
    size_t m_strangerShare;
    size_t m_strangersRunning = 0;
    size_t m_starting = 0;  // threads started that have not looked for work yet
    std::list<Worker> m_workers;
    uint64_t m_generation = 0;
    std::atomic<size_t> m_queued{0};
    size_t m_idle = 0;
    size_t m_live = 0;
    bool m_stopping = false;
};

// Runs its tasks on the pool, at most maxRunning at once, in the order they were queued.
// A thread takes a few of its tasks per turn and then queues the lane again behind the
// pool's other work.
class Lane : public std::enable_shared_from_this<Lane> {
public:
    Lane(ElasticPool& pool, size_t maxRunning);
    virtual ~Lane() = default;
    void Push(std::function<void()> task);
    // Its tasks run within the pool's strangers' share from now on (or no longer).
    void SetStranger(bool stranger) { m_stranger.store(stranger); }
    // Waits until every queued task has run (returns at once inside one of them).
    void WaitIdle();
    bool Running() const;
    // True on a thread that is running one of its tasks.
    bool InsideTask() const;

private:
    void Drain();

    ElasticPool& m_pool;
    const size_t m_maxRunning;
    std::atomic<bool> m_stranger{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    // A list holds nothing while empty (a deque keeps a block of its own), and every
    // connection has two lanes that are empty most of the time.
    std::list<std::function<void()>> m_tasks;
    size_t m_drainers = 0;  // turns queued on the pool or running
    size_t m_busy = 0;      // of them, running a task now
    std::vector<std::thread::id> m_runners;
};

// One task at a time: posts and call-backs of a connection, in order.
class SerialQueue : public Lane {
public:
    explicit SerialQueue(ElasticPool& pool) : Lane(pool, 1) {}
};

}  // namespace hvkmc
