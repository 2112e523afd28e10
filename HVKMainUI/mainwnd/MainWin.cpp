/*
 * Wires the navigation and the right-hand pages together and sees the window from its first
 * refresh to its end. The constructor builds both sides and arms a zero-delay timer, so onTimeout
 * fills the lists once the event loop runs. After that, signals from either side arrive at the
 * slots here, which refresh the navigation or switch the page. Closing and logging off both stop
 * the message centre and then go through EndLoop, which stores the restart mode before it ends the
 * loop.
 */
#include "MainWin.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPixmap>
#include <QVBoxLayout>

#include <QTreeWidgetItem>

#include "LeftContent.h"
#include "LeftListView.h"
#include "WriteLog.h"
#include "NavigationHooks.h"
#include "RightBase.h"
#include "RightContent.h"
#include "UIPublic.h"
#include "WeChatQQMgr.h"
#include "WebPage.h"
#include "UsageTracker.h"
#include "ConsoleConfig.h"
#include "facelib/QFButtons.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"

namespace {

constexpr int kMinimumWidth = 580;
constexpr int kLeftMinimumWidth = 200;
constexpr int kDefaultLeftWidth = 200;
constexpr int kSplitterHandle = 6;

// Title commands of the base (the others are the base's own).
constexpr int kTitleOnlineService = 0;
constexpr int kTitleMenu = 1;
constexpr int kTitleHelp = 2;
constexpr int kTitleMinimize = 4;
constexpr int kTitleClose = 6;

// Closing and logging off both end the console's link to the service before the loop ends.
void StopMessageCentre()
{
    // GetInstance hands out a counted reference or null, so each successful call in this file is
    // paired with a Release.
    if (CUIPublic* shared = CUIPublic::GetInstance()) {
        shared->StopMsgCenter();
        shared->Release();
    }
}

}  // namespace

// The order matters: the left side receives the records of m_firstRead, and the right side is
// built with a sync object taken from the left, so each must exist before the next.
CMainWin::CMainWin(QEventLoop* loop) : CBaseWin(nullptr), m_loop(loop)
{
    m_firstRead = std::make_unique<CFirstGroupRead>();
    m_waitBtn = new CQFWaitBtn(QList<QPixmap>(), QString(), QString(), nullptr, true);
    m_startTimer = new QTimer();

    auto* splitter = new CQFSplitter(Qt::Horizontal);
    setCentralWidget(splitter);
    setMinimumWidth(kMinimumWidth);

    m_left.Attach(new CLeftContent(this));
    m_left->SetGroupsAhead(m_firstRead->Records());
    m_left->setMinimumWidth(kLeftMinimumWidth);
    splitter->addWidget(m_left.Get());
    splitter->setHandleWidth(kSplitterHandle);
    splitter->setChildrenCollapsible(false);
    connect(m_left.Get(), &CLeftContent::switchContent, this, &CMainWin::onSwitchRightContent);

    auto* container = new QWidget();
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    m_right.Attach(new CRightContent(m_left->GetSectionSyncObj(0)));
    container->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(m_right.Get());
    connect(m_right.Get(), &CRightContent::refresh, this, &CMainWin::onRefresh);
    connect(m_right.Get(), &CRightContent::logout, this, &CMainWin::onLogout);
    connect(m_right.Get(), &CRightContent::selectLeftItem, this, &CMainWin::onSelectLeftItem);
    // Logout has two receivers, called in the order they were connected: the window's own slot
    // first, then the navigation's.
    connect(m_right.Get(), &CRightContent::logout, m_left.Get(), &CLeftContent::onLogout);
    connect(m_right.Get(), &CRightContent::OnSigSwitchswitchContent, this, &CMainWin::onSwitchRightContent);
    layout->addWidget(new CUIStatusBar());
    splitter->addWidget(container);
    // Stretch 0 against 1 gives extra width to the pages when the window grows; the navigation
    // keeps its own.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);

    QVariant width;
    int leftWidth = kDefaultLeftWidth;
    if (Util::readIni(QStringLiteral("left-content"), QStringLiteral("content_width"), width,
                      QStringLiteral("uiconfig"))) {
        // A stored width counts only if it reads as a whole number; "abc" leaves 200. A smaller
        // value such as 150 cannot take effect, as the splitter keeps to the minimum width set
        // above.
        bool ok = false;
        const int value = width.toString().toInt(&ok);
        if (ok) {
            leftWidth = value;
        }
    }
    splitter->setSizes({leftWidth});

    m_startTimer->setSingleShot(true);
    connect(m_startTimer, &QTimer::timeout, this, &CMainWin::onTimeout);
    // An interval of 0 does not call onTimeout here: it fires on the first pass of an event loop,
    // when the window is fully built.
    m_startTimer->start(0);

    // Each picture is read when it is first shown.
    if (CUIPublic* shared = CUIPublic::GetInstance()) {
        m_waitBtn->SetFramePaths(shared->GetLoadingFrames());
        shared->Release();
    }
}

CMainWin::~CMainWin()
{
    // Parts go in the reverse order of their making, so that the right side, which holds a sync
    // object of the left, is let go before it. The timer has no parent and must be deleted by
    // hand.
    m_firstRead.reset();
    delete m_startTimer;
    m_startTimer = nullptr;
    delete m_waitBtn;
    m_waitBtn = nullptr;
    m_right.Release();
    m_left.Release();
}

void CMainWin::EndLoop(int restartMode)
{
    // The mode is stored before the loop is told to exit, because the exit code is 0 in every case
    // and only GetRestartMode tells the outcomes apart.
    m_restartMode = restartMode;
    hide();
    if (m_loop) {
        m_loop->exit(0);
    }
}

void CMainWin::OnClose()
{
    Util::ExitExe();
    hide();
    StopMessageCentre();
    EndLoop(RESTART_QUIT);
}

bool CMainWin::OnTitleCommand(int id)
{
    switch (id) {
    case kTitleOnlineService:
        // The address comes from a downloaded settings file: only a web page is opened.
        OpenWebPage(CWeChatQQMgr::GetInstance()->GetQQUrl());
        return true;
    case kTitleMenu:
        ShowMainMenu();
        return true;
    case kTitleHelp:
        CUsageTracker().SendEvent(USAGE_EVENT_HELP_OPENED);
        OpenWebPage(GetUrlFromIni(QStringLiteral("supportUrl")));
        return true;
    default:
        // False for 4, 5 and 6, the range from minimize to close; true for other ids without a
        // case, such as 3 or 7.
        return id < kTitleMinimize || id > kTitleClose;
    }
}

void CMainWin::onSwitchRightContent(int page, QString id)
{
    COvAutoPtr<CLeftContent> left(m_left.Get());
    COvAutoPtr<CRightContent> right(m_right.Get());
    // These references belong to the local holders, which keep both sides alive until the switch
    // is done, whatever the page change sets off.
    left->AddRef();
    right->AddRef();
    // A switch that does not come from the navigation moves its mark too: the refresh after a
    // page's operation presses the marked row again, and would bring the old item back.
    left->MarkItem(page, id);
    // The page gets the sync object of its own navigation section before its content is switched,
    // so that work begun by the switch already uses the right one.
    right->SetPageSyncObj(left->GetSectionSyncObj(page), page);
    right->SwitchContent(page, id);
}

void CMainWin::onTimeout()
{
    if (m_left) {
        m_left->RefreshGroupList(true, true);
        m_left->RefreshTaskList(true, true);
        // An empty list gives a null item, logged as an empty name. The name stays in a local
        // string because the pointer from utf16() is valid only while that string lives.
        const QTreeWidgetItem* first = m_left->GroupList()->topLevelItem(0);
        const QString name = first ? first->text(0) : QString();
        WriteLog(u"main window: %d groups listed, the first \"%s\"", m_left->GroupList()->topLevelItemCount(),
                 reinterpret_cast<const char16_t*>(name.utf16()));
    }
    onInitPushInstallList();
    CheckUpdate(true);
}

void CMainWin::onStartGetData() {}

void CMainWin::onGetDataFinished() {}

// Translates a page's refresh kind into navigation calls; for example, 5 refreshes groups and then
// tasks, and a kind without a case does nothing. The first argument is false throughout, while
// onTimeout passes true for the opening refresh.
void CMainWin::onRefresh(int kind)
{
    COvAutoPtr<CLeftContent> left(m_left.Get());
    left->AddRef();
    switch (kind) {
    case 0:
        left->RefreshGroupList(false, true);
        break;
    case 1:
        left->RefreshTaskList(false, true);
        break;
    case 3:
        left->RefreshGroupList(false, false);
        break;
    case 5:
        left->RefreshGroupList(false, true);
        left->RefreshTaskList(false, true);
        break;
    case REFRESH_GROUP_COUNTS:
        // Only computers' states changed: the groups, the selection and the page stay.
        left->RefreshGroupCounts();
        break;
    default:
        break;
    }
}

void CMainWin::onLogout()
{
    // LogOff hides the window, so a second logout signal arriving afterwards is ignored.
    if (isVisible()) {
        LogOff();
    }
}

void CMainWin::onCopyEmailAddr(const QString& text) { QApplication::clipboard()->setText(text); }

void CMainWin::onSelectLeftItem(int index)
{
    if (m_left) {
        m_left->SelectSection(index);
    }
}

void CMainWin::onInitPushInstallList()
{
    // The remote-installation area resumes what is still running; nothing without it.
    const NavigationHooks& hooks = GetNavigationHooks();
    if (hooks.resumePushInstall) {
        hooks.resumePushInstall(this);
    }
}

void CMainWin::LogOff()
{
    IUINodeMgr* nodeMgr = nullptr;
    if (CUIPublic* shared = CUIPublic::GetInstance()) {
        nodeMgr = shared->GetNodeMgr();
        shared->Release();
    }
    COvAutoPtr<IUINodeMgr> holder(nodeMgr);
    // Without a node manager nothing is logged off: the window stays open and the loop goes on.
    if (!holder) {
        return;
    }
    // The logout comes before the message centre is stopped and the loop ended, so it runs while
    // the console is still connected.
    holder->Logout();
    hide();
    StopMessageCentre();
    EndLoop(RESTART_LOGOFF);
}
