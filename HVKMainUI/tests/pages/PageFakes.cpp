/*
 * Gives page tests an in-memory shell: ServicesScope hooks its fakes into the global PageServices,
 * the pages call them there, and the test reads back what was recorded. Look-ups of hosts, groups,
 * task names and statuses fail until the test fills the maps. Rows and items are guarded by
 * mutexes because fetches run on a worker. SetRows and SetItems show only through a fetch:
 * FetchRows copies the rows into the list's cache, and FetchData makes the next items the current
 * ones, from which MakeTabs builds the tabs.
 */
#include "PageFakes.h"

#include <QCoreApplication>
#include <QStackedWidget>
#include <QThread>
#include <cstring>
#include <iterator>

#include "OpBtnId.h"
#include "facelib/QFMenu.h"
#include <QElapsedTimer>

namespace pagetest {

namespace {

// Fills a fixed field of the given number of UTF-16 units. Longer text is cut to leave room for
// the terminator, so ten characters in a field of 8 keep 7. The count must be at least 1, since 0
// would wrap round in the subtraction.
void CopyText(const QString& text, char16_t* field, size_t units)
{
    std::memset(field, 0, units * sizeof(char16_t));
    const size_t length = std::min(static_cast<size_t>(text.size()), units - 1);
    std::memcpy(field, text.utf16(), length * sizeof(char16_t));
}

QString IdText(const NETHOSTID& id) { return FixedFieldText(id.id, std::size(id.id)); }

}  // namespace

// Fields other than the three given stay zero.
_HOST_INFO_DATA HostRecord(const QString& id, const QString& name, uint32_t netstate)
{
    _HOST_INFO_DATA record{};
    CopyText(id, record.HOSTID, std::size(record.HOSTID));
    CopyText(name, record.ComputerName, std::size(record.ComputerName));
    record.netstate = netstate;
    return record;
}

// Failed look-ups count too. An id in failingLookups fails even when hosts has a record for it,
// and the codes 2 and 3 tell the two failures apart. The record is written only on success.
RESULT64 FakeNodeMgr::GetHostInfo(const char16_t* hostId, _HOST_INFO_DATA* record)
{
    ++lookups;
    const QString id = QString::fromUtf16(hostId);
    if (failingLookups.contains(id))
        return MakeResult(2, KIND_NO_MORE);
    const auto found = hosts.constFind(id);
    if (found == hosts.constEnd())
        return MakeResult(3, KIND_NO_MORE);
    *record = found.value();
    return 0;
}

std::string HostList(const NETHOSTID* hosts, uint32_t count)
{
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        if (i)
            text += ",";
        text += IdText(hosts[i]).toStdString();
    }
    return text;
}

void FakeTask::Record(const std::string& call)
{
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back(call);
}

// Returns a copy made under the lock, so a test can go through it while another thread adds calls.
std::vector<std::string> FakeTask::Calls()
{
    std::lock_guard<std::mutex> hold(lock);
    return calls;
}

RESULT64 FakeTask::FailureOf(const NETHOSTID& task)
{
    std::lock_guard<std::mutex> hold(lock);
    return callFailures.value(IdText(task), 0);
}

RESULT64 FakeTask::GetTaskInfo(NETHOSTID taskID, _tagHVK_TASK_BASE* pTaskInfo)
{
    const QString id = IdText(taskID);
    // Record takes the lock itself, and std::mutex is not recursive, so this call must stay
    // outside the locked block below. Failing calls are recorded as well.
    Record("GetTaskInfo " + id.toStdString());
    RESULT64 failure = 0;
    {
        std::lock_guard<std::mutex> hold(lock);
        failure = infoFailures.value(id, 0);
    }
    if (failure)
        return failure;
    std::memcpy(pTaskInfo->TaskID, taskID.id, sizeof(taskID.id));
    pTaskInfo->u32ZaruvoMode = backupMode;
    return 0;
}

RESULT64 FakeTask::ExcuteTask(NETHOSTID taskID, uint32_t u32Mode, const NETHOSTID* pPCDeploied, uint32_t u32NumerOfPC)
{
    Record("ExcuteTask " + IdText(taskID).toStdString() + " " + std::to_string(u32Mode) + " " +
           HostList(pPCDeploied, u32NumerOfPC));
    return FailureOf(taskID);
}

RESULT64 FakeTask::EnableTask(NETHOSTID taskID, const NETHOSTID* pPCDeploied, uint32_t u32NumerOfPC, bool bEnable)
{
    // Gives, for example, "EnableTask T1 A,B on".
    Record("EnableTask " + IdText(taskID).toStdString() + " " + HostList(pPCDeploied, u32NumerOfPC) +
           (bEnable ? " on" : " off"));
    return FailureOf(taskID);
}

ServicesScope::ServicesScope()
{
    // The hooks capture this, so the scope must stay in place and outlive whatever still calls the
    // services.
    PageServices& services = GetPageServices();
    services.getNodeMgr = [this]() -> IUINodeMgr* {
        if (!nodeMgrBound)
            return nullptr;
        // The caller gets a reference of its own to give back. The object is a member of the scope
        // and is destroyed with it.
        nodeMgr.AddRef();
        return &nodeMgr;
    };
    services.getTaskImp = [this]() -> IHVKTask* {
        if (!taskBound)
            return nullptr;
        task.AddRef();
        return &task;
    };
    services.getGroupInfo = [this](uint32_t groupId, _Group_Data* record) -> RESULT64 {
        if (!groupTypes.contains(groupId))
            return 0x1160001;
        record->id = groupId;
        record->type = groupTypes.value(groupId);
        return 0;
    };
    services.queryTaskInfo = [this](const QString& taskId, _tagHVK_TASK_BASE* record) -> RESULT64 {
        if (!taskNames.contains(taskId))
            return 0x1310001;
        CopyText(taskNames.value(taskId), record->szTaskName, std::size(record->szTaskName));
        return 0;
    };
    services.getTaskStatusOnPc = [this](const QString& taskId, const QString& hostId,
                                        _tagHVK_TASK_STATUS* record) -> RESULT64 {
        // The key must be built as in SetStatus, for example "T1|A".
        const QString key = taskId + "|" + hostId;
        if (!statuses.contains(key))
            return MakeResult(4, KIND_NO_MORE);
        *record = statuses.value(key);
        return 0;
    };
    services.undeployTask = [this](const NETHOSTID* taskId, const NETHOSTID* hosts, uint32_t count,
                                   bool removeImages) -> RESULT64 {
        QStringList ids;
        for (uint32_t i = 0; i < count; ++i)
            ids << IdText(hosts[i]);
        undeploys.push_back({taskId ? IdText(*taskId) : QString(), ids, removeImages});
        return undeployResult;
    };
    services.showMsgBox = [this](int type, const QString& text, QWidget*, const QString& detail, int buttons,
                                 const QString& caption) {
        boxes.push_back({type, text, detail, buttons, caption});
        // The box is recorded before it is answered, so boxAnswer sees it in the list. The
        // reference it receives holds only until another box is added, which may move the vector's
        // elements.
        return boxAnswer ? boxAnswer(boxes.back()) : 0x100;
    };
    services.showError = [this](RESULT64 code, QWidget*) { errors.push_back(code); };
    services.createTaskMenu = [this](const QString& title) {
        taskMenuTitles << title;
        auto* menu = new CQFMenu(title);
        QVariantMap data;
        data.insert(QStringLiteral("4"), QStringLiteral("T1"));
        menu->AddAction(QStringLiteral("Task one"), data);
        menu->AddAction(QString(), QStringLiteral("New Task"), QVariant(MENUID_NEW_TASK));
        return menu;
    };
    services.createGroupMenu = [this](const QString& excluded, const QString& title) {
        groupMenuExclusions << excluded;
        auto* menu = new CQFMenu(title);
        for (const QString& id : {QStringLiteral("1"), QStringLiteral("2")}) {
            // Excluding "1" leaves Group 2 and New Group; an empty exclusion leaves both groups.
            if (id.compare(excluded, Qt::CaseInsensitive) == 0)
                continue;
            QVariantMap data;
            data.insert(QStringLiteral("512"), id);
            menu->AddAction(QStringLiteral("Group %1").arg(id), data);
        }
        menu->AddAction(QString(), QStringLiteral("New Group"), QVariant(MENUID_NEW_GROUP));
        return menu;
    };
    services.runTaskWizard = [this](const QString& taskId, QWidget*, const QString& hostId, const QString& hostName,
                                    int kind) { wizards.push_back({taskId, hostId, hostName, kind}); };
}

// Puts back default services, not those found at the start, so a nested scope would also take out
// the hooks of the outer one.
ServicesScope::~ServicesScope() { GetPageServices() = PageServices(); }

void ServicesScope::SetStatus(const QString& task, const QString& host, uint32_t status, uint32_t flags)
{
    _tagHVK_TASK_STATUS record{};
    record.u32Status = status;
    record.u32Flags = flags;
    statuses.insert(task + "|" + host, record);
}

TestList::TestList(int pageKind, const QString& id, int columns) : CListDetail(pageKind)
{
    SetListId(id);
    if (pageKind == PAGE_KIND_TASKS)
        SetPressedItemId(id);
    QStringList labels;
    for (int i = 0; i < columns; ++i)
        labels << QStringLiteral("Column %1").arg(i);
    SetHeaderLabels(labels);
}

// The base waits for the fetch before any destructor runs (the list's last reference goes).
TestList::~TestList()
{
    if (destroyedFlag)
        *destroyedFlag = true;
}

void TestList::SetRows(const QList<_HOST_INFO_DATA>& rows)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_rows = rows;
}

// The hold lasts until ReleaseFetch, and a fetch does not clear it, so each fetch begun in between
// waits.
void TestList::HoldNextFetch()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_hold = true;
}

void TestList::ReleaseFetch()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_hold = false;
    m_released.notify_all();
}

RESULT64 TestList::FetchRows()
{
    // Set before the wait, so a test can tell that the worker has arrived. It is not reset
    // afterwards.
    fetchEntered = true;
    HostRows rows;
    {
        std::unique_lock<std::mutex> hold(m_lock);
        // The rows are read after the wait, so SetRows can still change them while a fetch is
        // held. The condition also covers a release that came before the wait.
        m_released.wait(hold, [this] { return !m_hold; });
        for (const _HOST_INFO_DATA& record : m_rows)
            rows.insert(FixedFieldText(record.HOSTID, std::size(record.HOSTID)), record);
    }
    ReplaceRowCache(rows);
    // Counted and flagged after the cache is replaced, so whoever sees the change finds the new
    // rows.
    ++fetches;
    if (fetchFinishedFlag)
        *fetchFinishedFlag = true;
    return 0;
}

void TestList::WaitFetchIdle()
{
    QElapsedTimer waited;
    waited.start();
    // Gives up silently after two minutes, for example when the fetch is still held, so check
    // IsFetching where it matters.
    while (IsFetching() && waited.elapsed() < 120000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
}

void TestList::FillRow(QTreeWidgetItem* row)
{
    ++fillRows;
    if (fill)
        fill(row);
    else
        row->setText(1, QStringLiteral("filled"));
}

TestPage::TestPage(int pageKind, CQFSyncObj* syncObj) : CRightBase(pageKind, syncObj) {}

TestPage::~TestPage()
{
    if (destroyedPages)
        ++*destroyedPages;
}

CRightTitle* TestPage::MakeTitle()
{
    ++titlesMade;
    if (GetPageKind() == PAGE_KIND_GROUPS)
        return new CGroupTitle();
    auto* title = new CRightTitle();
    title->Init(GetPageKind() == PAGE_KIND_TASKS ? 0x1124 | 0xE900 : 0x380000);
    return title;
}

RESULT64 TestPage::FetchData()
{
    const int call = ++fetchCalls;
    // Runs before the lock is taken, so the callback may call SetItems and change this very fetch,
    // or block without stopping other users of the items. The first call has number 1.
    if (onFetch)
        onFetch(call);
    std::lock_guard<std::mutex> hold(m_lock);
    m_items = m_nextItems;
    return 0;
}

void TestPage::SetItems(const QStringList& items)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_nextItems = items;
}

TestList* TestPage::NewList(const QString& id)
{
    ++listsMade;
    return new TestList(GetPageKind(), id, listColumns);
}

QList<CPageList*> TestPage::MakeTabs()
{
    QStringList items;
    {
        // Copied so that no lock is held while lists are looked up and built.
        std::lock_guard<std::mutex> hold(m_lock);
        items = m_items;
    }
    QList<CPageList*> lists;
    for (const QString& item : items) {
        // An existing list is used again and only a missing one is built. On the logs page each
        // item leads to the same look-up.
        CPageList* list = FindList(GetPageKind() == PAGE_KIND_LOGS ? QStringLiteral("Logs") : item);
        lists << (list ? list : NewList(item));
    }
    return lists;
}

// As the pages do: the new item joins the item list.
CPageList* TestPage::MakeList(const QString& id)
{
    ++makeListCalls;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_items << id;
        // Added here too, since the next fetch overwrites m_items with this list and would
        // otherwise drop the new item.
        m_nextItems << id;
    }
    return NewList(id);
}

bool TestPage::DoOperation(int op, const QString& data)
{
    operations.emplace_back(op, data);
    return doOperationResult;
}

void TestPage::RemoveStaleTabs()
{
    ++staleRemovals;
    CRightBase::RemoveStaleTabs();
}

bool TestPage::HasItem(const QString& id)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Looks at the fetched items, so names passed to SetItems are not found until a fetch has run.
    return m_items.contains(id);
}

QWidget* TestPage::MakeEmptyPage() { return new QWidget(); }

void TestPage::ShowList(bool show) { lastShowList = show ? 1 : 0; }

void TestPage::SetSearchTerms(const QStringList& terms) { searchTerms << terms; }

QStringList TestPage::TabIds() const
{
    QStringList ids;
    for (int i = 0; i < GetListStack()->count(); ++i) {
        // Other widgets in the stack are skipped. Reading the id raises idReads in a TestList, so
        // a test that counts look-ups must allow for calls to this method.
        if (auto* list = dynamic_cast<CPageList*>(GetListStack()->widget(i)))
            ids << list->GetId();
    }
    return ids;
}

// Null when the index is out of range or the widget there is not a TestList.
TestList* TestPage::ListAt(int index) const { return qobject_cast<TestList*>(GetListStack()->widget(index)); }

}  // namespace pagetest
