/*
 * Keeps one page per kind as a tab behind a hidden tab bar, and carries requests between the
 * navigation and the pages. The factories are read once, in the constructor, so one set later does
 * not change an existing container. SwitchContent selects the tab, lets a new page run its first
 * fetch and then shows the item; a switch that arrives during that fetch is left with the page.
 * The container owns one reference to each page until its destructor.
 */
#include "RightContent.h"

#include <QTabBar>

#include "OpBtnId.h"
#include "PlaceholderPage.h"
#include "RightBase.h"
#include "WriteLog.h"

namespace {

// A static inside the function exists from its first use, so a factory may be set even during
// static initialisation. The index is not checked here: callers test IsPageKind first.
RightPageFactory& Factory(int pageKind)
{
    static RightPageFactory factories[PAGE_KIND_COUNT];
    return factories[pageKind];
}

bool IsPageKind(int pageKind) { return pageKind >= 0 && pageKind < PAGE_KIND_COUNT; }

}  // namespace

void SetRightPageFactory(int pageKind, RightPageFactory factory)
{
    if (IsPageKind(pageKind))
        Factory(pageKind) = std::move(factory);
}

RightPageFactory GetRightPageFactory(int pageKind)
{
    return IsPageKind(pageKind) ? Factory(pageKind) : RightPageFactory();
}

CRightContent::CRightContent(CQFSyncObj* syncObj) : QTabWidget(nullptr)
{
    tabBar()->hide();
    setDocumentMode(true);
    for (int kind = 0; kind < PAGE_KIND_COUNT; ++kind) {
        const RightPageFactory factory = GetRightPageFactory(kind);
        CRightBase* page = factory ? factory(syncObj) : nullptr;
        // Each kind must fill its tab, because the tab's index is used as the page kind.
        if (!page)
            page = new CPlaceholderPage(kind, syncObj);
        m_pages << page;
        addTab(page, QString());
        connect(page, &CRightBase::refresh, this, &CRightContent::onRefresh);
        connect(page, &CRightBase::showLog, this, &CRightContent::onShowLog);
        connect(page, &CRightBase::logout, this, &CRightContent::onLogout);
        connect(page, &CRightBase::OnSigSwitchswitchContent, this, &CRightContent::OnSigSwitchswitchContent);
    }
}

CRightContent::~CRightContent()
{
    while (count() > 0)
        removeTab(0);
    for (CRightBase* page : m_pages) {
        WriteLog(u"~CRightContent delte");
        // Without a parent the page's life hangs on its references alone; otherwise Qt would
        // delete it as a child.
        page->setParent(nullptr);
        page->Release();
        WriteLog(u"~CRightContent delte end");
    }
    m_pages.clear();
}

CRightBase* CRightContent::GetPage(int page) const
{
    return qobject_cast<CRightBase*>(widget(page));
}

void CRightContent::SwitchContent(int page, const QString& id)
{
    if (page < 0 || page >= count())
        return;
    setCurrentIndex(page);
    CRightBase* current = qobject_cast<CRightBase*>(currentWidget());
    if (!current)
        return;
    // Initialize waits in an event loop, where other code may drop the page.
    current->AddRef();
    if (current->IsInitializing()) {
        // The page's first fetch is waiting in an event loop: show this item once it ends.
        current->KeepPendingItem(id);
    } else {
        QString item = id;
        if (current->NeedsInitialize()) {
            // Kept before the fetch starts, so that a switch made meanwhile overwrites it: opened
            // with "A" and then asked for "B", the page shows "B".
            current->KeepPendingItem(id);
            current->Initialize();
            item = current->TakePendingItem(id);
        }
        current->ShowItem(item);
    }
    current->Release();
}

void CRightContent::SetPageSyncObj(CQFSyncObj* syncObj, int page)
{
    if (CRightBase* target = GetPage(page))
        target->SetSyncObj(syncObj);
}

void CRightContent::onRefresh(int pageKind) { emit refresh(pageKind); }

void CRightContent::onLogout() { emit logout(); }

void CRightContent::onShowLog(QStringList terms)
{
    CRightBase* logs = GetPage(PAGE_KIND_LOGS);
    if (!logs)
        return;
    emit selectLeftItem(PAGE_KIND_LOGS);
    // The terms are set before the switch, so the Logs page has them when it initialises or shows
    // its item.
    logs->SetSearchTerms(terms);
    SwitchContent(PAGE_KIND_LOGS, QStringLiteral("Logs"));
}
