// The page "Offsite Copy": whether the finished backup is copied to an FTP server, the
// server's account and modes, and a connection test through the mail module.
#include <QHBoxLayout>
#include <QSpinBox>
#include <QVBoxLayout>

#include "AsynExec.h"
#include "OptionDoc.h"
#include "OptionWnd.h"
#include "OptionWndShared.h"
#include "TextBuffers.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFWidgets.h"

namespace {

// The row is created without a parent. The caller passes it to addLayout on the page's layout,
// which takes ownership.
QHBoxLayout* NewRow()
{
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    return row;
}

}  // namespace

// Builds the page, stores the widgets in m_offsite, then connects the handlers and loads the
// document. The enable box governs the other controls through OnFTPToggled.
QWidget* COptionWnd::MakeOffsitePage()
{
    OffsiteWidgets& w = m_offsite;
    auto* page = new QWidget();
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    w.on = new CQFCheckBox(tr("Enable FTP copy"));
    layout->addWidget(w.on);

    QHBoxLayout* serverRow = NewRow();
    w.address = optionwnd::NewLineEdit(tr("FTP address"));
    w.port = optionwnd::NewLineEdit(tr("Port"));
    // The default port stays when there is no document to load from; LoadOffsiteCopy replaces it
    // otherwise.
    w.port->setText(QStringLiteral("21"));
    w.port->setFixedWidth(100);
    serverRow->addWidget(w.address);
    serverRow->addWidget(w.port);
    layout->addLayout(serverRow);

    QHBoxLayout* accountRow = NewRow();
    w.user = optionwnd::NewLineEdit(tr("Username"), QStringLiteral("../res/icon_user.png"));
    w.user->setMaxLength(127);
    w.password = optionwnd::NewLineEdit(tr("Password"), QStringLiteral("../res/icon_lock.png"));
    w.password->setEchoMode(QLineEdit::Password);
    w.password->setMaxLength(127);
    accountRow->addWidget(w.user);
    accountRow->addWidget(w.password);
    layout->addLayout(accountRow);

    QHBoxLayout* modeRow = NewRow();
    w.anonymous = new CQFCheckBox(tr("Anonymity"));
    w.passive = new CQFCheckBox(tr("Passive mode"));
    modeRow->addWidget(w.anonymous);
    modeRow->addWidget(w.passive);
    modeRow->addStretch(1);
    layout->addLayout(modeRow);

    QHBoxLayout* retryRow = NewRow();
    w.tries = new QSpinBox();
    // The spin box also bounds what is loaded: a stored count outside 0 to kMaximumFtpTries is
    // moved to the nearer limit by setValue.
    w.tries->setRange(0, kMaximumFtpTries);
    w.tries->setValue(0);
    w.tries->setFixedWidth(80);
    retryRow->addWidget(optionwnd::NewCaption(tr("Retry")));
    retryRow->addWidget(w.tries);
    retryRow->addStretch(1);
    layout->addLayout(retryRow);

    QHBoxLayout* testRow = NewRow();
    w.test = optionwnd::NewWaitButton(tr("Test connection"), QString());
    w.test->setObjectName(QStringLiteral("LongButton"));
    w.test->setMinimumSize(160, 28);
    w.test->setEnabled(false);
    testRow->addWidget(w.test);
    testRow->addStretch(1);
    layout->addLayout(testRow);

    connect(w.on, &QCheckBox::toggled, this, &COptionWnd::OnFTPToggled);
    connect(w.address, &QLineEdit::textChanged, this, &COptionWnd::OnFtpAddressCheck);
    connect(w.anonymous, &QCheckBox::toggled, this, &COptionWnd::onFTPAnonymityToggled);
    connect(w.test, &QPushButton::clicked, this, &COptionWnd::onTestConnect);
    w.on->setChecked(false);
    // A new check box is already unticked, so setChecked(false) emits no toggled signal. The
    // handler is called by hand to disable the controls; without this call they would start
    // enabled while the copy is off.
    OnFTPToggled(false);
    LoadOffsiteCopy();
    return page;
}

// Brings the page in line with the enable box. It works in two steps: the controls all follow the
// box first, then the account fields and the test button are narrowed down by further conditions.
void COptionWnd::OnFTPToggled(bool on)
{
    OffsiteWidgets& w = m_offsite;
    QWidget* const controls[] = {w.address, w.port, w.user, w.password, w.tries, w.anonymous, w.passive};
    for (QWidget* control : controls) {
        if (control) {
            control->setEnabled(on);
        }
    }
    // The account fields need the copy switched on and the anonymous box unticked. With the copy
    // on and the anonymous box ticked, the loop above enables user and password and the next one
    // disables them again, so this order must stay.
    const bool account = on && w.anonymous && !w.anonymous->isChecked();
    for (QWidget* control : {static_cast<QWidget*>(w.user), static_cast<QWidget*>(w.password)}) {
        if (control) {
            control->setEnabled(account);
        }
    }
    if (w.test) {
        // The button also needs an address, the same condition that OnFtpAddressCheck applies
        // while the user types.
        w.test->setEnabled(on && w.address && !w.address->text().isEmpty());
    }
}

// Switches just the two account fields and does not look at the enable box. The anonymous box is
// itself disabled while the copy is off, so the user cannot toggle it then. The typed account is
// kept, not cleared.
void COptionWnd::onFTPAnonymityToggled(bool on)
{
    OffsiteWidgets& w = m_offsite;
    for (QWidget* control : {static_cast<QWidget*>(w.user), static_cast<QWidget*>(w.password)}) {
        if (control) {
            control->setEnabled(!on);
        }
    }
}

void COptionWnd::OnFtpAddressCheck(const QString& text)
{
    OffsiteWidgets& w = m_offsite;
    if (!w.on || !w.test) {
        return;
    }
    w.test->setEnabled(w.on->isChecked() && !text.isEmpty());
}

// Fills the page from the document. Returns without changes when the document or one of the needed
// widgets is missing.
void COptionWnd::LoadOffsiteCopy()
{
    OffsiteWidgets& w = m_offsite;
    if (!m_document || !w.on || !w.address || !w.port || !w.user || !w.password || !w.tries || !w.anonymous ||
        !w.passive) {
        return;
    }
    const OffsiteOptions options = ReadOffsite(*m_document);
    w.address->setText(options.address);
    // The enabled state is derived from the address: a stored address means the copy is on. The
    // address is set first so that OnFTPToggled, fired by setChecked, finds it and enables the
    // test button. With an empty address the box is left as it is and the remaining fields are
    // still loaded.
    if (!options.address.isEmpty()) {
        w.on->setChecked(true);
    }
    w.user->setText(options.user);
    w.password->setText(options.password);
    w.port->setText(QString::number(options.port));
    w.tries->setValue(options.tries);
    // Comes after the enable box, so ticking it disables the account fields that OnFTPToggled has
    // just enabled.
    w.anonymous->setChecked(options.anonymous);
    w.passive->setChecked(options.passive);
}

// Gathers the widgets and writes them in one call, returning 0. A missing document or widget gives
// -1 and leaves the stored options untouched.
int COptionWnd::SaveOffsiteCopy()
{
    const OffsiteWidgets& w = m_offsite;
    if (!m_document || !w.on || !w.address || !w.port || !w.user || !w.password || !w.tries || !w.anonymous ||
        !w.passive) {
        return -1;
    }
    OffsiteOptions options;
    options.address = w.address->text();
    options.port = static_cast<int32_t>(PortNumber(w.port->text()));
    options.user = w.user->text();
    options.password = w.password->text();
    options.tries = w.tries->value();
    options.anonymous = w.anonymous->isChecked();
    options.passive = w.passive->isChecked();
    // The state of the enable box travels as its own argument beside the options. The fields are
    // handed over even when the copy is off, so WriteOffsite decides what becomes of them.
    WriteOffsite(*m_document, w.on->isChecked(), options);
    return 0;
}

// Tests the values now in the widgets, saved or not, and reports the outcome either way. A missing
// module or widget ends it silently.
void COptionWnd::onTestConnect()
{
    const OffsiteWidgets& w = m_offsite;
    if (!m_ftp || !w.address || !w.port || !w.user || !w.password || !w.tries || !w.anonymous || !w.passive ||
        !w.test) {
        return;
    }
    const uint32_t port = PortNumber(w.port->text());
    const RESULT64 result =
        RunFtpTestAsync(w.address->text(), w.user->text(), w.password->text(), port,
                        static_cast<uint32_t>(w.tries->value()), 0, w.anonymous->isChecked() ? 1 : 0, port,
                        w.passive->isChecked() ? 1 : 0);
    if (ResultKind(result) == 0) {
        optionwnd::ShowInformation(this, tr("Test Ftp successful!"));
    } else {
        optionwnd::ShowFailure(this, result);
    }
}

// Passes the values on to TestFtpConnection through RunAsynExec, with the test button as the
// synchronisation object. Many parameters share the type uint32_t, so the compiler would not
// notice two swapped ones; keep the order equal in the caller, here and in the target.
RESULT64 COptionWnd::RunFtpTestAsync(const QString& address, const QString& user, const QString& password,
                                     uint32_t port, uint32_t tries, uint32_t reserved, uint32_t anonymous,
                                     uint32_t port2, uint32_t passive)
{
    return RunAsynExec(static_cast<CQFSyncObj*>(m_offsite.test), QString(), &m_executors, this,
                       &COptionWnd::TestFtpConnection, address, user, password, port, tries, reserved, anonymous,
                       port2, passive);
}

// Does the actual connection attempt on behalf of onTestConnect. An empty user or password is
// accepted, while an empty address or a missing module yields a bad argument result without a
// connection.
RESULT64 COptionWnd::TestFtpConnection(const QString& address, const QString& user, const QString& password,
                                       uint32_t port, uint32_t tries, uint32_t reserved, uint32_t anonymous,
                                       uint32_t port2, uint32_t passive)
{
    if (address.isEmpty() || !m_ftp) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    char16_t addressText[kOptionTextUnits];
    char16_t userText[kOptionTextUnits];
    char16_t passwordText[kOptionTextUnits];
    CopyToField(addressText, address);
    CopyToField(userText, user);
    CopyToField(passwordText, password);
    const RESULT64 result =
        m_ftp->Connect(addressText, userText, passwordText, port, tries, reserved, anonymous, port2, passive);
    // The result is held in a variable so that the password buffer can be overwritten before
    // returning, whether or not the connection worked.
    FillWchar(passwordText, u'\0', kOptionTextUnits);
    return result;
}
