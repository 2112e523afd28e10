/*
 * Makes rows in blocks on worker threads and hands them to one taker in order. Workers claim block
 * numbers from m_next, build each block without the lock and store it in slot b % m_window; Take
 * waits for that slot, moves the row out and frees the slot after the block's last row. One mutex
 * guards the counters and slots, and one condition variable wakes both sides.
 */
#include "LogRowPrefetch.h"

#include <QThread>

#include <algorithm>

// Blocks of one row, so window counts rows here.
LogRowPrefetch::LogRowPrefetch(int count, std::function<QStringList(int)> make, int threads, int window)
    : LogRowPrefetch(
          count, 1, [make = std::move(make)](int first, int) { return std::vector<QStringList>{make(first)}; },
          threads, window)
{
}

// The block count is rounded up: 10 rows in blocks of 4 give 3 blocks, the last with 2 rows.
LogRowPrefetch::LogRowPrefetch(int count, int blockSize, std::function<std::vector<QStringList>(int, int)> makeBlock,
                               int threads, int window)
    : m_count(std::max(0, count)),
      m_blockSize(std::max(1, blockSize)),
      m_blocks((m_count + m_blockSize - 1) / m_blockSize),
      m_window(std::max(1, window)),
      m_make(std::move(makeBlock)),
      m_rows(m_window),
      m_ready(m_window, 0)
{
    const int n = std::max(1, std::min(threads, m_blocks));
    for (int i = 0; i < n && m_blocks > 0; ++i)
        m_threads.emplace_back([this] { Run(); });
}

LogRowPrefetch::~LogRowPrefetch()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock, so a worker about to wait cannot miss the wake-up.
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
        // A slot is free again once the block that used it before was taken whole.
        m_changed.wait(lock, [this] { return m_stop || m_next >= m_blocks || m_next < m_taken + m_window; });
        if (m_stop || m_next >= m_blocks)
            return;
        const int b = m_next++;
        lock.unlock();
        const int first = b * m_blockSize;
        std::vector<QStringList> rows = m_make(first, std::min(m_blockSize, m_count - first));
        lock.lock();
        m_rows[b % m_window] = std::move(rows);
        m_ready[b % m_window] = 1;
        m_changed.notify_all();
    }
}

QStringList LogRowPrefetch::Take(int i)
{
    if (i < 0 || i >= m_count)
        return QStringList();
    const int b = i / m_blockSize;
    const int inBlock = i - b * m_blockSize;
    std::unique_lock<std::mutex> lock(m_mutex);
    // With a window of 2, blocks 0 and 2 share slot 0, so taking out of order could return another
    // block's row.
    m_changed.wait(lock, [&] { return m_ready[b % m_window] != 0; });
    std::vector<QStringList>& block = m_rows[b % m_window];
    QStringList row;
    // A block made shorter than asked yields empty rows.
    if (inBlock < static_cast<int>(block.size()))
        row = std::move(block[inBlock]);
    // The block's last row frees its slot for the block window blocks further on.
    if (inBlock + 1 == std::min(m_blockSize, m_count - b * m_blockSize)) {
        block.clear();
        m_ready[b % m_window] = 0;
        m_taken = b + 1;
        m_changed.notify_all();
    }
    return row;
}

int LogRowPrefetch::BlockThreads(int most)
{
    return std::max(2, std::min(most, QThread::idealThreadCount()));
}
