#include "ElasticPool.h"

#include <algorithm>
#include <chrono>

namespace hvkmc {

namespace {
thread_local const ElasticPool* t_pool = nullptr;
constexpr int kSpinMicros = 100;

// Yield rather than spin hard: on a busy computer the thread being waited for needs the CPU.
inline void CpuRelax() { std::this_thread::yield(); }
}

ElasticPool::ElasticPool(size_t maxThreads, int idleSeconds)
    : m_maxThreads(maxThreads == 0 ? 1 : maxThreads), m_idleSeconds(idleSeconds)
{
}

ElasticPool::~ElasticPool() { Shutdown(); }

void ElasticPool::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_cv.notify_all();
    std::list<Worker> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        workers.swap(m_workers);
    }
    for (Worker& w : workers) {
        if (w.thread.get_id() == std::this_thread::get_id()) {
            w.thread.detach();  // shutting down from one of its own tasks
        } else if (w.thread.joinable()) {
            w.thread.join();
        }
    }
}

bool ElasticPool::OnPoolThread() const { return t_pool == this; }

bool ElasticPool::EndThreads(std::chrono::milliseconds limit)
{
    if (OnPoolThread()) {
        return false;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    const uint64_t ending = m_generation++;
    m_cv.notify_all();
    auto older = [this, ending] {
        for (const Worker& w : m_workers) {
            if (w.generation <= ending && !w.finished) {
                return false;
            }
        }
        return true;
    };
    m_finishedCv.wait_for(lock, limit, older);
    ReapFinished();
    return m_workers.empty();
}

void ElasticPool::ReapFinished()
{
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->finished) {
            if (it->thread.joinable()) {
                it->thread.join();
            }
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

void ElasticPool::SetMaxThreads(size_t maxThreads)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_maxThreads = maxThreads == 0 ? 1 : maxThreads;
}

size_t ElasticPool::MaxThreads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxThreads;
}

bool ElasticPool::Submit(std::function<void()> task)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_stopping) {
        return false;
    }
    m_tasks.push_back(std::move(task));
    m_queued.store(m_tasks.size(), std::memory_order_release);
    if (m_idle >= m_tasks.size() || m_live >= m_maxThreads) {
        lock.unlock();
        m_cv.notify_one();
        return true;
    }
    ReapFinished();
    m_workers.emplace_back();
    Worker* w = &m_workers.back();
    w->generation = m_generation;
    ++m_live;
    try {
        w->thread = std::thread([this, w] { Run(w); });
    } catch (...) {
        --m_live;
        m_workers.pop_back();
        // The queued task waits for a busy thread to come free.
    }
    return true;
}

void ElasticPool::Run(Worker* self)
{
    t_pool = this;
    std::unique_lock<std::mutex> lock(m_mutex);
    auto ending = [this, self] { return m_stopping || self->generation != m_generation; };
    auto finish = [this, self] {
        --m_live;
        self->finished = true;
        m_finishedCv.notify_all();
    };
    for (;;) {
        while (m_tasks.empty() && !ending()) {
            ++m_idle;
            // A thread that just finished looks for the next task a little while before it
            // sleeps: calls come in bursts, and waking a sleeping thread costs more than a
            // loopback round trip.
            lock.unlock();
            const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicros);
            while (m_queued.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < spinUntil) {
                CpuRelax();
            }
            lock.lock();
            bool woke = m_cv.wait_for(lock, std::chrono::seconds(m_idleSeconds),
                                      [this, &ending] { return !m_tasks.empty() || ending(); });
            --m_idle;
            if (!woke) {
                finish();
                return;
            }
        }
        if (m_tasks.empty() && ending()) {
            finish();
            return;
        }
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_queued.store(m_tasks.size(), std::memory_order_release);
        lock.unlock();
        try {
            task();
        } catch (...) {
        }
        task = nullptr;
        lock.lock();
    }
}

Lane::Lane(ElasticPool& pool, size_t maxRunning) : m_pool(pool), m_maxRunning(maxRunning == 0 ? 1 : maxRunning) {}

void Lane::Push(std::function<void()> task)
{
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
        // Another turn when the tasks outnumber the turns that will take them.
        if (m_drainers < m_maxRunning && m_tasks.size() > m_drainers - m_busy) {
            ++m_drainers;
            start = true;
        }
    }
    if (start) {
        auto self = shared_from_this();
        if (!m_pool.Submit([self] { self->Drain(); })) {
            Drain();  // the pool is shutting down: the caller runs it
        }
    }
}

void Lane::Drain()
{
    // A turn runs a few tasks, then lets the pool's other work go first.
    constexpr int kTasksPerTurn = 16;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (int done = 0; !m_tasks.empty(); ++done) {
        if (done == kTasksPerTurn) {
            lock.unlock();
            auto self = shared_from_this();
            if (m_pool.Submit([self] { self->Drain(); })) {
                return;  // the turn stays counted until it runs
            }
            lock.lock();
            done = 0;
            continue;
        }
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        ++m_busy;
        m_runners.push_back(std::this_thread::get_id());
        lock.unlock();
        try {
            task();
        } catch (...) {
        }
        task = nullptr;
        lock.lock();
        --m_busy;
        m_runners.erase(std::find(m_runners.begin(), m_runners.end(), std::this_thread::get_id()));
    }
    --m_drainers;
    if (m_drainers == 0) {
        m_cv.notify_all();
    }
}

void Lane::WaitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (std::find(m_runners.begin(), m_runners.end(), std::this_thread::get_id()) != m_runners.end()) {
        return;
    }
    m_cv.wait(lock, [this] { return m_drainers == 0 && m_tasks.empty(); });
}

bool Lane::InsideTask() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::find(m_runners.begin(), m_runners.end(), std::this_thread::get_id()) != m_runners.end();
}

bool Lane::Running() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_drainers != 0;
}

}  // namespace hvkmc
