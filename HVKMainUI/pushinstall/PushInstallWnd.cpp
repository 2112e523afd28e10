// The window itself: construction, the bottom buttons, the settings window and closing.
#include "PushInstallWnd.h"

#include <algorithm>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTimer>
#include <QVBoxLayout>

#include "PushInstallColumns.h"
#include "facelib/QFViewKeys.h"
#include "PushInstallSettings.h"
#include "PushInstallTableDelegate.h"
#include "PushInstallTexts.h"
#include "MsgBox.h"
#include "TableHeader.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFEvtLoop.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFMenu.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"

namespace {

constexpr int kRowHeight = 41;
constexpr int kSettingsButtonWidth = 215;
constexpr int kStateTextRoom = 20;  // the delegate's indent of 10 and a margin

}  // namespace

CPushInstallWnd::CPushInstallWnd(QWidget* parent, bool preset) : CQFPopWnd(parent), m_preset(preset)
{
    BuildWindow();
}

CPushInstallWnd::~CPushInstallWnd()
{
    // The timers are made without a parent, so they are deleted here; without a deployment manager
    // they are still null and delete does nothing. They go before the wait for the workers, so no
    // further poll starts during it.
    delete m_clientTimer;
    delete m_progressTimer;
    m_executors.WaitThreadExist();
    delete m_waitLoop;
}

// Builds the frame and content first, then the buttons, then the parts that need the deployment
// manager. Without a manager it returns early and both timers stay null, so code that touches them
// must test them first, as ConfirmClose does.
void CPushInstallWnd::BuildWindow()
{
    Init();
    SetWindowTitle(tr("Remote Installation"));
    ShowTitleBtn(TITLE_BTN_CLOSE, true);
    AppendContent(BuildContent());
    AppendBtn(BTN_CONFIRM | BTN_CANCEL);
    // BTN_CLOSE serves here as the id of the settings button: OnBottomButton opens the settings
    // window for it and closes nothing.
    PrependBtn(BTN_CLOSE);
    m_proceed = GetBtn(BTN_CONFIRM);
    if (m_proceed) {
        m_proceed->setText(tr("Proceed"));
        m_proceed->SetWaitText(QString());
        m_proceed->setEnabled(false);
    }
    if (CQFWaitBtn* settings = GetBtn(BTN_CLOSE)) {
        settings->setFixedWidth(kSettingsButtonWidth);
        settings->setText(tr("Remote Installation Settings"));
    }
    SetBtnClickCB(&CPushInstallWnd::OnBottomButton, this);
    SetWndFixedSize(QStringLiteral("push-install-wnd"), QSize(1000, 600));

    m_deployMgr.Attach(TakePushInstallDeployMgr());
    if (!m_deployMgr) {
        // Rows can still be listed; nothing is ever asked of the service.
        return;
    }
    LoadPackages();
    m_clientTimer = new QTimer();
    connect(m_clientTimer, &QTimer::timeout, this, &CPushInstallWnd::on_getclient_timeout);
    m_progressTimer = new QTimer();
    connect(m_progressTimer, &QTimer::timeout, this, &CPushInstallWnd::on_proceed_timeout);
    if (m_preset) {
        LoadExistingSetups();
    }
}

QWidget* CPushInstallWnd::BuildContent()
{
    auto* content = new QWidget(this);
    auto* box = new QVBoxLayout(content);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);

    m_addButton = new CQFToolButton({Util::getResFullPath(QStringLiteral("../res/icon_add_multiple_computers.png"))},
                                    tr("Add Computer to List"), 255, CQFToolButton::ALIGN_BELOW, content);
    m_addMenu = new CQFMenu(m_addButton);
    m_addMenu->SetOffset(0, 0);
    m_addMenu->AddAction(tr("By IP Or Computer Name"), ADD_BY_NAME);
    m_addMenu->AddAction(tr("From Internet"), ADD_FROM_NETWORK);
    m_addMenu->AddAction(tr("From TXT File"), ADD_FROM_TXT);
    m_addButton->SetMenu(m_addMenu);
    connect(m_addMenu, &QMenu::triggered, this, &CPushInstallWnd::on_menuitem_clicked);

    m_resultLabel = new CQFLabel(QString(), Qt::gray, 15, content);
    m_resultLabel->setFixedHeight(m_addButton->sizeHint().height());

    auto* top = new QHBoxLayout();
    top->setSpacing(0);
    top->addWidget(m_addButton);
    top->addWidget(m_resultLabel, 0, Qt::AlignVCenter);
    top->addStretch(1);
    box->addLayout(top);

    auto* holder = new QWidget(content);
    auto* holderBox = new QVBoxLayout(holder);
    holderBox->setContentsMargins(0, 0, 0, 0);
    holderBox->setSpacing(0);
    m_table = new CQFTableWidget(holder);
    BuildTable();
    holderBox->addWidget(m_table);
    box->addWidget(holder, 1);
    return content;
}

void CPushInstallWnd::BuildTable()
{
    auto* header = new CTableHeader(m_table, true, 0);
    m_table->setHorizontalHeader(header);
    // The columns keep their widths but can be widened by hand: a long error text in Details
    // is otherwise cut with no way to read it but its tool tip.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->SetUnsortableColumns({PI_COL_PACKAGE, PI_COL_USER, PI_COL_PASSWORD, PI_COL_DETAILS, PI_COL_RESULT,
                                  PI_COL_BUTTONS});
    header->SetSeparatorColumns({PI_COL_MACHINE, PI_COL_STATE, PI_COL_PACKAGE, PI_COL_USER, PI_COL_RESULT});

    // The column count comes before the labels because setHorizontalHeaderLabels drops labels
    // beyond the existing columns. Labels go by position, so their order must follow the PI_COL_
    // numbers.
    m_table->setColumnCount(PI_COLUMN_COUNT);
    m_table->setHorizontalHeaderLabels({tr("Machine"), tr("Client state"), tr("Remote Installation Version"),
                                        tr("Username"), tr("Password"), tr("Result"), tr("Details"), QString()});
    m_table->setColumnHidden(PI_COL_RESULT, true);
    m_table->setColumnHidden(PI_COL_DETAILS, true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    m_table->setShowGrid(false);
    // The delegate marks the pressed row itself; the view's own selection colour stays out.
    QPalette palette = m_table->palette();
    palette.setColor(QPalette::Highlight, Qt::transparent);
    palette.setColor(QPalette::HighlightedText, Qt::black);
    m_table->setPalette(palette);
    // cellEntered is emitted only with mouse tracking on, so on_cell_enter depends on this line.
    m_table->setMouseTracking(true);
    m_table->setColumnWidth(PI_COL_MACHINE, 150);
    // The longest state with its three dots, whole: a cut text hides the dots that show it is busy.
    const QString longestState = tr("Getting client information") + QStringLiteral("...");
    // Measured because translations differ in length: a text 120 pixels wide gives 140 and so the
    // minimum of 160, one of 200 pixels gives 220.
    m_table->setColumnWidth(PI_COL_STATE,
                            std::max(160, m_table->fontMetrics().horizontalAdvance(longestState) + kStateTextRoom));
    m_table->setColumnWidth(PI_COL_PACKAGE, 220);
    m_table->setColumnWidth(PI_COL_USER, 130);
    m_table->setColumnWidth(PI_COL_PASSWORD, 130);

    m_delegate = new CPushInstallTableDelegate(m_table);
    m_table->setItemDelegate(m_delegate);
    connect(m_delegate, &CPushInstallTableDelegate::sigEditFinish, this, &CPushInstallWnd::on_edit_finish);

    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    // With sorting on, writing an item in the sorted column can move its row at once, so a row
    // number must not be relied on after such a write.
    m_table->setSortingEnabled(true);
    connect(m_table, &QTableWidget::cellEntered, this, &CPushInstallWnd::on_cell_enter);
    connect(m_table, &QTableWidget::itemClicked, this, &CPushInstallWnd::on_item_clicked);
    QFViewKeys::SetRowButtons(m_table, [this](int row) { ShowRowButtons(row); });
}

// The context must be the CPushInstallWnd pointer that BuildWindow registered, since the cast from
// void* checks nothing.
int CPushInstallWnd::OnBottomButton(int id, void* context)
{
    return static_cast<CPushInstallWnd*>(context)->OnBottomButton(id);
}

// The buttons change meaning with m_finished. Before it is set, BTN_CONFIRM starts the
// installation and BTN_CANCEL goes through ConfirmClose; afterwards BTN_CONFIRM withdraws the
// computers and closes, while BTN_CANCEL exports the machine list and keeps the window open.
int CPushInstallWnd::OnBottomButton(int id)
{
    if (!m_table) {
        return -1;
    }
    if (id == BTN_CLOSE) {
        m_settings = new CPushInstallSettings(this);
        // m_settings is set just for the time of this modal run, so that CloseSettingsWnd can end
        // it. The packages are loaded again afterwards because the settings may have changed them.
        m_settings->Run();
        LoadPackages();
        delete m_settings;
        m_settings = nullptr;
        return -1;
    }
    if (id == BTN_CANCEL) {
        if (m_finished) {
            ExportMachineList();
            return -1;
        }
        return ConfirmClose();
    }
    if (id == BTN_CONFIRM && m_finished) {
        const RESULT64 result = CancelAllInstalls(m_proceed);
        // Too late is no failure here: the run is over, so the window closes as after a success.
        // Any other error is shown and the window stays.
        if (ResultKind(result) == 0 || result == DEPLOY_E_CANCEL_TOO_LATE) {
            return 0;
        }
        COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
        shared->ShowError(result, this);
        return -1;
    }
    StartInstall();
    return -1;
}

// Closing this way asks ConfirmClose even after the run, when the BTN_CANCEL button would export
// the list instead. The base class closes the window only on 0.
void CPushInstallWnd::OnClose()
{
    if (ConfirmClose() == 0) {
        CQFPopWnd::OnClose();
    }
}

bool CPushInstallWnd::IsRunning() const { return m_waitLoop && m_waitLoop->isRunning(); }

int CPushInstallWnd::ConfirmClose()
{
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    // Asked during the run, the question may well be answered after it ended (an installation
    // of a second or two): the answer is a cancel all the same, and the user learns what it
    // could no longer undo.
    const bool asked = IsRunning();
    if (asked) {
        CMsgBox question(this);
        // The member points at a box on this stack frame, so it must be null again before the
        // function goes on.
        m_closeQuestion = &question;
        const int answer = question.Exec(CMsgBox::MSGBOX_QUESTION,
                                         tr("The client is being installed. Are you sure you want to cancel this "
                                            "operation?"),
                                         QString(), BTN_YES | BTN_NO, QString());
        m_closeQuestion = nullptr;
        // The answer is tested as bits, and No or Cancel both keep the window. Nothing has been
        // stopped at this point, so a run goes on undisturbed.
        if (answer & (BTN_NO | BTN_CANCEL)) {
            return -1;
        }
    }
    if (m_proceed) {
        // From here the close is under way. Proceed and the title button are disabled and the
        // timers stopped before CancelAllInstalls, so that no new installation, second title-bar
        // close or poll gets in while the computers are withdrawn.
        m_proceed->exit(m_waitLoop);
        m_proceed->setEnabled(false);
    }
    EnableTitleBtn(TITLE_BTN_CLOSE, false);
    if (m_clientTimer && m_clientTimer->isActive()) {
        m_clientTimer->stop();
    }
    if (m_progressTimer && m_progressTimer->isActive()) {
        m_progressTimer->stop();
    }
    const RESULT64 result = CancelAllInstalls(GetBtn(BTN_CANCEL));
    // Tested before the general success check because it needs its own handling: the window
    // closes, but after a question the user is first told what became of each computer.
    if (result == DEPLOY_E_CANCEL_TOO_LATE) {
        // A close after the run's end (OK, the title bar) was not a cancel: every row showed
        // its result already.
        if (asked) {
            ShowCancelOutcome();
        }
        return 0;
    }
    if (ResultKind(result) == 0) {
        return 0;
    }
    shared->ShowError(result, this);
    return -1;
}

// This only ends the modal run. The object is deleted by OnBottomButton, which is still waiting in
// Run further up the stack, so it must not be deleted here.
void CPushInstallWnd::CloseSettingsWnd()
{
    if (m_settings) {
        m_settings->UnRun();
    }
}
