#include "ElasticPool.h"

#include <chrono>

namespace hvkmc {

namespace {
thread_local const ElasticPool* t_pool = nullptr;
constexpr int kSpinMicros = 50;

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

void ElasticPool::Submit(std::function<void()> task)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_stopping) {
        return;
    }
    m_tasks.push_back(std::move(task));
    m_queued.store(m_tasks.size(), std::memory_order_release);
    if (m_idle >= m_tasks.size() || m_live >= m_maxThreads) {
        lock.unlock();
        m_cv.notify_one();
        return;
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

void SerialQueue::Push(std::function<void()> task)
{
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
        if (!m_active) {
            m_active = true;
            start = true;
        }
    }
    if (start) {
        auto self = shared_from_this();
        m_pool.Submit([self] { self->Drain(); });
    }
}

void SerialQueue::Drain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_runner = std::this_thread::get_id();
    while (!m_tasks.empty()) {
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
        }
        task = nullptr;
        lock.lock();
    }
    m_active = false;
    m_runner = std::thread::id();
    m_cv.notify_all();
}

void SerialQueue::WaitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_runner == std::this_thread::get_id()) {
        return;
    }
    m_cv.wait(lock, [this] { return !m_active; });
}

bool SerialQueue::InsideTask() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_active && m_runner == std::this_thread::get_id();
}

bool SerialQueue::Running() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_active;
}

}  // namespace hvkmc
