// One worker thread that runs a work item per start and counts completed runs.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "ResultCode.h"

class IQTSingThreadImp {
public:
    // The thread body.
    virtual RESULT64 Run() = 0;

protected:
    ~IQTSingThreadImp() = default;
};

class CQTSingleThread {
public:
    CQTSingleThread();
    // Joins a thread that still runs.
    ~CQTSingleThread();
    CQTSingleThread(const CQTSingleThread&) = delete;
    CQTSingleThread& operator=(const CQTSingleThread&) = delete;

    // Starts the item on the thread and returns at once; false while a run goes on.
    bool execute(IQTSingThreadImp* item);
    // True from execute until the item's Run has returned.
    bool IsStartAndRun() const;
    // Runs completed since the last reset (greater than 0 once one has completed).
    int GetRunTime() const;
    void ResetRunTime();
    // The result of the last completed run.
    RESULT64 GetLastResult() const;

private:
    std::mutex m_lock;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_runs{0};
    std::atomic<RESULT64> m_lastResult{0};
};
