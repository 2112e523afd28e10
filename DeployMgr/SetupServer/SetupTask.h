// One remote installation as the server keeps it, and the thread that works on it.
#pragma once

#include <cstdint>
#include <memory>

#include "BaseThread.h"
#include "interfaces/IUIDeployMgr.h"

class CSetupServer;
class CSetupTask;

// The installation thread of one task: runs CSetupServer::InstallClient for it.
class CSetupThread : public CBaseThread {
public:
    CSetupThread(CSetupServer* server, CSetupTask* task) : m_server(server), m_task(task) {}
    ~CSetupThread() override;

protected:
    uint32_t Run() override;
    // The scheduler waits for this end to start the next computer.
    void EndedHook() override;

private:
    CSetupServer* m_server;
    CSetupTask* m_task;
};

class CSetupTask {
public:
    // A reset record (State waiting), its thread, and the time stamped now.
    explicit CSetupTask(CSetupServer* server);
    // Stops and awaits a running thread first.
    ~CSetupTask();
    CSetupTask(const CSetupTask&) = delete;
    CSetupTask& operator=(const CSetupTask&) = delete;

    // The last change is now: on the server's clock, and as local time in Time.
    void StampTime();

    SetupProgress& Progress() { return m_progress; }
    const SetupProgress& Progress() const { return m_progress; }
    CSetupThread& Thread() { return *m_thread; }
    // Seconds on the server's clock at the last change.
    int64_t LastChange() const { return m_lastChange; }
    // A cancel came after the installation had ended: the task leaves the list with its
    // result (the scheduler removes it once no thread runs for it).
    void MarkReleased() { m_released = true; }
    bool IsReleased() const { return m_released; }

private:
    CSetupServer* m_server;
    SetupProgress m_progress;
    std::unique_ptr<CSetupThread> m_thread;
    int64_t m_lastChange = 0;
    bool m_released = false;
};
