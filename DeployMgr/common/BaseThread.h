// The thread base of both roles of DeployMgr: one std::thread whose body is Run, a stop
// flag that the body polls, and a finished flag so that an ended thread can be told from
// a running one without blocking. A body that sleeps on a condition of its own learns of
// a stop, and its owner of its end, through the two hooks below.
//
// Every derived class calls Stop in its own destructor, before its members go: by the time
// this base's destructor runs, the derived part (and its Run) is already gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class CBaseThread {
public:
    CBaseThread() = default;
    virtual ~CBaseThread();
    CBaseThread(const CBaseThread&) = delete;
    CBaseThread& operator=(const CBaseThread&) = delete;

    // Starts Run on a new thread with the stop flag cleared. A thread that has ended is
    // joined first. Non-zero when no thread was created (also while one still runs).
    int Start();
    // Sets the stop flag and waits for the thread; nothing without one.
    void Stop();
    // Waits for the thread to end and forgets it; nothing without one, or on the thread
    // itself (a body cannot wait for its own end).
    void Join();
    bool IsRunning() const;
    void SetStop(int32_t flag) { m_stop.store(flag); }
    bool StopRequested() const { return m_stop.load() != 0; }

protected:
    // The thread body; its result is the thread's exit code.
    virtual uint32_t Run() = 0;
    // Called by Stop once the stop flag is set, before it waits for the thread.
    virtual void StopRequestedHook() {}
    // Called on the thread after its end is recorded (IsRunning is false by then).
    virtual void EndedHook() {}

private:
    std::atomic<int32_t> m_stop{0};
    std::atomic<bool> m_finished{true};
    std::atomic<uint32_t> m_exitCode{0};
    mutable std::mutex m_threadLock;  // guards m_thread
    std::thread m_thread;
};
