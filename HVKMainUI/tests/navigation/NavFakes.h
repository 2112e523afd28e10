// What the navigation's tests put in place of the console's plug-ins: a host manager with
// groups and a LAN of workgroups (listings that can be held half-way, handles counted), a
// task interface with a task list, both bound into the console's shared object for the
// length of a test.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "interfaces/IHVKTask.h"
#include "interfaces/IUINodeMgr.h"

class CUIPublic;

namespace navtest {

_Group_Data GroupRecord(uint32_t id, uint32_t type, const QString& name, uint32_t normal, uint32_t hosts);
_Host_Net_Info NetHost(const QString& name, const QString& ip);

class FakeNodeMgr : public IUINodeMgr {
public:
    // Groups by id (NextGroupId gives them in ascending order).
    std::map<uint32_t, _Group_Data> groups;
    std::set<uint32_t> unreadableGroups;
    // CreateGroup writes nextGroupId (and counts it up) unless createResult fails it.
    uint32_t nextGroupId = 10;
    RESULT64 createResult = 0;
    RESULT64 modifyResult = 0;
    std::vector<_Group_Data> created;
    std::vector<std::pair<_Group_Data, uint32_t>> modified;

    // The service's LAN view: workgroups in order, computers per workgroup. A workgroup
    // named in failingWorkgroups fails its first call (not with KIND_NO_MORE).
    std::vector<QString> netGroups;
    std::map<QString, std::vector<_Host_Net_Info>> netHosts;
    std::set<QString> failingWorkgroups;
    RESULT64 firstNetGroupResult = 0;   // a failure of FindFirstNetGroup (no handle then)
    // This computer's own view.
    std::vector<QString> localGroups;
    std::map<QString, QStringList> localHosts;  // NET_ALL_COMPUTERS lists "All Computers"

    // A held listing waits in its first call until ReleaseListings.
    void HoldListings();
    void ReleaseListings();
    bool WaitEntered(int ms);
    std::atomic<int> listingsEntered{0};

    // Handles: every one handed out, every one closed.
    int OpenHandles();
    std::atomic<int> handlesMade{0};
    std::atomic<int> closes{0};
    std::atomic<uintptr_t> lastWindow{0};
    std::vector<std::string> Calls();

    RESULT64 Init(IMsgCenterImp*) override { return 0; }
    RESULT64 UnInit() override { return 0; }
    RESULT64 FindFirstNetGroup(uint64_t* count, char16_t* names, uint32_t* handle) override;
    RESULT64 FindNextNetGroup(uint32_t* handle, uint64_t* count, char16_t* names) override;
    RESULT64 FindFirstNetHost(const char16_t* workgroup, uint64_t* count, _Host_Net_Info* entries,
                              uint32_t* handle) override;
    RESULT64 FindNextNetHost(uint32_t* handle, uint64_t* count, _Host_Net_Info* entries) override;
    RESULT64 AddHost(const char16_t*, const char16_t*, const char16_t*, char16_t*) override { return Unused(); }
    RESULT64 DeleteHost(NETHOSTID) override { return Unused(); }
    RESULT64 CreateGroup(_Group_Data* group) override;
    RESULT64 AddGroupMember(const char16_t*, uint32_t*) override { return Unused(); }
    RESULT64 RemoveGroupMember(const char16_t*, uint32_t*) override { return Unused(); }
    RESULT64 NextGroupId(uint32_t* handle, uint32_t* groupId) override;
    RESULT64 GetGroupInfo(uint32_t groupId, _Group_Data* record) override;
    RESULT64 ModifyGroup(const _Group_Data* group, uint32_t mask) override;
    RESULT64 DeleteGroup(uint32_t) override { return Unused(); }
    RESULT64 GetHostGroups(const char16_t*, IGroupInfos**) override { return Unused(); }
    RESULT64 FindFirstGroupHost(uint32_t, char16_t*, uint32_t*) override { return Unused(); }
    RESULT64 FindNextGroupHost(uint32_t, char16_t*) override { return Unused(); }
    RESULT64 GetHostInfo(const char16_t*, _HOST_INFO_DATA*) override { return Unused(); }
    RESULT64 GetHostHardware(const char16_t*, IHostHD**) override { return Unused(); }
    RESULT64 SetHostAccount(const char16_t*, const char16_t*, const char16_t*) override { return Unused(); }
    int32_t IsHostReady(const char16_t*) override { return 1; }
    RESULT64 FindClose(uint32_t handle) override;
    RESULT64 GetLocalNetGroups(INames** names) override;
    RESULT64 GetLocalNetHosts(const char16_t* workgroup, INames** names, uintptr_t window) override;
    RESULT64 Login(const char16_t*, uint32_t, const char16_t*, const char16_t*) override { return Unused(); }
    RESULT64 Logout() override { return 0; }
    RESULT64 GetServerIP(char16_t*, uint32_t) override { return Unused(); }
    RESULT64 GetServerName(char16_t*, uint32_t) override { return Unused(); }
    int32_t IsConnected() override { return 1; }
    RESULT64 ChangePassword(const char16_t*, const char16_t*) override { return Unused(); }

private:
    static RESULT64 Unused() { return MakeResult(0x7e0, KIND_FAILED); }
    void Gate();
    uint32_t Open(std::vector<_Host_Net_Info> hosts, std::vector<QString> names);
    void Record(const std::string& call);

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_hold = false;
    uint32_t m_nextHandle = 0x100;
    struct Enumeration {
        std::vector<_Host_Net_Info> hosts;
        std::vector<QString> names;
        size_t position = 0;
    };
    std::map<uint32_t, Enumeration> m_open;
    std::vector<std::string> m_calls;
};

class FakeTask : public IHVKTask {
public:
    // Tasks in the order GetFirstTasks / GetNextTasks give them.
    std::vector<_tagHVK_TASK_BASE> tasks;
    void SetTasks(const std::vector<std::pair<QString, QString>>& idsAndNames);
    static _tagHVK_TASK_BASE Task(const QString& id, const QString& name);

    RESULT64 OnCall(uint64_t, uint32_t, uint32_t, const char16_t*, uint32_t, char16_t*, uint32_t*) override
    {
        return Unused();
    }
    RESULT64 CreateTask(const uint8_t*, uint32_t, const NETHOSTID*, uint32_t) override { return Unused(); }
    RESULT64 UpdateTask(const uint8_t*, uint32_t, uint64_t) override { return Unused(); }
    RESULT64 RemoveTask(NETHOSTID, bool) override { return Unused(); }
    RESULT64 GetFirstTasks(_tagHVK_TASK_BASE* pTasks, uint32_t* count, uint64_t* handle) override;
    RESULT64 GetNextTasks(uint64_t handle, _tagHVK_TASK_BASE* pTasks, uint32_t* count) override;
    RESULT64 EndGetTask(uint64_t) override { return 0; }
    RESULT64 GetTaskInfo(NETHOSTID taskID, _tagHVK_TASK_BASE* pTaskInfo) override;
    RESULT64 GetTaskDetail(NETHOSTID, uint8_t*, uint32_t*) override { return Unused(); }
    RESULT64 CheckTaskName(const char16_t*, const char16_t*, const char16_t*) override { return Unused(); }
    RESULT64 ExcuteTask(NETHOSTID, uint32_t, const NETHOSTID*, uint32_t) override { return Unused(); }
    RESULT64 EnableTask(NETHOSTID, const NETHOSTID*, uint32_t, bool) override { return Unused(); }
    RESULT64 Deploy(NETHOSTID, const NETHOSTID*, uint32_t) override { return Unused(); }
    RESULT64 UnDeploy(const NETHOSTID*, const NETHOSTID*, uint32_t, bool) override { return Unused(); }
    RESULT64 GetFisrtTasksOnPC(const _tagTaskStausFilter*, _tagHVK_TASK_STATUS*, uint32_t*, uint64_t*) override
    {
        return Unused();
    }
    RESULT64 GetNextTasksOnPC(uint64_t, _tagHVK_TASK_STATUS*, uint32_t*) override { return Unused(); }
    RESULT64 EndGetTasksOnPC(uint64_t) override { return Unused(); }
    RESULT64 CheckUpdates(NETHOSTID, const _tagTaskCheckInfo*, uint32_t) override { return Unused(); }
    RESULT64 NotifyStatusChanged(const _tagHVK_TASK_STATUS*) override { return Unused(); }

private:
    static RESULT64 Unused() { return MakeResult(0x7e1, KIND_FAILED); }
    std::mutex m_lock;
    uint64_t m_nextHandle = 0;
    std::map<uint64_t, size_t> m_positions;
};

// The fakes bound into the shared object (OS names filled) while it lives; nodeMgr or task
// may be left out.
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

}  // namespace navtest
