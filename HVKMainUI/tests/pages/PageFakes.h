// Fakes of what the right-hand pages meet: the host-management facade, the task interface,
// the shell's services, and small test pages and lists built on the framework.
#pragma once

#include <QMap>
#include <QSet>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ListDetail.h"
#include "PageServices.h"
#include "RightBase.h"
#include "RightTitle.h"
#include "UIPublic.h"

namespace pagetest {

_HOST_INFO_DATA HostRecord(const QString& id, const QString& name, uint32_t netstate);

// The console's cache of computers: GetHostInfo answers from it, IsConnected from a flag.
class FakeNodeMgr : public IUINodeMgr {
public:
    QMap<QString, _HOST_INFO_DATA> hosts;
    QSet<QString> failingLookups;
    std::atomic<int> connected{1};
    std::atomic<int> lookups{0};

    RESULT64 Init(IMsgCenterImp*) override { return 0; }
    RESULT64 UnInit() override { return 0; }
    RESULT64 FindFirstNetGroup(uint64_t*, char16_t*, uint32_t*) override { return Unused(); }
    RESULT64 FindNextNetGroup(uint32_t*, uint64_t*, char16_t*) override { return Unused(); }
    RESULT64 FindFirstNetHost(const char16_t*, uint64_t*, _Host_Net_Info*, uint32_t*) override { return Unused(); }
    RESULT64 FindNextNetHost(uint32_t*, uint64_t*, _Host_Net_Info*) override { return Unused(); }
    RESULT64 AddHost(const char16_t*, const char16_t*, const char16_t*, char16_t*) override { return Unused(); }
    RESULT64 DeleteHost(NETHOSTID) override { return Unused(); }
    RESULT64 CreateGroup(_Group_Data*) override { return Unused(); }
    RESULT64 AddGroupMember(const char16_t*, uint32_t*) override { return Unused(); }
    RESULT64 RemoveGroupMember(const char16_t*, uint32_t*) override { return Unused(); }
    RESULT64 NextGroupId(uint32_t*, uint32_t*) override { return Unused(); }
    RESULT64 GetGroupInfo(uint32_t, _Group_Data*) override { return Unused(); }
    RESULT64 ModifyGroup(const _Group_Data*, uint32_t) override { return Unused(); }
    RESULT64 DeleteGroup(uint32_t) override { return Unused(); }
    RESULT64 GetHostGroups(const char16_t*, IGroupInfos**) override { return Unused(); }
    RESULT64 FindFirstGroupHost(uint32_t, char16_t*, uint32_t*) override { return Unused(); }
    RESULT64 FindNextGroupHost(uint32_t, char16_t*) override { return Unused(); }
    RESULT64 GetHostInfo(const char16_t* hostId, _HOST_INFO_DATA* record) override;
    RESULT64 GetHostHardware(const char16_t*, IHostHD**) override { return Unused(); }
    RESULT64 SetHostAccount(const char16_t*, const char16_t*, const char16_t*) override { return Unused(); }
    int32_t IsHostReady(const char16_t*) override { return 1; }
    RESULT64 FindClose(uint32_t) override { return 0; }
    RESULT64 GetLocalNetGroups(INames**) override { return Unused(); }
    RESULT64 GetLocalNetHosts(const char16_t*, INames**, uintptr_t) override { return Unused(); }
    RESULT64 Login(const char16_t*, uint32_t, const char16_t*, const char16_t*) override { return Unused(); }
    RESULT64 Logout() override { return 0; }
    RESULT64 GetServerIP(char16_t*, uint32_t) override { return Unused(); }
    RESULT64 GetServerName(char16_t*, uint32_t) override { return Unused(); }
    int32_t IsConnected() override { return connected.load(); }
    RESULT64 ChangePassword(const char16_t*, const char16_t*) override { return Unused(); }

private:
    static RESULT64 Unused() { return MakeResult(1, KIND_FAILED); }
};

// The task interface: records the calls that the page framework makes.
class FakeTask : public IHVKTask {
public:
    std::mutex lock;
    std::vector<std::string> calls;          // "GetTaskInfo T1", "ExcuteTask T1 7 A,B", …
    QMap<QString, RESULT64> infoFailures;    // GetTaskInfo of that task fails so
    QMap<QString, RESULT64> callFailures;    // the operation on that task fails so
    uint32_t backupMode = 7;

    std::vector<std::string> Calls();

    RESULT64 OnCall(uint64_t, uint32_t, uint32_t, const char16_t*, uint32_t, char16_t*, uint32_t*) override
    {
        return Unused();
    }
    RESULT64 CreateTask(const uint8_t*, uint32_t, const NETHOSTID*, uint32_t) override { return Unused(); }
    RESULT64 UpdateTask(const uint8_t*, uint32_t, uint64_t) override { return Unused(); }
    RESULT64 RemoveTask(NETHOSTID, bool) override { return Unused(); }
    RESULT64 GetFirstTasks(_tagHVK_TASK_BASE*, uint32_t*, uint64_t*) override { return Unused(); }
    RESULT64 GetNextTasks(uint64_t, _tagHVK_TASK_BASE*, uint32_t*) override { return Unused(); }
    RESULT64 EndGetTask(uint64_t) override { return Unused(); }
    RESULT64 GetTaskInfo(NETHOSTID taskID, _tagHVK_TASK_BASE* pTaskInfo) override;
    RESULT64 GetTaskDetail(NETHOSTID, uint8_t*, uint32_t*) override { return Unused(); }
    RESULT64 CheckTaskName(const char16_t*, const char16_t*, const char16_t*) override { return Unused(); }
    RESULT64 ExcuteTask(NETHOSTID taskID, uint32_t u32Mode, const NETHOSTID* pPCDeploied,
                        uint32_t u32NumerOfPC) override;
    RESULT64 EnableTask(NETHOSTID taskID, const NETHOSTID* pPCDeploied, uint32_t u32NumerOfPC,
                        bool bEnable) override;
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
    RESULT64 GetTasksOnPCs(const NETHOSTID*, uint32_t, _tagHVK_TASK_STATUS*, uint32_t*) override { return Unused(); }
    RESULT64 GetTaskStatesVersion(uint64_t*) override { return Unused(); }

    void Record(const std::string& call);
    RESULT64 FailureOf(const NETHOSTID& task);

private:
    static RESULT64 Unused() { return MakeResult(1, KIND_FAILED); }
};

std::string HostList(const NETHOSTID* hosts, uint32_t count);

// One box as the page asked for it.
struct BoxCall {
    int type;
    QString text;
    QString detail;
    int buttons;
    QString caption;
};

// Installs fakes as the shell's services for the length of a test and takes them out again.
class ServicesScope {
public:
    ServicesScope();
    ~ServicesScope();

    FakeNodeMgr nodeMgr;
    FakeTask task;
    bool nodeMgrBound = true;
    bool taskBound = true;
    QMap<uint32_t, uint32_t> groupTypes;                    // group id -> type; others fail
    QMap<QString, _tagHVK_TASK_STATUS> statuses;            // "task|host" -> record; others fail
    QMap<QString, QString> taskNames;                       // task id -> name; others fail
    std::vector<BoxCall> boxes;
    std::function<int(const BoxCall&)> boxAnswer;           // default: 0x100
    std::vector<RESULT64> errors;
    struct Undeploy {
        QString task;
        QStringList hosts;
        bool removeImages;
    };
    std::vector<Undeploy> undeploys;
    RESULT64 undeployResult = 0;
    struct Wizard {
        QString taskId;
        QString hostId;
        QString hostName;
        int kind;
    };
    std::vector<Wizard> wizards;
    QStringList taskMenuTitles;
    QStringList groupMenuExclusions;

    void SetStatus(const QString& task, const QString& host, uint32_t status, uint32_t flags);
};

// A list whose fetch hands the rows the test set; it can hold a fetch until released.
class TestList : public CListDetail {
    Q_OBJECT
public:
    TestList(int pageKind, const QString& id, int columns = 2);
    ~TestList() override;

    // Counts its reads: how many lists a look-up asked.
    QString GetId() override
    {
        ++idReads;
        return CListDetail::GetId();
    }
    QString GetTitle() override { return title.isEmpty() ? QStringLiteral("List %1").arg(GetId()) : title; }
    QString GetDescription() override
    {
        return description.isEmpty() ? QStringLiteral("Description of %1").arg(GetId()) : description;
    }
    RESULT64 FetchRows() override;

    // The rows the next fetches give.
    void SetRows(const QList<_HOST_INFO_DATA>& rows);
    // The next fetch waits until Release is called (from any thread).
    void HoldNextFetch();
    void ReleaseFetch();
    bool FetchEntered() const { return fetchEntered.load(); }
    // Processes events until no fetch runs.
    void WaitFetchIdle();
    using CListDetail::GetSavedColumnWidths;
    using CListDetail::SetListId;
    using CListDetail::SetPressedItemId;

    std::atomic<int> fetches{0};
    std::atomic<int> idReads{0};
    std::atomic<bool> fetchEntered{false};
    std::atomic<bool>* destroyedFlag = nullptr;
    std::atomic<bool>* fetchFinishedFlag = nullptr;
    int fillRows = 0;
    QString title;
    QString description;
    // Fills a row's other columns (default: "filled" in column 1).
    std::function<void(QTreeWidgetItem*)> fill;

protected:
    void FillRow(QTreeWidgetItem* row) override;

private:
    std::mutex m_lock;
    std::condition_variable m_released;
    bool m_hold = false;
    QList<_HOST_INFO_DATA> m_rows;
};

// A page of any kind over TestLists, one per item the test sets.
class TestPage : public CRightBase {
    Q_OBJECT
public:
    TestPage(int pageKind, CQFSyncObj* syncObj);
    ~TestPage() override;

    CRightTitle* MakeTitle() override;
    RESULT64 FetchData() override;
    QList<CPageList*> MakeTabs() override;
    CPageList* MakeList(const QString& id) override;
    bool DoOperation(int op, const QString& data) override;
    void RemoveStaleTabs() override;
    bool HasItem(const QString& id) override;
    QWidget* MakeEmptyPage() override;
    void ShowList(bool show) override;
    void SetSearchTerms(const QStringList& terms) override;

    void SetItems(const QStringList& items);
    QStringList TabIds() const;
    TestList* ListAt(int index) const;

    int titlesMade = 0;
    std::atomic<int> fetchCalls{0};
    int listsMade = 0;
    int makeListCalls = 0;
    int staleRemovals = 0;
    bool doOperationResult = false;
    std::vector<std::pair<int, QString>> operations;
    int lastShowList = -1;
    QList<QStringList> searchTerms;
    // Called on the worker at the start of every fetch.
    std::function<void(int call)> onFetch;
    int* destroyedPages = nullptr;
    int listColumns = 2;

private:
    TestList* NewList(const QString& id);

    mutable std::mutex m_lock;
    QStringList m_nextItems;
    QStringList m_items;
};

}  // namespace pagetest
