// The tree's worker: one thread that takes the tree's requests in order and calls the
// source's OnGetData for each. Each request's result goes to the sink on this thread (the
// source's DoAddItem calls arrive on it too, through the tree's direct connection).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "FileSource.h"

class CFileTreeWorker {
public:
    struct Sink {
        // A request has returned with its result.
        std::function<void(qlonglong id, NodeIndex index, int result)> onDone;
        // The thread is about to end (its very last call).
        std::function<void()> onEnded;
    };

    explicit CFileTreeWorker(Sink sink);
    // Joins the thread (it must have been asked to quit).
    ~CFileTreeWorker();

    // The source whose OnGetData the next requests call (the queue is dropped).
    void SetSource(IFileSource* source);
    IFileSource* Source() const;

    void Enqueue(qlonglong id, NodeIndex index);
    enum class Cancelled { kNone, kDequeued, kStopping };
    // Removes a queued request, or stops it when it runs (its answer then ends "stopped").
    Cancelled Cancel(qlonglong id);
    // Stops whatever request runs now.
    void StopRunning();
    // Stops the running request, drops the queue and lets the thread end.
    void Quit();
    bool Running() const;
    void Join();

private:
    void Loop();

    Sink m_sink;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::pair<qlonglong, NodeIndex>> m_queue;
    IFileSource* m_source = nullptr;
    bool m_quit = false;
    bool m_busy = false;
    qlonglong m_runningId = 0;
    IFileSource* m_runningSource = nullptr;
    std::thread m_thread;
};
