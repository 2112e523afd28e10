/*
 * Moves progress items from callers to per-console sending threads. Push creates a console's queue
 * and thread on first use and appends under m_lock; Run takes the whole queue as one batch and
 * sends it with the lock released. Forget moves a queue to m_ended, whose threads a later Push or
 * Stop joins. One condition variable serves all the threads, so each rechecks its own queue on
 * waking.
 */
#include "ProgressPusher.h"

#include <set>

CProgressPusher::CProgressPusher(Sender send) : m_send(std::move(send)) {}

CProgressPusher::~CProgressPusher() { Stop(); }

void CProgressPusher::Push(uint64_t connection, const JsonValue& items)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_stopping || !items.is_array() || items.empty()) {
        return;
    }
    std::shared_ptr<Queue>& queue = m_queues[connection];
    if (!queue) {
        queue = std::make_shared<Queue>();
        try {
            // The new thread blocks on m_lock in Run until Push lets go, so it cannot look at the
            // queue before the items are in it.
            queue->thread = std::thread(&CProgressPusher::Run, this, connection, queue);
        } catch (...) {
            m_queues.erase(connection);
            return;
        }
    }
    for (const JsonValue& item : items) {
        queue->items.push_back(item);
    }
    if (queue->items.size() > kMaxQueuedProgressItems) {
        Compact(queue->items);
    }
    JoinEnded();
    lock.unlock();
    m_changed.notify_all();
}

void CProgressPusher::Forget(uint64_t connection)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_queues.find(connection);
        if (it == m_queues.end()) {
            return;
        }
        it->second->gone = true;
        it->second->items = JsonValue::array();
        // Kept rather than joined here: the thread may be inside m_send, and destroying a
        // std::thread that is still joinable terminates the process.
        m_ended.push_back(it->second);
        m_queues.erase(it);
    }
    m_changed.notify_all();
}

void CProgressPusher::Stop()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        for (auto& queue : m_queues) {
            // The joins come after the lock is released, since Run needs it to finish. A
            // moved-from thread is not joinable, so a repeated Stop passes over it.
            threads.push_back(std::move(queue.second->thread));
        }
        for (auto& queue : m_ended) {
            threads.push_back(std::move(queue->thread));
        }
        m_ended.clear();
    }
    m_changed.notify_all();
    for (std::thread& thread : threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_queues.clear();
}

bool CProgressPusher::Idle()
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& queue : m_queues) {
        if (queue.second->sending || !queue.second->items.empty()) {
            return false;
        }
    }
    return true;
}

void CProgressPusher::Run(uint64_t connection, std::shared_ptr<Queue> queue)
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [&] { return queue->gone || m_stopping || !queue->items.empty(); });
        // m_stopping alone does not end the thread: items still queued are sent first, and the
        // next round finds the queue empty.
        if (queue->gone || queue->items.empty()) {
            queue->finished = true;  // gone, or stopping with nothing left to send
            return;
        }
        JsonValue batch = std::move(queue->items);
        queue->items = JsonValue::array();
        queue->sending = true;
        lock.unlock();
        try {
            m_send(connection, batch);
        } catch (...) {
        }
        lock.lock();
        queue->sending = false;
        m_changed.notify_all();
    }
}

void CProgressPusher::Compact(JsonValue& items)
{
    // The newest item of each computer, in the order of those newest items.
    std::set<std::string> seen;
    JsonValue kept = JsonValue::array();
    // From newest to oldest: A1, B1, A2 keeps A2, then B1 in front of it, giving B1, A2. Items
    // without a ClientIP share the empty key, so one of them stays.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const std::string key = it->is_object() ? it->value("ClientIP", std::string()) : std::string();
        if (seen.insert(key).second) {
            kept.insert(kept.begin(), *it);
        }
    }
    // Still too many computers: the oldest of them go.
    while (kept.size() > kMaxQueuedProgressItems) {
        kept.erase(kept.begin());
    }
    items = std::move(kept);
}

void CProgressPusher::JoinEnded()
{
    // A thread of a console that went ends soon after (its send fails with the connection);
    // it is joined here once it has, never waited for.
    for (auto it = m_ended.begin(); it != m_ended.end();) {
        // Run sets finished under m_lock just before it returns, so a join made with the lock held
        // cannot deadlock.
        if (!(*it)->finished) {
            ++it;
            continue;
        }
        if ((*it)->thread.joinable()) {
            (*it)->thread.join();
        }
        it = m_ended.erase(it);
    }
}
