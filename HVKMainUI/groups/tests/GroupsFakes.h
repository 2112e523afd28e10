// What the Groups page's tests put in place of the console's plug-ins: a host manager with
// groups, computers, members, hardware and accounts (listings that can be held or cut
// short, handles counted, every call recorded), and a task interface with the tasks of
// each computer, both bound into the console's shared object for the length of a test.
#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/IHVKTask.h"
#include "interfaces/IUINodeMgr.h"

class CUIPublic;

namespace groupstest {

_Group_Data Group(uint32_t id, uint32_t type, const QString& name);
_HOST_INFO_DATA Host(const QString& id, const QString& name, const QString& ip, uint32_t netstate = 0);
_tagHVK_TASK_STATUS TaskOnPc(const QString& taskId, const QString& hostId, const QString& name, uint32_t status,
                             uint32_t lastResult, uint32_t flags = 0);

class FakeNodeMgr : public IUINodeMgr {
public:
    // Everything below is read and written under lock by the fake; tests set it before the
    // window runs, or through With().
    std::mutex lock;
    std::map<uint32_t, _Group_Data> groups;
    QMap<QString, _HOST_INFO_DATA> hosts;
    // Members of each group in order (the default group's included).
    std::map<uint32_t, QStringList> members;
    QSet<QString> unreadableHosts;          // GetHostInfo fails for these
    // A group whose listing fails after this many ids (not with KIND_NO_MORE); the count
    // goes down by one per failure, so that it fails only that often.
    std::map<uint32_t, int> failingListings;
    // Hardware per computer: memory text and processors (name, count).
    QMap<QString, std::pair<QString, std::vector<std::pair<QString, uint32_t>>>> hardware;
    // Results of the operations by computer id, or by the target text of AddHost.
    QMap<QString, RESULT64> failures;
    RESULT64 addResultDefault = 0;
    int nextHostNumber = 100;

    void With(const std::function<void(FakeNodeMgr&)>& change);
    std::vector<std::string> Calls();
    void ClearCalls();
    int OpenHandles();
    std::atomic<int> handlesMade{0};
    // A held listing waits in FindFirstGroupHost until ReleaseListings.
    void HoldListings();
    void ReleaseListings();
    std::atomic<int> listingsEntered{0};

    RESULT64 Init(IMsgCenterImp*) override { return 0; }
    RESULT64 UnInit() override { return 0; }
    RESULT64 FindFirstNetGroup(uint64_t*, char16_t*, uint32_t*) override { return Unused(); }
    RESULT64 FindNextNetGroup(uint32_t*, uint64_t*, char16_t*) override { return Unused(); }
    RESULT64 FindFirstNetHost(const char16_t*, uint64_t*, _Host_Net_Info*, uint32_t*) override { return Unused(); }
    RESULT64 FindNextNetHost(uint32_t*, uint64_t*, _Host_Net_Info*) override { return Unused(); }
    RESULT64 AddHost(const char16_t* target, const char16_t* user, const char16_t* password,
                     char16_t* hostIdOut) override;
    RESULT64 DeleteHost(NETHOSTID hostId) override;
    RESULT64 CreateGroup(_Group_Data*) override { return Unused(); }
    RESULT64 AddGroupMember(const char16_t* hostId, uint32_t* groupId) override;
    RESULT64 RemoveGroupMember(const char16_t* hostId, uint32_t* groupId) override;
    RESULT64 NextGroupId(uint32_t* handle, uint32_t* groupId) override;
    RESULT64 GetGroupInfo(uint32_t groupId, _Group_Data* record) override;
    RESULT64 ModifyGroup(const _Group_Data*, uint32_t) override { return Unused(); }
    RESULT64 DeleteGroup(uint32_t groupId) override;
    RESULT64 GetHostGroups(const char16_t* hostId, IGroupInfos** groups) override;
    RESULT64 FindFirstGroupHost(uint32_t groupId, char16_t* hostIdOut, uint32_t* handle) override;
    RESULT64 FindNextGroupHost(uint32_t handle, char16_t* hostIdOut) override;
    RESULT64 GetHostInfo(const char16_t* hostId, _HOST_INFO_DATA* record) override;
    RESULT64 GetHostHardware(const char16_t* hostId, IHostHD** hardware) override;
    RESULT64 SetHostAccount(const char16_t* hostId, const char16_t* user, const char16_t* password) override;
    int32_t IsHostReady(const char16_t*) override { return 1; }
    RESULT64 FindClose(uint32_t handle) override;
    RESULT64 GetLocalNetGroups(INames**) override { return Unused(); }
    RESULT64 GetLocalNetHosts(const char16_t*, INames**, uintptr_t) override { return Unused(); }
    RESULT64 Login(const char16_t*, uint32_t, const char16_t*, const char16_t*) override { return Unused(); }
    RESULT64 Logout() override { return 0; }
    RESULT64 GetServerIP(char16_t*, uint32_t) override { return Unused(); }
    RESULT64 GetServerName(char16_t*, uint32_t) override { return Unused(); }
    int32_t IsConnected() override { return 1; }
    RESULT64 ChangePassword(const char16_t*, const char16_t*) override { return Unused(); }

    static RESULT64 Unused() { return MakeResult(0x7f0, KIND_FAILED); }
    static constexpr RESULT64 kFailed = MakeResult(0x7f1, KIND_FAILED);
    static constexpr RESULT64 kNoMore = MakeResult(0x7f2, KIND_NO_MORE);

private:
    void RecordLocked(const std::string& call) { m_calls.push_back(call); }
    RESULT64 FailureLocked(const QString& key);

    std::condition_variable m_changed;
    bool m_hold = false;
    uint32_t m_nextHandle = 0x200;
    struct Listing {
        QStringList ids;
        int position = 0;
        int failAt = -1;
    };
    std::map<uint32_t, Listing> m_open;
    std::vector<std::string> m_calls;
};

class FakeTask : public IHVKTask {
public:
    std::mutex lock;
    // The tasks of each computer, in order.
    QMap<QString, std::vector<_tagHVK_TASK_STATUS>> tasksOnPc;
    // The documents of the tasks (UTF-16 JSON text).
    QMap<QString, QString> details;
    // Results of the operations by computer id (UnDeploy, EnableTask).
    QMap<QString, RESULT64> failures;
    std::vector<std::string> Calls();
    void ClearCalls();
    // Texts of the detail buffers handed out, to check that the reader wiped them.
    std::vector<std::pair<uint8_t*, uint32_t>> detailBuffers;

    RESULT64 OnCall(uint64_t, uint32_t, uint32_t, const char16_t*, uint32_t, char16_t*, uint32_t*) override
    {
        return Unused();
    }
    RESULT64 CreateTask(const uint8_t*, uint32_t, const NETHOSTID*, uint32_t) override { return Unused(); }
    RESULT64 UpdateTask(const uint8_t*, uint32_t, uint64_t) override { return Unused(); }
    RESULT64 RemoveTask(NETHOSTID, bool) override { return Unused(); }
    RESULT64 GetFirstTasks(_tagHVK_TASK_BASE*, uint32_t* count, uint64_t* handle) override;
    RESULT64 GetNextTasks(uint64_t, _tagHVK_TASK_BASE*, uint32_t* count) override;
    RESULT64 EndGetTask(uint64_t) override { return 0; }
    RESULT64 GetTaskInfo(NETHOSTID taskID, _tagHVK_TASK_BASE* pTaskInfo) override;
    RESULT64 GetTaskDetail(NETHOSTID taskID, uint8_t* pTask, uint32_t* pu32BytesOfBuffer) override;
    RESULT64 CheckTaskName(const char16_t*, const char16_t*, const char16_t*) override { return Unused(); }
    RESULT64 ExcuteTask(NETHOSTID, uint32_t, const NETHOSTID*, uint32_t) override { return Unused(); }
    RESULT64 EnableTask(NETHOSTID taskID, const NETHOSTID* pcs, uint32_t count, bool enable) override;
    RESULT64 Deploy(NETHOSTID taskID, const NETHOSTID* pcs, uint32_t count) override;
    RESULT64 UnDeploy(const NETHOSTID* taskID, const NETHOSTID* pcs, uint32_t count, bool removeImages) override;
    RESULT64 GetFisrtTasksOnPC(const _tagTaskStausFilter* filter, _tagHVK_TASK_STATUS* tasks, uint32_t* count,
                               uint64_t* handle) override;
    RESULT64 GetNextTasksOnPC(uint64_t handle, _tagHVK_TASK_STATUS* tasks, uint32_t* count) override;
    RESULT64 EndGetTasksOnPC(uint64_t handle) override;
    RESULT64 CheckUpdates(NETHOSTID, const _tagTaskCheckInfo*, uint32_t) override { return Unused(); }
    RESULT64 NotifyStatusChanged(const _tagHVK_TASK_STATUS*) override { return Unused(); }

    static RESULT64 Unused() { return MakeResult(0x7f8, KIND_FAILED); }

private:
    std::vector<std::string> m_calls;
    uint64_t m_nextHandle = 0;
    std::map<uint64_t, std::pair<std::vector<_tagHVK_TASK_STATUS>, size_t>> m_open;
};

// The fakes bound into the shared object (OS names filled) while it lives.
class BoundFakes {
public:
    explicit BoundFakes(bool withNodeMgr = true, bool withTask = true);
    ~BoundFakes();
    BoundFakes(const BoundFakes&) = delete;
    BoundFakes& operator=(const BoundFakes&) = delete;

    FakeNodeMgr& nodeMgr;
    FakeTask& task;
    CUIPublic* shared;

private:
    FakeNodeMgr* m_nodeMgr;
    FakeTask* m_task;
};

// Counts of each entry of a list of calls.
int CountOf(const std::vector<std::string>& calls, const std::string& call);

}  // namespace groupstest
