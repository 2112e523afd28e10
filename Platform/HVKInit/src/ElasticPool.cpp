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

namespace {
size_t ShareOf(size_t maxThreads) { return std::max<size_t>(1, maxThreads / ElasticPool::kStrangerShareDivisor); }
}  // namespace

ElasticPool::ElasticPool(size_t maxThreads, int idleSeconds)
    : m_maxThreads(maxThreads == 0 ? 1 : maxThreads),
      m_idleSeconds(idleSeconds),
      m_strangerShare(ShareOf(m_maxThreads))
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
    m_strangerShare = ShareOf(m_maxThreads);
}

size_t ElasticPool::MaxThreads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxThreads;
}

size_t ElasticPool::StrangerShare() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strangerShare;
}

size_t ElasticPool::RunnableLocked() const
{
    const size_t room = m_strangersRunning < m_strangerShare ? m_strangerShare - m_strangersRunning : 0;
    return m_tasks.size() + std::min(m_strangerTasks.size(), room);
}

bool ElasticPool::Submit(std::function<void()> task, bool stranger)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_stopping) {
        return false;
    }
    (stranger ? m_strangerTasks : m_tasks).push_back(std::move(task));
    const size_t runnable = RunnableLocked();
    m_queued.store(runnable, std::memory_order_release);
    // A thread is started only for work that may run now and that no idle thread, nor one
    // just started, will take: strangers' work past their share waits for their threads.
    if (m_idle + m_starting >= runnable || m_live >= m_maxThreads) {
        lock.unlock();
        m_cv.notify_one();
        return true;
    }
    ReapFinished();
    m_workers.emplace_back();
    Worker* w = &m_workers.back();
    w->generation = m_generation;
    ++m_live;
    ++m_starting;
    try {
        w->thread = std::thread([this, w] { Run(w); });
    } catch (...) {
        --m_live;
        --m_starting;
        m_workers.pop_back();
        // The queued task waits for a busy thread to come free.
    }
    return true;
}

void ElasticPool::Run(Worker* self)
{
    t_pool = this;
    std::unique_lock<std::mutex> lock(m_mutex);
    --m_starting;
    auto ending = [this, self] { return m_stopping || self->generation != m_generation; };
    auto finish = [this, self] {
        --m_live;
        self->finished = true;
        m_finishedCv.notify_all();
    };
    for (;;) {
        while (RunnableLocked() == 0 && !ending()) {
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
                                      [this, &ending] { return RunnableLocked() != 0 || ending(); });
            --m_idle;
            if (!woke) {
                finish();
                return;
            }
        }
        if (RunnableLocked() == 0 && ending()) {
            finish();
            return;
        }
        // Other work first: strangers' work waits while there is any.
        const bool stranger = m_tasks.empty();
        std::deque<std::function<void()>>& queue = stranger ? m_strangerTasks : m_tasks;
        std::function<void()> task = std::move(queue.front());
        queue.pop_front();
        if (stranger) {
            ++m_strangersRunning;
        }
        m_queued.store(RunnableLocked(), std::memory_order_release);
        lock.unlock();
        try {
            task();
        } catch (...) {
        }
        task = nullptr;
        lock.lock();
        if (stranger) {
            --m_strangersRunning;
            if (!m_strangerTasks.empty()) {
                m_queued.store(RunnableLocked(), std::memory_order_release);
                m_cv.notify_one();  // a stranger's task waiting for the share may run now
            }
        }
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
        if (!m_pool.Submit([self] { self->Drain(); }, m_stranger.load())) {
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
            if (m_pool.Submit([self] { self->Drain(); }, m_stranger.load())) {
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
