#include "RightBase.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <iterator>

#include "AsynExec.h"
#include "ListDetail.h"
#include "OpBtnId.h"
#include "PageServices.h"
#include "RightTitle.h"
#include "WriteLog.h"
#include "facelib/Util.h"

namespace {

constexpr int kTimerMs = 800;
constexpr int kPageReady = 2;
constexpr int kPageInitialising = 1;
constexpr int kErrorBox = 3;
constexpr int kErrorBoxButton = 0x2000;

// Holds one reference for the length of a call that processes events.
class CHeldRef {
public:
    explicit CHeldRef(IOVObject* object) : m_object(object)
    {
        if (m_object)
            m_object->AddRef();
    }
    ~CHeldRef()
    {
        if (m_object)
            m_object->Release();
    }
    CHeldRef(const CHeldRef&) = delete;
    CHeldRef& operator=(const CHeldRef&) = delete;

private:
    IOVObject* m_object;
};

// The list of a stacked widget (every one the page adds is a list's view).
CPageList* ListOf(QWidget* widget) { return dynamic_cast<CPageList*>(widget); }

}  // namespace

CRightBase::CRightBase(int pageKind, CQFSyncObj* syncObj)
    : QWidget(nullptr), m_pageKind(pageKind), m_stack(new QStackedWidget()), m_layout(new QVBoxLayout(this)),
      m_syncObj(syncObj)
{
    // As a tab widget without its bar would: no frame, and it takes the page's room.
    m_stack->setFrameShape(QFrame::NoFrame);
    m_stack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_timer.setInterval(kTimerMs);
    connect(&m_timer, &QTimer::timeout, this, &CRightBase::onTimeout);
    m_layout->setContentsMargins(9, 0, 9, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_stack, 0);
    m_timer.start();
}

CRightBase::~CRightBase()
{
    m_timer.stop();
    m_executors.WaitThreadExist();
    // The derived page is gone already: no slot of it may run while the tabs go.
    disconnect(m_stack, nullptr, this, nullptr);
    m_listsById.clear();
    // The page holds one reference to each list of its stack.
    while (m_stack->count() > 0) {
        QWidget* widget = m_stack->widget(0);
        m_stack->removeWidget(widget);
        if (auto* list = ListOf(widget)) {
            widget->setParent(nullptr);
            list->Release();
        }
    }
}

CQFSyncObj* CRightBase::GetSyncObj() { return m_syncObj; }

void CRightBase::SetSyncObj(CQFSyncObj* syncObj) { m_syncObj = syncObj; }

RESULT64 CRightBase::FetchData() { return 0; }

CPageList* CRightBase::MakeList(const QString&) { return nullptr; }

bool CRightBase::DoOperation(int, const QString&) { return true; }

bool CRightBase::HasItem(const QString&) { return true; }

QWidget* CRightBase::MakeEmptyPage() { return nullptr; }

void CRightBase::ShowList(bool) {}

void CRightBase::SetSearchTerms(const QStringList&) {}

bool CRightBase::NeedsInitialize() { return m_state != kPageReady; }

bool CRightBase::IsInitializing() const { return m_state == kPageInitialising; }

CPageList* CRightBase::CurrentList() const { return ListOf(m_stack->currentWidget()); }

void CRightBase::KeepPendingItem(const QString& id)
{
    m_pendingItem = id;
    m_hasPendingItem = true;
}

QString CRightBase::TakePendingItem(const QString& fallback)
{
    const QString id = m_hasPendingItem ? m_pendingItem : fallback;
    m_pendingItem.clear();
    m_hasPendingItem = false;
    return id;
}

void CRightBase::Initialize()
{
    // The fetch below waits in an event loop in which another switch may arrive: only a page
    // that was never initialised starts, so it gets one title bar and each list once.
    if (m_state != 0)
        return;
    CHeldRef hold(this);
    m_state = kPageInitialising;

    m_title = MakeTitle();
    if (m_title) {
        m_layout->insertWidget(0, m_title, 0);
        connect(m_title, &CRightTitle::sigTitleBtnClicked, this, &CRightBase::onOpBtnClicked);
        connect(m_title, &CRightTitle::sigSpaceRegionClicked, this, &CRightBase::onTitleSpaceClicked);
    }

    // Initialisation goes on after a failed fetch with whatever was fetched.
    RunAsync(&CRightBase::FetchData);

    for (CPageList* list : MakeTabs()) {
        AddList(list);
        list->Release();
    }
    connect(m_stack, &QStackedWidget::currentChanged, this, &CRightBase::onCurrentChanged);
    m_state = kPageReady;
}

RESULT64 CRightBase::RunAsync(RESULT64 (CRightBase::*member)())
{
    return RunAsynExec(GetSyncObj(), QString(), &m_executors, this, member);
}

void CRightBase::ShowItem(const QString& id)
{
    // The tab changes made below come back through onCurrentChanged; they must not start
    // another ShowItem (for an item the fetch does not know, that would make lists forever).
    const bool outer = !m_showingItem;
    m_showingItem = true;
    ShowItemNow(id);
    if (outer)
        m_showingItem = false;
}

void CRightBase::ShowItemNow(const QString& id)
{
    if (id == QLatin1String(NULL_ITEM_ID)) {
        if (m_pageKind == PAGE_KIND_GROUPS)
            ShowItemNow(QStringLiteral("0"));
        ShowList(false);
        EnsureEmptyPage();
        return;
    }
    ShowList(true);
    // The page's list of the item, found by its id: a press costs the same with any number
    // of items (a page may make an item's list only when it is first shown).
    if (CPageList* list = FindList(id)) {
        SetCurrentList(list);
        list->Release();
        return;
    }
    if (CPageList* list = MakeList(id)) {
        AddList(list);
        SetCurrentList(list);
        list->Release();
    }
}

void CRightBase::AddList(CPageList* list)
{
    list->AddRef();
    list->ConnectPage(this);
    m_stack->addWidget(list->View());
    const QString id = list->GetId();
    if (!m_listsById.contains(id))
        m_listsById.insert(id, list);
}

void CRightBase::IndexLists()
{
    m_listsById.clear();
    for (int i = 0; i < m_stack->count(); ++i) {
        CPageList* list = ListOf(m_stack->widget(i));
        if (list && !m_listsById.contains(list->GetId()))
            m_listsById.insert(list->GetId(), list);
    }
}

void CRightBase::SetCurrentList(CPageList* list)
{
    if (list && CurrentList()) {
        m_stack->setCurrentWidget(list->View());
        list->SetAutoRefresh(true);
        if (list->NeedsInitialize())
            list->Initialize(GetSyncObj());
        if (list->RefreshChanged(true))
            ReportRowChanges();
    }
    RefreshTab();
}

CPageList* CRightBase::GetFirstList()
{
    auto* list = ListOf(m_stack->widget(0));
    if (list)
        list->AddRef();
    return list;
}

CPageList* CRightBase::FindList(const QString& id)
{
    CPageList* list = m_listsById.value(id, nullptr);
    if (list)
        list->AddRef();
    return list;
}

void CRightBase::RefreshTab()
{
    CPageList* list = CurrentList();
    if (list && m_title)
        m_title->SetCaption(list->GetTitle(), list->GetDescription());
}

void CRightBase::EnsureEmptyPage()
{
    if (m_emptyPage)
        return;
    m_emptyPage = new QWidget();
    m_layout->addWidget(m_emptyPage, 0);
    auto* layout = new QVBoxLayout(m_emptyPage);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* empty = MakeEmptyPage();
    if (!empty)
        return;
    if (m_pageKind == PAGE_KIND_GROUPS)
        layout->addWidget(empty, 0, Qt::AlignTop);
    else
        layout->addWidget(empty, 1, Qt::AlignVCenter);
}

void CRightBase::RemoveStaleTabs()
{
    FetchData();
    QList<CPageList*> stale;
    for (int i = 0; i < m_stack->count(); ++i) {
        auto* list = ListOf(m_stack->widget(i));
        if (list && !HasItem(list->GetId())) {
            list->AddRef();
            stale << list;
        }
    }
    if (!stale.isEmpty()) {
        // The map holds no reference: it forgets the lists before they leave the stack (a
        // switch that this causes must not find them), and takes the rest of it again after.
        for (auto it = m_listsById.begin(); it != m_listsById.end();)
            it = stale.contains(it.value()) ? m_listsById.erase(it) : std::next(it);
        for (CPageList* list : stale)
            m_stack->removeWidget(list->View());
        IndexLists();
    }
    for (CPageList* list : stale) {
        WriteLog(u" %S %u", __FILE__, static_cast<unsigned>(__LINE__));
        list->View()->setParent(nullptr);
        list->Release();
        WriteLog(u" %S %u", __FILE__, static_cast<unsigned>(__LINE__));
        list->Release();
        WriteLog(u" %S %u", __FILE__, static_cast<unsigned>(__LINE__));
    }
}

void CRightBase::onUpdateTitle() { RefreshTab(); }

void CRightBase::onOpBtnClicked(int iBtnID, const QString& strData) { OnOperation(iBtnID, strData); }

void CRightBase::onCurrentChanged(int)
{
    if (!m_showingItem) {
        CPageList* list = CurrentList();
        ShowItem(list ? list->GetId() : QString::fromLatin1(NULL_ITEM_ID));
    }
    RefreshTab();
}

void CRightBase::onTitleSpaceClicked()
{
    if (CPageList* list = CurrentList())
        list->View()->clearSelection();
}

void CRightBase::MergeCurrentList()
{
    CPageList* list = CurrentList();
    if (list && list->RefreshChanged(false))
        ReportRowChanges();
}

void CRightBase::ReportRowChanges()
{
    // On the Groups page a row's state shows in the navigation's counts only: its groups and
    // its selection stay as they are.
    emit refresh(m_pageKind == PAGE_KIND_GROUPS ? REFRESH_GROUP_COUNTS : m_pageKind);
}

void CRightBase::onRowsFetched()
{
    CPageList* current = CurrentList();
    if (!isVisible() || m_connectionLost || !current || sender() != current->View())
        return;
    CHeldRef hold(this);
    MergeCurrentList();
}

void CRightBase::onTimeout()
{
    if (!isVisible() || m_connectionLost)
        return;
    CHeldRef hold(this);
    MergeCurrentList();
    // A tick that ran during the merge's events may have reported already; and a close or a
    // log off handled there hid the window and stopped the message centre: the connection is
    // gone on purpose, and a box over the hidden window would keep the program from ending.
    if (m_connectionLost || !isVisible() || Util::IsExitExe())
        return;
    COvAutoPtr<IUINodeMgr> nodeMgr(GetPageServices().GetNodeMgr());
    if (!nodeMgr || nodeMgr->IsConnected() != 0)
        return;
    // The box is modal and the timer would go on ticking under it: stop and mark first, so
    // that one box and one logout follow.
    m_connectionLost = true;
    m_timer.stop();
    nodeMgr.Release();
    const QString text = QCoreApplication::translate(
        "Pages", "Server connected failed, please check the connection and login again.");
    const QString detail = QCoreApplication::translate("Pages", "Connect failed");
    GetPageServices().ShowMsgBox(kErrorBox, text, this, detail, kErrorBoxButton, QString());
    emit logout();
}
