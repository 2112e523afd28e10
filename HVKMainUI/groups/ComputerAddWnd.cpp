/*
 * Shows a dialog that takes a host name and an account, and either adds the host, changes the
 * account of a known host, or just collects a name for its owner. The constructor chosen fixes the
 * mode, and BuildWindow lays out the fields to suit it. Edits in the three fields decide whether
 * OK is enabled; OK then runs AddComputer through RunAsynExec and shows its error in the window or
 * saves the name to the history. Browsing leaves a chosen host, a flag and a duration in members,
 * which GetHostInfo and AddComputer read later.
 */
#include "ComputerAddWnd.h"

#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSpacerItem>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QVariant>

#include "AsynExec.h"
#include "GroupsLook.h"
#include "LocalEnumWnd.h"
#include "SuggestedText.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "UsageTracker.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/Util.h"

namespace {

constexpr int kTextUnits = 128;
// One unit of the buffer is kept for the terminating null, so a field takes at most 127 characters
// and AddComputer's copies do not cut them.
constexpr int kMaxChars = kTextUnits - 1;
constexpr int kHistorySize = 5;
const char* const kHistoryGroup = "AddComputer";
const char* const kHistoryKey = "Account";
const char* const kUserConfig = "userconfig";

// Accepts both shapes of the stored value: a string list is used as it is, and any other value
// counts as a single entry. Empty text gives an empty list, so that no blank name is offered.
QStringList HistoryFromValue(const QVariant& value)
{
    if (value.type() == QVariant::StringList) {
        return value.toStringList();
    }
    const QString text = value.toString();
    return text.isEmpty() ? QStringList() : QStringList(text);
}

}  // namespace

CComputerAddWnd::CComputerAddWnd(QWidget* parent) : CComputerAddWnd(false, parent) {}

// With rowEntry set the window only collects a name: there is no error row, OK needs no account,
// and pressing it adds nothing.
CComputerAddWnd::CComputerAddWnd(bool rowEntry, QWidget* parent) : CQFPopWnd(parent), m_rowEntry(rowEntry)
{
    BuildWindow();
}

// Account mode: the host is already known by its id, so the address and port are only shown and
// the user can change nothing but the account.
CComputerAddWnd::CComputerAddWnd(const QString& hostId, const QString& address, const QString& port, QWidget* parent)
    : CQFPopWnd(parent), m_hostId(hostId), m_address(address), m_port(port), m_accountEdit(true)
{
    BuildWindow();
}

// AddComputer works on this object's members, so a run still in progress must end before they are
// destroyed.
CComputerAddWnd::~CComputerAddWnd() { m_exeMgr.WaitThreadExist(); }

// Builds the widgets, fills in the name and only then connects the change signals, so the initial
// text does not trigger on_edittext_changed and the first state of OK is set by hand at the end.
void CComputerAddWnd::BuildWindow()
{
    Init();
    SetWindowTitle(tr("Add computer"));
    AppendBtn(BTN_CONFIRM | BTN_CANCEL);
    ShowTitleBtn(TITLE_BTN_MIN | TITLE_BTN_CLOSE, true);
    // The callback is a static function, so the window passes itself as the context that OnButton
    // casts back.
    SetBtnClickCB(&CComputerAddWnd::OnButton, this);

    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);

    auto* nameRow = new QHBoxLayout();
    nameRow->setSpacing(10);
    m_name = new QComboBox(content);
    m_name->setEditable(true);
    m_name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_name->setFixedHeight(28);
    m_name->lineEdit()->setPlaceholderText(tr("Computer name/IP address"));
    m_name->lineEdit()->setMaxLength(kMaxChars);
    m_name->setView(new QListView(m_name));
    m_name->setModel(new QStringListModel(m_name));
    // Pressing Enter does not add the typed text to the list; entries come from the saved history.
    m_name->setInsertPolicy(QComboBox::NoInsert);
    // Names that differ in letter case are other names: a name typed is never swapped for a
    // remembered one of another case when the field is left.
    m_name->completer()->setCaseSensitivity(Qt::CaseSensitive);
    m_browse = new CQFPushBtn(tr("Browse..."), content);
    m_browse->setFixedSize(100, 28);
    nameRow->addWidget(m_name);
    nameRow->addWidget(m_browse);
    layout->addLayout(nameRow);
    layout->addSpacing(30);

    auto* userBlock = new QVBoxLayout();
    userBlock->setSpacing(5);
    auto* userRow = new QHBoxLayout();
    m_user = new CQFLineEdit(Util::getResFullPath(QStringLiteral("../res/icon_user.png")), content);
    m_user->setObjectName(QStringLiteral("DefaultLineEdit"));
    m_user->setFixedSize(350, 28);
    m_user->setPlaceholderText(tr("Username"));
    m_user->setMaxLength(kMaxChars);
    userRow->addWidget(m_user);
    userRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    userBlock->addLayout(userRow);
    auto* hintRow = new QHBoxLayout();
    hintRow->addSpacing(10);
    auto* hint = new QLabel(tr("Administrator priviledge required"), content);
    SetWidgetFont(hint, QString(), 16);
    hintRow->addWidget(hint);
    hintRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    userBlock->addLayout(hintRow);
    layout->addLayout(userBlock);
    layout->addSpacing(30);

    auto* passwordRow = new QHBoxLayout();
    m_password = new CQFLineEdit(Util::getResFullPath(QStringLiteral("../res/icon_lock.png")), content);
    m_password->setObjectName(QStringLiteral("DefaultLineEdit"));
    m_password->setFixedSize(350, 28);
    m_password->setPlaceholderText(tr("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMaxLength(kMaxChars);
    passwordRow->addWidget(m_password);
    passwordRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addLayout(passwordRow);

    // Row entry shows no errors of its own, so these widgets are not created, and OnButtonClicked
    // tests their pointers before using them.
    if (!m_rowEntry) {
        layout->addSpacing(7);
        // Holds the place of the error row: it is visible until the first error, when the two are
        // swapped.
        m_spacer = new QLabel(content);
        m_spacer->setFixedHeight(14);
        layout->addWidget(m_spacer);
        m_errorRow = new QWidget(content);
        auto* errorLayout = new QHBoxLayout(m_errorRow);
        errorLayout->setContentsMargins(0, 0, 0, 0);
        auto* alert = new QLabel(m_errorRow);
        alert->setPixmap(QPixmap(Util::getResFullPath(QStringLiteral("../res/ic_alert.png"))).scaled(12, 12));
        alert->setFixedSize(12, 12);
        errorLayout->addWidget(alert);
        errorLayout->addSpacing(5);
        m_errorText = new QLabel(m_errorRow);
        // Messages are shown literally; with automatic detection, text that looks like markup
        // would be rendered as rich text.
        m_errorText->setTextFormat(Qt::PlainText);
        m_errorText->setWordWrap(true);
        m_errorText->setStyleSheet(QStringLiteral("font-family:PingFangSC;font-size:12px;color:#F35B4E;"));
        errorLayout->addWidget(m_errorText, 1);
        m_errorRow->hide();
        layout->addWidget(m_errorRow);
        layout->addSpacing(14);
        layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    }
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    AppendContent(content);
    setFixedSize(650, 450);

    m_ok = GetBtn(BTN_CONFIRM);
    if (m_accountEdit) {
        m_name->setEditText(m_address + QLatin1Char(':') + m_port);
        m_name->setEnabled(false);
    } else {
        LoadHistory();
        // The remembered name is a suggestion: the window opens in it, and what is typed
        // replaces it rather than being appended to it.
        SelectSuggestedText(m_name, m_name->lineEdit());
    }
    connect(m_browse, &QPushButton::released, this, &CComputerAddWnd::on_browse_clicked);
    connect(m_name, &QComboBox::currentTextChanged, this, &CComputerAddWnd::on_edittext_changed);
    connect(m_user, &QLineEdit::textChanged, this, &CComputerAddWnd::on_edittext_changed);
    connect(m_password, &QLineEdit::textChanged, this, &CComputerAddWnd::on_edittext_changed);
    // In the full form the user name and password are still empty here, so OK starts disabled. In
    // row entry a remembered name is enough to enable it.
    if (m_ok) {
        m_ok->setEnabled(m_rowEntry && !m_name->currentText().isEmpty());
    }
}

int CComputerAddWnd::OnButton(int button, void* context)
{
    auto* window = static_cast<CComputerAddWnd*>(context);
    return window ? window->OnButtonClicked(button) : -1;
}

// ---- History ----

QStringList CComputerAddWnd::ReadHistory()
{
    QVariant value;
    if (!Util::readIni(kHistoryGroup, kHistoryKey, value, kUserConfig)) {
        return QStringList();
    }
    return HistoryFromValue(value);
}

void CComputerAddWnd::LoadHistory()
{
    // The list is stored oldest first and each entry is inserted at the top, so a, b, c appears as
    // c, b, a.
    const QStringList history = ReadHistory();
    for (int i = 0; i < history.size(); ++i) {
        m_name->insertItem(0, history[i]);
        // The last stored entry is the most recent name and becomes the initial text.
        if (i == history.size() - 1) {
            m_name->setCurrentIndex(0);
            m_name->setEditText(history[i]);
        }
    }
}

void CComputerAddWnd::SaveHistory()
{
    const QString text = m_name->currentText().trimmed();
    QStringList history = ReadHistory();
    // The name is taken out before it is appended, so using it again moves it to the newest place:
    // a, b, c, d, e with b becomes a, c, d, e, b. The comparison respects letter case.
    history.removeOne(text);
    // Makes room for the new entry: with five others stored the oldest is dropped, so a, b, c, d,
    // e with f becomes b, c, d, e, f.
    if (history.size() > kHistorySize - 1) {
        history.removeFirst();
    }
    history << text;
    Util::writeIni(kHistoryGroup, kHistoryKey, history, kUserConfig);
}

// ---- Entry ----

_Host_Net_Info CComputerAddWnd::GetHostInfo() const
{
    if (m_browsed.Name[0] != u'\0') {
        return m_browsed;
    }
    // For a typed host only the name is known; the other fields stay zero.
    _Host_Net_Info host{};
    if (m_name) {
        CopyToField(host.Name, m_name->currentText().trimmed());
    }
    return host;
}

QString CComputerAddWnd::GetUserName() const { return m_user ? m_user->text() : QString(); }

QString CComputerAddWnd::GetPassword() const { return m_password ? m_password->text() : QString(); }

void CComputerAddWnd::HideBrowseButton()
{
    if (m_browse) {
        m_browse->hide();
    }
}

// Serves all three fields, so it ignores the text it is given and reads them again.
void CComputerAddWnd::on_edittext_changed(const QString&)
{
    if (!m_name || !m_user || !m_password || !m_ok) {
        return;
    }
    const bool hasName = !m_name->currentText().trimmed().isEmpty();
    if (m_rowEntry) {
        m_ok->setEnabled(hasName);
        return;
    }
    // Spaces alone do not count as a user name but do count as a password, which matches what
    // OnButtonClicked trims.
    m_ok->setEnabled(hasName && !m_user->text().trimmed().isEmpty() && !m_password->text().isEmpty());
}

void CComputerAddWnd::on_browse_clicked()
{
    // The time covers the whole stay in the browse window, and a later browse replaces it.
    const CUsageStopwatch watch;
    // Cleared first, so that after a cancelled browse the usage record does not name browsing as
    // the way the host was entered.
    m_browsedFlag = false;
    auto* browser = new CLocalEnumWnd(false, false, this);
    const int result = browser->Run();
    if (result == BTN_CONFIRM) {
        const QVector<_Host_Net_Info> hosts = browser->GetCheckedHosts();
        if (!hosts.isEmpty()) {
            // One host is added at a time, so the first of the checked ones is taken. Setting the
            // text also fires the change signal, which updates OK.
            m_browsed = hosts.first();
            m_browsedFlag = true;
            m_name->setEditText(FieldText(m_browsed.Name));
        }
    }
    browser->StartCloseTimer();
    m_browseTimeMs = static_cast<int32_t>(watch.ElapsedMs());
}

// ---- OK ----

int CComputerAddWnd::OnButtonClicked(int button)
{
    if (!m_name || !m_user || !m_password) {
        return -1;
    }
    // In row entry the owner fetches what was typed through the getters, so neither a host nor a
    // history entry is written here.
    if (button == BTN_CANCEL || m_rowEntry) {
        return 0;
    }
    // The fields are read before the run starts because AddComputer touches no widget; Qt allows
    // widget access from the GUI thread only.
    const QString name = m_name->currentText().trimmed();
    const QString user = m_user->text().trimmed();
    const QString password = m_password->text();
    const RESULT64 result = RunAsynExec(static_cast<CQFSyncObj*>(m_ok), QString(), &m_exeMgr, this,
                                        &CComputerAddWnd::AddComputer, name, user, password);
    if (ResultKind(result) != 0) {
        if (m_errorText && m_errorRow && m_spacer) {
            m_errorText->setText(GetErrorMessage(result));
            m_errorRow->show();
            m_spacer->hide();
        }
        return -1;
    }
    // Reached only on success, so a name that failed is not suggested next time.
    SaveHistory();
    return 0;
}

RESULT64 CComputerAddWnd::AddComputer(QString& name, QString& user, QString& password)
{
    // This is the result when no node manager can be had; otherwise the manager's own result
    // replaces it.
    RESULT64 result = ADDWND_E_NO_NODEMGR;
    const CUsageStopwatch watch;
    char16_t nameText[kTextUnits] = {};
    char16_t userText[kTextUnits] = {};
    char16_t passwordText[kTextUnits] = {};
    // The buffers are zeroed and at most 127 units are copied, so the last unit remains the
    // terminating null.
    CopyQStringToBuffer(name, nameText, kMaxChars);
    CopyQStringToBuffer(user, userText, kMaxChars);
    CopyQStringToBuffer(password, passwordText, kMaxChars);
    COvAutoPtr<IUINodeMgr> nodeMgr;
    {
        COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
        nodeMgr.Attach(shared->GetNodeMgr());
    }
    if (!nodeMgr) {
        // The password buffer is overwritten before each return, here and on the two paths below,
        // so that the plain text does not stay on the stack.
        FillWchar(passwordText, u'\0', kTextUnits);
        return result;
    }
    // A changed account returns before the usage record is built, so only added hosts are
    // reported.
    if (m_accountEdit) {
        NETHOSTID hostId{};
        CopyQStringToBuffer(m_hostId, hostId.id, 39);
        result = nodeMgr->SetHostAccount(hostId.id, userText, passwordText);
        FillWchar(passwordText, u'\0', kTextUnits);
        return result;
    }
    char16_t newId[40] = {};
    result = nodeMgr->AddHost(nameText, userText, passwordText, newId);
    FillWchar(passwordText, u'\0', kTextUnits);
    // Taken right after AddHost, so the reporting below is not part of the measured time.
    const uint64_t elapsed = watch.ElapsedMs();
    QString mode;
    // Browsing is tested first, so a browsed host is reported as such even if its name is an IP
    // address.
    if (m_browsedFlag) {
        mode = QStringLiteral("Browse");
    } else if (Util::IsIPAddress(name)) {
        mode = QStringLiteral("IP");
    } else {
        mode = QStringLiteral("PCName");
    }
    CUsageTracker usage;
    usage.SetValue(USAGE_KEY_OPERATION, USAGE_OP_ADD_COMPUTER);
    usage.SetValue(USAGE_KEY_OUTCOME, UsageOutcome(result));
    usage.SetText(USAGE_KEY_MODE, mode);
    usage.SetValue(USAGE_KEY_DURATION, elapsed);
    // Widening through int64_t keeps the sign: 5000 stays 5000, and -1 would become a value with
    // all 64 bits set.
    usage.SetValue(USAGE_KEY_BROWSE_TIME, static_cast<uint64_t>(static_cast<int64_t>(m_browseTimeMs)));
    usage.SetValue(USAGE_KEY_ELAPSED, elapsed);
    usage.SetValue(USAGE_KEY_RESULT, result);
    usage.Commit();
    return result;
}
