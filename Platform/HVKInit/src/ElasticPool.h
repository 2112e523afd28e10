// The threads that run handlers and call-backs. The pool grows when every thread is busy
// (a handler that waits for a nested call holds its thread) and shrinks when threads idle,
// so that nested calls never deadlock for want of a thread.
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

namespace hvkmc {

class ElasticPool {
public:
    explicit ElasticPool(size_t maxThreads = 1024, int idleSeconds = 30);
    ~ElasticPool();
    ElasticPool(const ElasticPool&) = delete;
    ElasticPool& operator=(const ElasticPool&) = delete;

    void Submit(std::function<void()> task);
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

    const size_t m_maxThreads;
    const int m_idleSeconds;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::condition_variable m_finishedCv;
    std::deque<std::function<void()>> m_tasks;
    std::list<Worker> m_workers;
    uint64_t m_generation = 0;
    std::atomic<size_t> m_queued{0};
    size_t m_idle = 0;
    size_t m_live = 0;
    bool m_stopping = false;
};

// Runs its tasks one at a time, in the order they were queued, on the pool.
class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
public:
    explicit SerialQueue(ElasticPool& pool) : m_pool(pool) {}
    void Push(std::function<void()> task);
    // Waits until every queued task has run (not from inside one of them).
    void WaitIdle();
    bool Running() const;
    // True on the thread that is running one of its tasks.
    bool InsideTask() const;

private:
    void Drain();

    ElasticPool& m_pool;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_tasks;
    bool m_active = false;
    std::thread::id m_runner;
};

}  // namespace hvkmc
