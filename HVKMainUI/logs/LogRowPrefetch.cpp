#include "LogRowPrefetch.h"

#include <algorithm>

LogRowPrefetch::LogRowPrefetch(int count, std::function<QStringList(int)> make, int threads, int window)
    : m_count(count), m_window(std::max(1, window)), m_make(std::move(make)), m_rows(m_window), m_ready(m_window, 0)
{
    const int n = std::max(1, std::min(threads, count));
    for (int i = 0; i < n && count > 0; ++i)
        m_threads.emplace_back([this] { Run(); });
}

LogRowPrefetch::~LogRowPrefetch()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void LogRowPrefetch::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // A slot is free again once the row that used it before was taken.
        m_changed.wait(lock, [this] { return m_stop || m_next >= m_count || m_next < m_taken + m_window; });
        if (m_stop || m_next >= m_count)
            return;
        const int i = m_next++;
        lock.unlock();
        QStringList row = m_make(i);
        lock.lock();
        m_rows[i % m_window] = std::move(row);
        m_ready[i % m_window] = 1;
        m_changed.notify_all();
    }
}

QStringList LogRowPrefetch::Take(int i)
{
    if (i < 0 || i >= m_count)
        return QStringList();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_ready[i % m_window] != 0; });
    QStringList row = std::move(m_rows[i % m_window]);
    m_rows[i % m_window] = QStringList();
    m_ready[i % m_window] = 0;
    m_taken = i + 1;
    m_changed.notify_all();
    return row;
}
