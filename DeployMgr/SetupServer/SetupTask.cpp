/*
 * Runs one installation on a thread that its task owns, and wakes the scheduler when that thread
 * ends.
 */
#include "SetupTask.h"

#include <openssl/crypto.h>

#include "SetupClock.h"
#include "SetupServer.h"

CSetupThread::~CSetupThread()
{
    // By the time the base destructor runs, Run and EndedHook no longer reach these overrides.
    Stop();
}

uint32_t CSetupThread::Run()
{
    if (m_server && m_task) {
        m_server->InstallClient(m_task);
    }
    return 0;
}

void CSetupThread::EndedHook()
{
    if (m_server) {
        m_server->WakeScheduler();
    }
}

CSetupTask::CSetupTask(CSetupServer* server) : m_server(server)
{
    ResetSetupProgress(&m_progress);
    m_thread = std::make_unique<CSetupThread>(server, this);
    StampTime();
}

CSetupTask::~CSetupTask()
{
    // Ends the thread before the wipe, as InstallClient works on this task through a plain
    // pointer.
    m_thread.reset();
    // The account's password lived only here.
    OPENSSL_cleanse(m_progress.Password, sizeof m_progress.Password);
}

void CSetupTask::StampTime()
{
    m_lastChange = m_server ? m_server->NowSeconds() : CSetupClock::Monotonic()->NowSeconds();
    FormatLocalTimeNow(m_progress.Time, sizeof(m_progress.Time) / sizeof(m_progress.Time[0]));
}
