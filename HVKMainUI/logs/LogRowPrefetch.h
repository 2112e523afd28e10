// The rows of an export made on several threads ahead of the one that writes them, and
// handed over in order. Each row's detail is a call to the log service that mostly waits
// for the network; calls waiting side by side take a fraction of their time one by one.
// Rows may be made a block at a time, when one call answers the details of many rows.
#pragma once

#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class LogRowPrefetch {
public:
    // make(i) runs for every i of [0, count) on one of threads threads, never more than
    // window rows ahead of the last one taken.
    LogRowPrefetch(int count, std::function<QStringList(int)> make, int threads, int window);
    // makeBlock(first, n) makes the rows [first, first + n) of one block of blockSize rows
    // (the last may be shorter), never more than window blocks ahead of the block being taken.
    LogRowPrefetch(int count, int blockSize, std::function<std::vector<QStringList>(int, int)> makeBlock, int threads,
                   int window);
    // Stops making rows and waits for the rows being made.
    ~LogRowPrefetch();
    LogRowPrefetch(const LogRowPrefetch&) = delete;
    LogRowPrefetch& operator=(const LogRowPrefetch&) = delete;

    // Row i, waiting until it is made; rows are taken in order, each once.
    QStringList Take(int i);

    // Threads for making blocks, whose rows are formatted on them: one per core this
    // process may run on, at most `most`, at least 2 (one formats while one waits for the
    // service), so that a small computer is not given more than it can run.
    static int BlockThreads(int most);

private:
    void Run();

    const int m_count;
    const int m_blockSize;
    const int m_blocks;
    const int m_window;
    const std::function<std::vector<QStringList>(int, int)> m_make;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::vector<QStringList>> m_rows;  // block b in slot b % window
    std::vector<char> m_ready;
    int m_next = 0;   // the next block to make
    int m_taken = 0;  // blocks taken whole so far
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};
