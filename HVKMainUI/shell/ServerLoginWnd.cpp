/*
 * Builds the login form from the saved accounts and flags, then runs the service login on a worker
 * while OnOk waits for its result. A click on a button and the automatic login started by
 * DoInitialize both go through OnOk, and after a success SaveAccount writes the flags and the
 * merged account back. The saved accounts form one flat list of server, user name and stored
 * password, with the newest triple last. If no node manager is obtained, the constructor stops
 * before it creates any control, so the control pointers can be null later.
 */
#include "ServerLoginWnd.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "AsynExec.h"
#include "ConsoleConfig.h"
#include "LoginAccounts.h"
#include "MsgBox.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "UsageTracker.h"
#include "WebPage.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/Util.h"

namespace {

// 127 characters and the terminator fill the 128-unit fields of the login call.
constexpr int kMaxFieldChars = 127;
constexpr int kFieldUnits = 128;
constexpr uint32_t kDefaultPort = 4700;

// The local static is built on first use, so a browser can be set before any login window exists.
// All login windows share this one.
CServerLoginWnd::ServerBrowser& Browser()
{
    static CServerLoginWnd::ServerBrowser browser;
    return browser;
}

// The window comes back as the untyped context given to SetBtnClickCB, so the type in this cast
// has to match the pointer registered there.
int ClickCallback(int id, void* context) { return static_cast<CServerLoginWnd*>(context)->OnOk(id); }

CQFLineEdit* Field(const QString& icon, const QString& placeholder)
{
    auto* edit = new CQFLineEdit(Util::getResFullPath(icon));
    edit->setObjectName(QStringLiteral("DefaultLineEdit"));
    edit->setPlaceholderText(placeholder);
    edit->setFixedSize(350, 28);
    edit->setMaxLength(kMaxFieldChars);
    return edit;
}

}  // namespace

void CServerLoginWnd::SetServerBrowser(ServerBrowser browser) { Browser() = std::move(browser); }

CServerLoginWnd::CServerLoginWnd(bool suppressAutoLogin, QWidget* parent)
    : CLivePopWnd(parent), m_suppressAutoLogin(suppressAutoLogin)
{
    setWindowTitle(ConsoleProductName());
    setWindowIcon(QIcon(Util::getResFullPath(QStringLiteral("../res/icon.ico"))));
    // Each non-null GetInstance in this file is paired with a Release.
    if (CUIPublic* shared = CUIPublic::GetInstance()) {
        m_nodeMgr.Attach(shared->GetNodeMgr());
        shared->Release();
    }
    // Leaving here keeps m_server null, which UpdateOkButton, OnOk and DoInitialize test for. The
    // timer for the automatic login is not started either.
    if (!m_nodeMgr.Get()) {
        return;
    }
    Init();

    auto* box = new QVBoxLayout();
    box->setSpacing(20);
    auto* serverRow = new QHBoxLayout();
    serverRow->setSpacing(12);
    m_server = new QComboBox();
    m_server->setEditable(true);
    m_server->lineEdit()->setPlaceholderText(tr("Server: IP/Domain name"));
    m_server->lineEdit()->setMaxLength(kMaxFieldChars);
    m_server->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_browse = new QPushButton(tr("Browse..."));
    m_browse->setFixedSize(100, 28);
    // Enter in a field logs in: OK is the default button, Browse never becomes it.
    m_browse->setAutoDefault(false);
    serverRow->addWidget(m_server);
    serverRow->addWidget(m_browse);
    box->addLayout(serverRow);

    auto* userBlock = new QVBoxLayout();
    userBlock->setSpacing(5);
    m_user = Field(QStringLiteral("../res/icon_user.png"), tr("Username"));
    userBlock->addWidget(m_user);
    // The hint depends on this flag and not on the length of the list, so an empty list does not
    // by itself bring it up.
    bool accountsPresent = false;
    const QStringList accounts = ReadSavedAccounts(&accountsPresent);
    if (!accountsPresent) {
        // Names the built-in account only; its first password is whatever was set for the
        // service, so none is shown here.
        m_hint = new QLabel(tr("First login: user name %1 with the password set for the console service.")
                                .arg(ReadMainSetting(QStringLiteral("adminName"))));
        // The account name comes from a setting; as plain text, any markup in it is shown
        // literally.
        m_hint->setTextFormat(Qt::PlainText);
        QFont font = m_hint->font();
        font.setPixelSize(12);
        m_hint->setFont(font);
        m_hint->setContentsMargins(10, 0, 0, 0);
        userBlock->addWidget(m_hint);
    }
    box->addLayout(userBlock);

    m_password = Field(QStringLiteral("../res/icon_lock.png"), tr("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    box->addWidget(m_password);

    auto* checks = new QHBoxLayout();
    checks->setSpacing(12);
    m_remember = new CQFCheckBox(tr("Remember password"));
    m_auto = new CQFCheckBox(tr("Automatic login"));
    for (CQFCheckBox* check : {m_remember, m_auto}) {
        QFont font(QStringLiteral("Segoe UI"));
        font.setPixelSize(14);
        check->setFont(font);
        checks->addWidget(check);
    }
    checks->addStretch();
    // Both boxes are set before their slots are connected, so the saved pair appears as stored and
    // neither box changes the other here.
    m_remember->setChecked(ReadLoginFlag(QStringLiteral("RememberPw")));
    m_auto->setChecked(ReadLoginFlag(QStringLiteral("AutoLogin")));
    box->addLayout(checks);

    m_error = new QLabel();
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color:red;"));
    box->addWidget(m_error);
    box->addStretch();
    AppendContent(box);

    SetWindowTitle(tr("[Title]Login"));
    AppendBtn(BTN_OK | BTN_CANCEL);
    ShowTitleBtn(TITLE_BTN_CLOSE, true);
    // Stays disabled until UpdateOkButton at the end of the constructor has looked at the restored
    // entries.
    EnableButton(BTN_OK, false);
    if (CQFWaitBtn* ok = GetBtn(BTN_OK)) {
        ok->SetWaitText(tr("Login"));
    }
    SetBtnClickCB(&ClickCallback, this);

    // Connected before the list is filled below, so that selecting the newest server already fills
    // in its user name and password when passwords are remembered.
    connect(m_server, &QComboBox::currentTextChanged, this, &CServerLoginWnd::on_comboxtext_changed);
    connect(m_browse, &QPushButton::released, this, &CServerLoginWnd::on_browse_clicked);
    connect(m_user, &QLineEdit::textChanged, this, &CServerLoginWnd::on_inputtext_changed);
    connect(m_password, &QLineEdit::textChanged, this, &CServerLoginWnd::on_inputtext_changed);
    connect(m_remember, &QCheckBox::stateChanged, this, &CServerLoginWnd::on_rememberCheck_clikced);
    connect(m_auto, &QCheckBox::stateChanged, this, &CServerLoginWnd::on_autoCheck_clikced);

    // Newest first in the drop-down; a damaged list shows its whole triples.
    const int count = accounts.size() / 3;
    // Seven strings give 7 / 3 = 2 triples, starting at 0 and 3, and the stray seventh is ignored.
    // Inserting each server at position 0 reverses the order: A, B, C is listed as C, B, A.
    for (int i = 0; i < count; ++i) {
        m_server->insertItem(0, accounts.at(i * 3));
    }
    if (count > 0) {
        m_server->setCurrentIndex(0);
        // With three accounts the newest server is at index (3 - 1) * 3 = 6 and its user name at
        // 7.
        m_server->setEditText(accounts.at((count - 1) * 3));
        // A later pass (a logoff, or the connection to the service lost) keeps the user name
        // of the session that ended, the newest account's, also when passwords are not
        // remembered: only the password is asked for again.
        if (m_suppressAutoLogin && m_user->text().isEmpty()) {
            m_user->setText(accounts.at((count - 1) * 3 + 1));
        }
    }
    UpdateOkButton();
    // The timer fires only from a running event loop, so the automatic login cannot start inside
    // the constructor.
    QTimer::singleShot(1, this, &CServerLoginWnd::DoInitialize);
}

// Workers run Login on this object and use m_nodeMgr, so they have to end before the members are
// destroyed.
CServerLoginWnd::~CServerLoginWnd() { ExeMgr()->WaitThreadExist(); }

// Starts no timer itself; it closes through UnRun, as DoInitialize does after an automatic login.
void CServerLoginWnd::StartCloseTimer() { UnRun(); }

void CServerLoginWnd::UnRun() { CLivePopWnd::UnRun(); }

// Server and user name are trimmed but the password is not, as in OnOk, since blanks can belong to
// it: two blanks count as a password but not as a user name.
void CServerLoginWnd::UpdateOkButton()
{
    if (!m_server) {
        return;
    }
    EnableButton(BTN_OK, !m_server->currentText().trimmed().isEmpty() && !m_user->text().trimmed().isEmpty() &&
                             !m_password->text().isEmpty());
}

void CServerLoginWnd::on_inputtext_changed(const QString&) { UpdateOkButton(); }

// Runs for typed text as well as for a chosen entry. The server has to match exactly; without a
// match, user name and password keep what they hold.
void CServerLoginWnd::on_comboxtext_changed(const QString& text)
{
    if (ReadLoginFlag(QStringLiteral("RememberPw"))) {
        const QStringList accounts = ReadSavedAccounts();
        const int count = accounts.size() / 3;
        CUIPublic* shared = CUIPublic::GetInstance();
        // The loop does not stop at a match, so if a server is listed twice the later, newer
        // triple wins.
        for (int i = 0; i < count; ++i) {
            if (accounts.at(i * 3) == text) {
                m_user->setText(accounts.at(i * 3 + 1));
                m_password->setText(shared ? shared->DecodePassword(accounts.at(i * 3 + 2)) : QString());
            }
        }
        if (shared) {
            shared->Release();
        }
    }
    UpdateOkButton();
}

// Works with on_autoCheck_clikced to keep automatic login tied to a remembered password: unticking
// this box unticks the other, and ticking the other ticks this one. The slots do not chase each
// other, because each reacts to one direction only.
void CServerLoginWnd::on_rememberCheck_clikced(int state)
{
    if (state != Qt::Checked) {
        m_auto->setChecked(false);
    }
}

void CServerLoginWnd::on_autoCheck_clikced(int state)
{
    if (state == Qt::Checked) {
        m_remember->setChecked(true);
    }
}

void CServerLoginWnd::on_browse_clicked()
{
    if (!Browser()) {
        return;
    }
    const QString chosen = Browser()(this);
    if (!chosen.isEmpty()) {
        // Setting the text also triggers on_comboxtext_changed, so a saved account for the chosen
        // computer is filled in.
        m_server->setEditText(chosen);
    }
}

// Returns 0 when the window may close and -1 to keep it open. Cancel also gives 0, so the caller
// has to ask IsLoggedIn to tell it from a login.
int CServerLoginWnd::OnOk(int buttonId)
{
    m_loggedIn = false;
    if (!m_server || !m_user || !m_password || !m_nodeMgr.Get()) {
        return -1;
    }
    if (buttonId == BTN_CANCEL) {
        return 0;
    }
    // The host manager keeps no lock of its own: one login at a time.
    if (m_loginRunning) {
        return -1;
    }
    const QString server = m_server->currentText().trimmed();
    const QString user = m_user->text().trimmed();
    const QString password = m_password->text();
    bool ok = false;
    // Text that is not an unsigned number, an empty one included, leaves ok false and selects port
    // 4700.
    uint32_t port = ReadMainSetting(QStringLiteral("port")).toUInt(&ok);
    if (!ok) {
        port = kDefaultPort;
    }

    // Set for the whole call, so that a second OnOk arriving while this one waits is turned away
    // above.
    m_loginRunning = true;
    const RESULT64 result = RunAsynExec(GetBtn(BTN_OK), QString(), ExeMgr(), this, &CServerLoginWnd::Login, server,
                                        user, password, int(port));
    m_loginRunning = false;
    if (result != 0) {
        m_error->setText(FormatErrorText(result));
        return -1;
    }
    // The window can be closed while the login runs. Its success is then dropped: m_loggedIn stays
    // false and no account is saved.
    if (IsEnded()) {
        return 0;
    }
    m_loggedIn = true;
    SaveAccount();
    return 0;
}

// Runs on the worker, so it uses only its arguments and m_nodeMgr and touches no control; widgets
// belong to the GUI thread.
RESULT64 CServerLoginWnd::Login(QString& server, QString& user, QString& password, int port)
{
    // CopyQStringToBuffer adds no terminator. Zeroing the arrays supplies it: even after 127
    // copied units the last one is still zero.
    char16_t serverBuffer[kFieldUnits] = {};
    char16_t userBuffer[kFieldUnits] = {};
    char16_t passwordBuffer[kFieldUnits] = {};
    CopyQStringToBuffer(server, serverBuffer, kMaxFieldChars);
    CopyQStringToBuffer(user, userBuffer, kMaxFieldChars);
    CopyQStringToBuffer(password, passwordBuffer, kMaxFieldChars);
    const RESULT64 result = m_nodeMgr->Login(serverBuffer, uint32_t(port), userBuffer, passwordBuffer);
    std::fill(std::begin(passwordBuffer), std::end(passwordBuffer), u'\0');
    return result;
}

void CServerLoginWnd::SaveAccount()
{
    if (!m_nodeMgr.Get()) {
        return;
    }
    WriteLoginFlag(QStringLiteral("RememberPw"), m_remember->isChecked());
    WriteLoginFlag(QStringLiteral("AutoLogin"), m_auto->isChecked());
    QStringList accounts = ReadSavedAccounts();
    // Stays empty when the box is unticked, so server and user name still go to the merge, but
    // without a password.
    QString stored;
    if (m_remember->isChecked()) {
        if (CUIPublic* shared = CUIPublic::GetInstance()) {
            stored = shared->EncodePassword(m_password->text());
            shared->Release();
        }
    }
    if (MergeSavedAccount(accounts, m_server->currentText().trimmed(), m_user->text().trimmed(), stored)) {
        WriteSavedAccounts(accounts);
    }
}

void CServerLoginWnd::DoInitialize()
{
    if (m_suppressAutoLogin || !m_server) {
        return;
    }
    // OnOk is called directly here, not by a button click, so its 0 closes nothing by itself and
    // UnRun has to follow. After a failure the window stays open with the error text.
    if (ReadLoginFlag(QStringLiteral("AutoLogin")) && OnOk(BTN_OK) == 0) {
        UnRun();
    }
}

void CServerLoginWnd::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        CUsageTracker().SendEvent(USAGE_EVENT_HELP_OPENED);
        OpenWebPage(GetUrlFromIni(QStringLiteral("supportUrl")));
    }
    // F1 is passed on as well, so the base class sees each key that arrives here.
    CLivePopWnd::keyPressEvent(event);
}
