// The scheduler: one installation thread at a time, the 600-second rule, the removal of
// cancelled tasks and of finished ones released by a cancel, and the progress pushed to the consoles after every pass.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "Msg2Json.h"
#include "RecordText.h"
#include "SetupServer.h"
#include "SetupTask.h"
#include "WriteLog.h"

// The scheduler sleeps until something changes (it has nothing to look at in between), or
// until a task waiting for its installer's result runs out of time.
uint32_t CSetupServer::Run()
{
    while (!StopRequested()) {
        Schedule();
        const int64_t seconds = SecondsToNextDeadline();
        std::unique_lock<std::mutex> lock(m_wakeLock);
        const auto woken = [this] { return m_wakeRequested || StopRequested(); };
        if (seconds < 0) {
            m_wake.wait(lock, woken);
        } else {
            m_wake.wait_for(lock, std::chrono::seconds(seconds), woken);
        }
        m_wakeRequested = false;
    }
    return 0;
}

void CSetupServer::WakeScheduler()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeLock);
        m_wakeRequested = true;
    }
    m_wake.notify_one();
}

void CSetupServer::StopRequestedHook()
{
    WakeScheduler();
}

int64_t CSetupServer::SecondsToNextDeadline()
{
    CAutoLock lock(&m_lock);
    const int64_t now = NowSeconds();
    int64_t next = -1;
    for (CSetupTask* task : m_tasks) {
        const SetupProgress& progress = task->Progress();
        if (progress.State != SETUP_STATE_RUNNING || progress.Process != SETUP_STEP_INSTALLING) {
            continue;
        }
        // A running thread wakes the scheduler when it ends; the time rule applies from then.
        if (task->Thread().IsRunning()) {
            continue;
        }
        const int64_t left = std::max<int64_t>(0, task->LastChange() + kSetupResultWaitSeconds - now);
        next = next < 0 ? left : std::min(next, left);
    }
    return next;
}

void CSetupServer::Schedule()
{
    {
        CAutoLock lock(&m_lock);
        int running = 0;
        for (auto it = m_tasks.begin(); it != m_tasks.end();) {
            CSetupTask* task = *it;
            if (task->Thread().IsRunning()) {
                ++running;
                ++it;
                continue;
            }
            task->Thread().Join();
            SetupProgress& progress = task->Progress();
            if (progress.State == SETUP_STATE_RUNNING && progress.Process == SETUP_STEP_INSTALLING &&
                NowSeconds() - task->LastChange() >= kSetupResultWaitSeconds) {
                progress.State = SETUP_STATE_FAILED;
                progress.err = SETUPSVR_E_NO_RESULT_IN_TIME;
                QueueProgress(task, true);
                ++it;
            } else if (progress.State == SETUP_STATE_CANCELLED || task->IsReleased()) {
                // A finished task that a cancel released keeps the time of its end.
                QueueProgress(task, !task->IsReleased());
                it = m_tasks.erase(it);
                delete task;
            } else {
                ++it;
            }
        }
        // One computer at a time, in order of arrival; a task that waits for the installer's
        // result has no thread and holds nobody back.
        int starts = 1 - running;
        for (auto it = m_tasks.begin(); it != m_tasks.end() && starts > 0; ++it) {
            CSetupTask* task = *it;
            if (task->Progress().State != SETUP_STATE_WAITING) {
                continue;
            }
            --starts;
            task->Progress().State = SETUP_STATE_RUNNING;
            if (task->Thread().Start() != 0) {
                task->Progress().State = SETUP_STATE_FAILED;
                task->Progress().err = HVK_RAISE_CODE(SETUPSVR_E_THREAD_START);
                QueueProgress(task, true);
            }
        }
    }
    FlushProgress();
}

JsonValue CSetupServer::ProgressItem(const SetupProgress& p)
{
    JsonValue item = JsonValue::object();
    item["ClientIP"] = JsonFromWide(FieldText(p.ClientIP));
    item["OSVersion"] = p.OSVersion;
    item["OSName"] = JsonFromWide(FieldText(p.OSName));
    item["OSLanguage"] = p.OSLanguage;
    item["KVFileName"] = JsonFromWide(FieldText(p.KVFileName));
    item["KVVerName"] = JsonFromWide(FieldText(p.KVVerName));
    item["Process"] = p.Process;
    item["State"] = p.State;
    item["Time"] = JsonFromWide(FieldText(p.Time));
    item["err"] = p.err;
    item["ErrDesc"] = JsonFromWide(FieldText(p.ErrDesc));
    return item;
}

void CSetupServer::QueueProgress(CSetupTask* task, bool stamp)
{
    if (!task) {
        return;
    }
    CAutoLock lock(&m_lock);
    if (stamp) {
        task->StampTime();
    }
    if (!m_pendingProgress.is_array()) {
        m_pendingProgress = JsonValue::array();
    }
    m_pendingProgress.push_back(ProgressItem(task->Progress()));
    WakeScheduler();
}

RESULT64 CSetupServer::FlushProgress()
{
    JsonValue items;
    std::vector<uint64_t> consoles;
    {
        CAutoLock lock(&m_lock);
        if (!m_pendingProgress.is_array()) {
            return HVK_RAISE_CODE(SETUPSVR_E_PROGRESS_NOT_ARRAY);
        }
        if (m_pendingProgress.empty()) {
            return 0;
        }
        items = std::move(m_pendingProgress);
        m_pendingProgress = JsonValue::array();
        for (const auto& console : m_consoles) {
            consoles.push_back(console.first);
        }
    }
    // The centre has no default peer at a server, and its posts carry no reply buffer, which
    // the consoles' receiver refuses: each logged-in console gets its own synchronous copy,
    // sent from its own queue.
    for (uint64_t connection : consoles) {
        if (!ConsoleLoggedIn(connection)) {
            continue;
        }
        // The console may have gone since the snapshot: its disconnect erased it and had
        // the pusher forget it under this lock, and a push now would give it a new queue
        // and thread that nothing ends.
        CAutoLock lock(&m_lock);
        if (m_pusher && m_consoles.count(connection) != 0) {
            m_pusher->Push(connection, items);
        }
    }
    return 0;
}

RESULT64 CSetupServer::SendProgress(uint64_t connection, const JsonValue& items)
{
    JsonValue reply;
    const RESULT64 r = SendRequestTo(connection, SETUP_MODULE, SETUP_PROGRESS, items, reply,
                                     kSetupProgressTimeoutSeconds);
    if (r != 0 && r != DEPLOY_PROGRESS_NOT_FOLLOWED) {
        WriteLog(u"[DeployMgr] SETUP_PROGRESS to connection %I64u failed: 0x%I64x\n",
                 static_cast<unsigned long long>(connection), static_cast<unsigned long long>(r));
    }
    return r;
}

RESULT64 CSetupServer::SendRequest(uint32_t module, uint32_t type, const NETHOSTID* target1,
                                   const NETHOSTID* target2, const JsonValue& request, JsonValue& reply,
                                   uint32_t timeoutSeconds)
{
    IMsgCenterImp* centre = m_msgCenter.Get();
    if (!centre) {
        return HVK_RAISE(KIND_NO_INTERFACE);
    }
    return SendDeployRequest(
        DeploySenderEnd::Server,
        [&](const void* data, uint32_t bytes, void* buffer, uint32_t* bufferBytes) {
            return centre->SendSyncMsg(module, type, target1, target2, data, bytes, buffer, bufferBytes,
                                       timeoutSeconds);
        },
        request, reply);
}

RESULT64 CSetupServer::SendRequestTo(uint64_t connection, uint32_t module, uint32_t type, const JsonValue& request,
                                     JsonValue& reply, uint32_t timeoutSeconds)
{
    IMsgCenterImp* centre = m_msgCenter.Get();
    if (!centre) {
        return HVK_RAISE(KIND_NO_INTERFACE);
    }
    return SendDeployRequest(
        DeploySenderEnd::Server,
        [&](const void* data, uint32_t bytes, void* buffer, uint32_t* bufferBytes) {
            return centre->SendSyncMsgTo(module, type, connection, data, bytes, buffer, bufferBytes, timeoutSeconds);
        },
        request, reply);
}
