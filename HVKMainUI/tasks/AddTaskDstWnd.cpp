/*
 * Lets the user enter a network share with its account or a drive path, and hands the choice back.
 * BuildUi creates both pages, m_kind selects the visible one, and every change of path or tab goes
 * through the text slots, which decide whether Save is enabled. Pressing Save reaches
 * proceedBtnClicked, which has a share's account verified on a worker and stores it in the members
 * only if that succeeds. GetResult then reads the widgets again, so it has to be called while the
 * window still exists.
 */
#include "AddTaskDstWnd.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QRegExp>
#include <QSpacerItem>
#include <QStringListModel>
#include <QVBoxLayout>
#include <vector>

#include "AsynExec.h"
#include "ModuleBinding.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "facelib/Util.h"

namespace {

constexpr int kPathMaxLength = 179;
constexpr unsigned kCheckUnits = 1024;
constexpr int kResultPathLimit = 260;
// The kinds run opposite to the tab indexes: tab 0 is central with kind 1, tab 1 is separate with
// kind 0. onLabelChanged therefore maps the index and must not simply store it.
constexpr int kCentral = 1;
constexpr int kSeparate = 0;

using VerifyShareProc = RESULT64 (*)(const char16_t* path, const char16_t* user, const char16_t* password);

// A zeroed buffer of 1024 units; a text that does not fit with its terminator is cut.
std::vector<char16_t> CheckBuffer(const QString& text)
{
    std::vector<char16_t> buffer(kCheckUnits, 0);
    // Copying at most 1023 units leaves the last element zero, so the text is terminated whatever
    // its length.
    const std::u16string wide = text.left(kCheckUnits - 1).toStdU16String();
    std::copy(wide.begin(), wide.end(), buffer.begin());
    return buffer;
}

CQFComboBox* MakePathCombo(QWidget* parent)
{
    auto* combo = new CQFComboBox(parent);
    // Has to come before the use of lineEdit() below, which is null as long as a combo box is not
    // editable.
    combo->setEditable(true);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* view = new QListView(combo);
    combo->setView(view);
    combo->setModel(new QStringListModel(combo));
    combo->lineEdit()->setMaxLength(kPathMaxLength);
    return combo;
}

}  // namespace

// The kind is copied into m_kind, so switching tabs leaves the caller's variable alone until
// GetResult writes it.
CAddTaskDstWnd::CAddTaskDstWnd(QString path, const QString& userName, const QString& password, const uchar& kind,
                               QWidget* parent)
    : CQFPopWnd(parent), m_initialPath(std::move(path)), m_userName(userName), m_passwordText(password), m_kind(kind)
{
    BuildUi();
}

// The account check is started as a member call on this window, so its executors are waited for
// before the members go away.
CAddTaskDstWnd::~CAddTaskDstWnd() { m_executors.WaitThreadExist(); }

bool CAddTaskDstWnd::IsIPv4Address(const QString& text)
{
    QRegExp pattern(QStringLiteral("^(([1]?\\d\\d?|2[0-4]\\d|25[0-5])\\.){3}([1]?\\d\\d?|2[0-4]\\d|25[0-5])$"),
                    Qt::CaseSensitive, QRegExp::RegExp);
    return pattern.exactMatch(text);
}

// Looks at the first two characters only, a letter and a colon. "C:" and "D:\Backup" pass, "1:\"
// does not, and whether the path exists is not examined.
bool CAddTaskDstWnd::IsLocalPath(const QString& text)
{
    if (text.size() < 2 || text.indexOf(QLatin1Char(':')) != 1)
        return false;
    return QRegExp(QStringLiteral("[A-Za-z]:"), Qt::CaseSensitive).exactMatch(text.left(2));
}

bool CAddTaskDstWnd::IsNetworkPath(const QString& text)
{
    if (text.isEmpty() || !text.startsWith(QStringLiteral("\\\\")))
        return false;
    if (!text.contains(QLatin1Char('.')))
        return true;
    const int end = text.indexOf(QLatin1Char('\\'), 2);
    const QString host = end < 0 ? text.mid(2) : text.mid(2, end - 2);
    return IsIPv4Address(host);
}

void CAddTaskDstWnd::BuildUi()
{
    Init();
    SetWindowTitle(tr("Zaruvo Destination"));
    SetTitleBg(Util::GetWindowTitleColor());
    ShowTitleBtn(TITLE_BTN_CLOSE, true);
    AppendBtn(BTN_OK | BTN_CANCEL);
    ResetBtnText(BTN_OK, tr("Save"));
    EnableButton(BTN_OK, false);
    SetWndFixedSize(QStringLiteral("add-task-destination-window"), QSize(600, 360));

    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(10);
    m_tabs = new CFocusTabHeader(content);
    m_tabs->appendHeaderItem(tr("Central storage"), 0, QStringLiteral("id_ZaruvoCentralDst"));
    m_tabs->appendHeaderItem(tr("Separate storage"), 1, QStringLiteral("id_ZaruvoSeparateDst"));
    // Set before the signal is connected, so this first focus does not run onLabelChanged while
    // the pages are still missing.
    m_tabs->setFocusItem(0);
    connect(m_tabs, &CFocusTabHeader::sigFocusItemChanged, this, &CAddTaskDstWnd::onLabelChanged);
    layout->addWidget(m_tabs);

    // Both pages share one row; as a hidden widget takes no room in a layout, the visible page
    // gets all of it.
    auto* pages = new QHBoxLayout();
    m_centralPage = new QWidget(content);
    auto* central = new QVBoxLayout(m_centralPage);
    central->setContentsMargins(0, 0, 0, 0);
    central->setSpacing(10);
    auto* pathRow = new QHBoxLayout();
    m_centralPath = MakePathCombo(m_centralPage);
    auto* browse = new CQFPushBtn(tr("Browse"), m_centralPage);
    browse->setObjectName(QStringLiteral("FixedHeightButton"));
    connect(browse, &QPushButton::clicked, this, &CAddTaskDstWnd::onAddPath);
    pathRow->addWidget(m_centralPath);
    pathRow->addWidget(browse);
    central->addLayout(pathRow);
    auto addField = [&](const QString& icon, const QString& placeholder, const QString& value) {
        auto* row = new QHBoxLayout();
        auto* field = new CQFLineEdit(Util::getResFullPath(icon), m_centralPage);
        field->setObjectName(QStringLiteral("DefaultLineEdit"));
        field->setPlaceholderText(placeholder);
        if (!value.isEmpty())
            field->setText(value);
        row->addWidget(field);
        row->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
        central->addLayout(row);
        return field;
    };
    m_user = addField(QStringLiteral("../res/icon_user.png"), tr("Username"), m_userName);
    m_password = addField(QStringLiteral("../res/icon_lock.png"), tr("Password"), m_passwordText);
    m_password->setEchoMode(QLineEdit::Password);
    pages->addWidget(m_centralPage);

    m_separatePage = new QWidget(content);
    auto* separate = new QVBoxLayout(m_separatePage);
    separate->setContentsMargins(0, 0, 0, 0);
    m_separatePath = MakePathCombo(m_separatePage);
    separate->addWidget(m_separatePath);
    separate->addStretch(1);
    pages->addWidget(m_separatePage);
    layout->addLayout(pages);
    layout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Preferred, QSizePolicy::Expanding));
    AppendContent(content);

    // The form of the initial path, not m_kind, decides which page receives it. The other page
    // shows a sample path instead, and with an empty initial path both do.
    const bool network = IsNetworkPath(m_initialPath);
    if (!m_initialPath.isEmpty() && network) {
        m_centralPath->insertItem(0, m_initialPath);
        m_centralPath->setCurrentIndex(0);
        EnableButton(BTN_OK, true);
    } else {
        m_centralPath->lineEdit()->setPlaceholderText(QStringLiteral("\\\\192.0.2.2\\Storage"));
    }
    if (!m_initialPath.isEmpty() && !network) {
        m_separatePath->insertItem(0, m_initialPath);
        m_separatePath->setCurrentIndex(0);
        EnableButton(BTN_OK, true);
    } else {
        m_separatePath->lineEdit()->setPlaceholderText(QStringLiteral("C:\\"));
    }
    FillCredential(m_user, m_centralPath->currentText().simplified(), true);
    FillCredential(m_password, m_centralPath->currentText().simplified(), false);
    // Connected after the initial fill, which has set the fields and Save directly. Listening to
    // the line edit catches typed text as well as a row picked in the list or inserted by
    // onAddPath.
    connect(m_centralPath->lineEdit(), &QLineEdit::textChanged, this, &CAddTaskDstWnd::onCentalPathTextChanged);
    connect(m_separatePath->lineEdit(), &QLineEdit::textChanged, this, &CAddTaskDstWnd::onSepatePathTextChanged);

    if (m_kind == kCentral) {
        m_tabs->setFocusItem(0);
        m_separatePage->hide();
    } else {
        m_tabs->setFocusItem(1);
        m_centralPage->hide();
    }
}

// The stored account belongs to the initial path alone. Changing "\\host\a" to "\\host\ab" empties
// the field, and changing it back restores the stored value; text typed by hand is lost at each
// such call. For anything but a network path the field is also disabled.
void CAddTaskDstWnd::FillCredential(CQFLineEdit* field, const QString& path, bool isUser)
{
    const bool network = IsNetworkPath(path);
    field->setEnabled(network);
    if (network && path == m_initialPath) {
        field->setText(isUser ? m_userName : m_passwordText);
    } else {
        field->clear();
    }
}

void CAddTaskDstWnd::onCentalPathTextChanged(const QString&)
{
    const QString text = m_centralPath->lineEdit()->text().simplified();
    FillCredential(m_user, text, true);
    FillCredential(m_password, text, false);
    // A drive path enables Save here too; proceedBtnClicked then refuses it with a message that
    // asks for a network path.
    EnableButton(BTN_OK, IsNetworkPath(text) || IsLocalPath(text));
}

void CAddTaskDstWnd::onSepatePathTextChanged(const QString&)
{
    EnableButton(BTN_OK, IsLocalPath(m_separatePath->lineEdit()->text().simplified()));
}

// After switching pages, the slot of the page now shown is run by hand, because Save must reflect
// that page's path. The slots read the field themselves, so an empty argument will do.
void CAddTaskDstWnd::onLabelChanged(int index)
{
    if (!m_centralPage || !m_separatePage || index < 0)
        return;
    m_kind = index == 0 ? kCentral : kSeparate;
    m_centralPage->setVisible(m_kind == kCentral);
    m_separatePage->setVisible(m_kind != kCentral);
    if (m_kind == kCentral) {
        onCentalPathTextChanged(QString());
    } else {
        onSepatePathTextChanged(QString());
    }
}

void CAddTaskDstWnd::onAddPath()
{
    if (!m_centralPath || !m_separatePath)
        return;
    QString folder =
        QFileDialog::getExistingDirectory(this, tr("Browse"), QStringLiteral("."), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    // Qt returns forward slashes; without the change "//host/share" would not pass IsNetworkPath,
    // which looks for leading backslashes.
    folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    CQFComboBox* combo = m_kind == kCentral ? m_centralPath : m_separatePath;
    combo->insertItem(0, folder);
    // Selecting the new row puts it into the edit field, and the resulting textChanged updates
    // Save and, for a share, the account fields.
    combo->setCurrentIndex(0);
}

bool CAddTaskDstWnd::proceedBtnClicked(int button)
{
    if (button == BTN_CANCEL)
        return true;
    // A path on each computer's own disks has no account, so a stored one is dropped, and no check
    // is run.
    if (m_kind != kCentral) {
        m_userName.clear();
        m_passwordText.clear();
        return true;
    }
    if (!m_centralPath || !m_user || !m_password)
        return false;
    const QString path = m_centralPath->currentText();
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    if (!IsNetworkPath(path)) {
        shared->ShowMsgBox(0, tr("Please enter network path and retry."), this, QString(), BTN_OK, QString());
        return false;
    }
    // The texts are read here, on the GUI thread; the worker gets copies.
    const QString user = m_user->text();
    const QString password = m_password->text();
    const RESULT64 result = RunAsynExec(static_cast<CQFSyncObj*>(GetBtn(BTN_OK)), QString(), &m_executors, this,
                                        &CAddTaskDstWnd::CheckShareAccount, path, user, password);
    if (ResultKind(result) != 0) {
        shared->ShowMsgBox(0, tr("Please enter correct username and password."), this, QString(), BTN_OK, QString());
        return false;
    }
    // Stored only after the check has passed, so a refused attempt leaves the earlier account in
    // place for FillCredential.
    m_userName = user;
    m_passwordText = password;
    return true;
}

// Runs on a worker and therefore works on its own copies of the texts, touching no widget and no
// member. The three buffers stay alive until the call into the library returns.
RESULT64 CAddTaskDstWnd::CheckShareAccount(QString path, QString userName, QString password)
{
    auto verify = reinterpret_cast<VerifyShareProc>(LoadProc("NodeMgr.dll", "VerfyShareAccount"));
    if (!verify)
        return ADDTASKDST_E_NO_CHECK;
    const std::vector<char16_t> pathBuffer = CheckBuffer(path);
    const std::vector<char16_t> userBuffer = CheckBuffer(userName);
    const std::vector<char16_t> passwordBuffer = CheckBuffer(password);
    return verify(pathBuffer.data(), userBuffer.data(), passwordBuffer.data());
}

void CAddTaskDstWnd::GetResult(QString& path, QString& userName, QString& password, uchar& kind)
{
    CQFComboBox* combo = m_kind == kCentral ? m_centralPath : m_separatePath;
    if (!combo)
        return;
    kind = m_kind;
    path = combo->currentText();
    if (m_kind == kCentral) {
        // Read from the fields again rather than taken from the last check; a path that is not a
        // network path is returned with an empty account.
        if (IsNetworkPath(path) && m_user && m_password) {
            m_userName = m_user->text();
            m_passwordText = m_password->text();
        } else {
            m_userName.clear();
            m_passwordText.clear();
        }
        userName = m_userName;
        password = m_passwordText;
    }
    if (path.size() > kResultPathLimit)
        path = path.left(kResultPathLimit - 1);
}
