// The page "E-Mail Notification": who gets the notices, the SMTP account that sends them,
// and a test mail to each recipient through the mail module.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPixmap>
#include <QVBoxLayout>

#include "AsynExec.h"
#include "ConsoleConfig.h"
#include "OptionDoc.h"
#include "OptionWnd.h"
#include "OptionWndShared.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"

namespace {

// The recipients text's entries, simplified, empty ones left out.
QStringList Recipients(const QString& text)
{
    QStringList entries;
    for (const QString& part : text.split(QLatin1Char(','), Qt::KeepEmptyParts)) {
        const QString entry = part.simplified();
        if (!entry.isEmpty()) {
            entries << entry;
        }
    }
    return entries;
}

}  // namespace

// Builds the page, stores the widgets in m_mail and fills them from the document at the end. The
// other mail methods reach the controls through m_mail and test the pointers, as they stay unset
// until this has run.
QWidget* COptionWnd::MakeMailPage()
{
    MailWidgets& w = m_mail;
    auto* page = new QWidget();
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    layout->addWidget(optionwnd::NewCaption(tr("Send mail to")));
    w.recipientRow = new QHBoxLayout();
    w.recipientRow->setContentsMargins(0, 0, 0, 0);
    w.recipientRow->setSpacing(0);
    w.to = optionwnd::NewLineEdit(tr("user1@example.com, user2@example.com"));
    w.to->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The limit covers the whole comma-separated list, not a single address.
    w.to->setMaxLength(259);
    w.recipientRow->addWidget(w.to);
    // The icon gets the page as its parent at once because it is in no layout yet.
    // OnEMailAddressCheck moves it in and out of recipientRow as the text changes.
    w.checkIcon = new CQFLabel(page);
    w.checkIcon->setStyleSheet(QStringLiteral("QLabel{color:red;}"));
    w.checkIcon->hide();
    layout->addLayout(w.recipientRow);

    layout->addWidget(optionwnd::NewCaption(tr("SMTP settings")));
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(10);
    w.server = optionwnd::NewLineEdit(tr("Server name"));
    w.port = optionwnd::NewLineEdit(tr("Port"));
    // The port and the ticked SSL box are defaults that remain when LoadMail finds no document.
    // With a document, the stored values replace them.
    w.port->setText(QStringLiteral("25"));
    w.port->setFixedWidth(100);
    w.user = optionwnd::NewLineEdit(tr("Username"), QStringLiteral("../res/icon_user.png"));
    w.user->setMaxLength(31);
    w.displayName = optionwnd::NewLineEdit(tr("Display name"), QStringLiteral("../res/icon_user.png"));
    w.password = optionwnd::NewLineEdit(tr("Password"), QStringLiteral("../res/icon_lock.png"));
    w.password->setEchoMode(QLineEdit::Password);
    w.ssl = new CQFCheckBox(tr("SSL/TLS"));
    w.ssl->setChecked(true);
    grid->addWidget(w.server, 0, 0);
    grid->addWidget(w.port, 0, 1);
    grid->addWidget(w.user, 1, 0);
    grid->addWidget(w.displayName, 1, 1);
    grid->addWidget(w.password, 2, 0);
    grid->addWidget(w.ssl, 2, 1);
    layout->addLayout(grid);

    auto* testRow = new QHBoxLayout();
    testRow->setContentsMargins(0, 0, 0, 0);
    w.test = optionwnd::NewWaitButton(tr("Send test message"), QString());
    w.test->setObjectName(QStringLiteral("LongButton"));
    w.test->setMinimumSize(160, 28);
    // The button starts disabled, as there is neither a recipient nor a server yet. The two check
    // handlers switch it from then on.
    w.test->setEnabled(false);
    testRow->addWidget(w.test);
    testRow->addStretch(1);
    layout->addLayout(testRow);

    w.success = new CQFCheckBox(tr("Send notification when operation succeeds"));
    w.fail = new CQFCheckBox(tr("Send notification when operation fails"));
    layout->addWidget(w.success);
    layout->addWidget(w.fail);

    // The handlers are connected before LoadMail runs, so that loading stored texts also triggers
    // the checks. Connected later, the icon and the test button would not match the loaded values
    // until the user typed something.
    connect(w.test, &QPushButton::clicked, this, &COptionWnd::onTestMessage);
    connect(w.to, &QLineEdit::textChanged, this, &COptionWnd::OnEMailAddressCheck);
    connect(w.server, &QLineEdit::textChanged, this, &COptionWnd::OnEMailServerCheck);
    LoadMail();
    return page;
}

// Copies the stored mail options into the widgets, skipping a widget that was not created. Without
// a document it returns early and the page keeps its defaults.
void COptionWnd::LoadMail()
{
    MailWidgets& w = m_mail;
    if (!m_document) {
        return;
    }
    const MailOptions options = ReadMail(*m_document);
    // The recipients come before the server. Setting them on a fresh page runs OnEMailAddressCheck
    // while the server is still empty, which leaves the test button off; setting the server then
    // runs OnEMailServerCheck, which can turn it on. A text equal to the present one emits no
    // textChanged and so runs no check.
    const std::pair<CQFLineEdit*, QString> texts[] = {{w.to, options.to},
                                                      {w.server, options.server},
                                                      {w.port, options.port},
                                                      {w.user, options.user},
                                                      {w.displayName, options.displayName},
                                                      {w.password, options.password}};
    for (const auto& text : texts) {
        if (text.first) {
            text.first->setText(text.second);
        }
    }
    const std::pair<CQFCheckBox*, bool> boxes[] = {
        {w.ssl, options.ssl}, {w.success, options.notifySuccess}, {w.fail, options.notifyFail}};
    for (const auto& box : boxes) {
        if (box.first) {
            box.first->setChecked(box.second);
        }
    }
}

// Collects the widgets into one MailOptions and writes it in a single call. It returns 0 after
// writing and -1 when the document or a widget is missing; in that case nothing is written, so a
// page that was not built cannot overwrite stored options with blanks.
int COptionWnd::SaveMail()
{
    const MailWidgets& w = m_mail;
    if (!m_document || !w.to || !w.server || !w.port || !w.user || !w.displayName || !w.password || !w.ssl ||
        !w.success || !w.fail) {
        return -1;
    }
    MailOptions options;
    options.to = w.to->text();
    options.server = w.server->text();
    options.port = w.port->text();
    options.user = w.user->text();
    options.displayName = w.displayName->text();
    options.password = w.password->text();
    options.ssl = w.ssl->isChecked();
    options.notifySuccess = w.success->isChecked();
    options.notifyFail = w.fail->isChecked();
    WriteMail(*m_document, options);
    return 0;
}

// Runs on a change of the recipients text and sets both the icon and the test button. Here a
// single bad entry among several is enough to show the "no" icon and disable the button.
void COptionWnd::OnEMailAddressCheck(const QString& text)
{
    MailWidgets& w = m_mail;
    if (!w.checkIcon || !w.test || !w.server) {
        return;
    }
    // An empty text is neither right nor wrong, so the icon is taken out and the spacing goes back
    // to 0, which gives the edit the full width. removeWidget only detaches the label from the
    // layout; it still belongs to the page and can be added again.
    if (text.isEmpty()) {
        w.checkIcon->hide();
        w.recipientRow->removeWidget(w.checkIcon);
        w.recipientRow->setSpacing(0);
        w.test->setEnabled(false);
        return;
    }
    w.checkIcon->show();
    // The spacing doubles as the mark of whether the icon is in the row: 0 means it is out, 5
    // means it is in. This keeps the label from being added again on each keystroke, so the two
    // values must change together with addWidget and removeWidget.
    if (w.recipientRow->spacing() < 1) {
        w.recipientRow->setSpacing(5);
        w.recipientRow->addWidget(w.checkIcon);
    }
    bool valid = true;
    for (const QString& entry : Recipients(text)) {
        valid = valid && Util::IsMail(entry);
    }
    const QString picture = valid ? QStringLiteral("../res/icon_yes.png") : QStringLiteral("../res/icon_no.png");
    w.checkIcon->setPixmap(QPixmap(Util::getResFullPath(picture)));
    // Keeps the path of the chosen picture on the label, since the pixmap itself does not tell
    // which icon it came from.
    w.checkIcon->setProperty("picture", picture);
    w.test->setEnabled(valid && !w.server->text().isEmpty());
}

void COptionWnd::OnEMailServerCheck(const QString& text)
{
    MailWidgets& w = m_mail;
    if (!w.test || !w.to) {
        return;
    }
    bool anyAddress = false;
    for (const QString& entry : Recipients(w.to->text())) {
        if (Util::IsMail(entry)) {
            anyAddress = true;
            break;
        }
    }
    w.test->setEnabled(!text.isEmpty() && anyAddress);
}

// Sends the test mail to the recipients one after another. Each send has to give its result before
// the next begins, and the first failure ends the run, so the user sees one message at most.
void COptionWnd::onTestMessage()
{
    MailWidgets& w = m_mail;
    if (!m_email || !w.to || !w.server || !w.port || !w.user || !w.displayName || !w.password || !w.ssl ||
        !w.test) {
        return;
    }
    const uint32_t port = PortNumber(w.port->text());
    const uint32_t ssl = w.ssl->isChecked() ? 1 : 0;
    bool sent = false;
    // The text is split once, before the first send, so editing the field during a run does not
    // change who is tried.
    for (const QString& recipient : Recipients(w.to->text())) {
        if (!Util::IsMail(recipient)) {
            continue;
        }
        const RESULT64 result = RunTestMailAsync(w.server->text(), w.user->text(), w.password->text(),
                                                 w.displayName->text(), recipient, port, ssl);
        // Cancelled while the test ran: the user has left, and its answer with them.
        if (IsEnded()) {
            return;
        }
        if (ResultKind(result) != 0) {
            // The remaining recipients are not tried.
            optionwnd::ShowFailure(this, result);
            return;
        }
        // Set after a send that worked. If the list holds no valid address, sent stays false and
        // no success message appears.
        sent = true;
    }
    if (sent) {
        optionwnd::ShowInformation(this, tr("Send e-mail successful!"));
    }
}

// Hands SendTestMail and its arguments to RunAsynExec, with the test button as the synchronisation
// object and m_executors as the shared list. The result passed back is what onTestMessage judges,
// so the argument order here must follow the signature of SendTestMail.
RESULT64 COptionWnd::RunTestMailAsync(const QString& server, const QString& user, const QString& password,
                                      const QString& displayName, const QString& recipient, uint32_t port,
                                      uint32_t ssl)
{
    return RunAsynExec(static_cast<CQFSyncObj*>(m_mail.test), QString(), &m_executors, this,
                       &COptionWnd::SendTestMail, server, user, password, displayName, recipient, port, ssl);
}

// Connects to the server and sends one message. The connection is made anew for each recipient,
// since onTestMessage comes here once per address. A failed Connect is returned unchanged and no
// mail is attempted.
RESULT64 COptionWnd::SendTestMail(const QString& server, const QString& user, const QString& password,
                                  const QString& displayName, const QString& recipient, uint32_t port,
                                  uint32_t ssl)
{
    // User, password and display name may be empty; a missing server or recipient is reported as a
    // bad argument before the mail module is called.
    if (!m_email || server.isEmpty() || recipient.isEmpty()) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    char16_t serverText[kOptionTextUnits];
    char16_t userText[kOptionTextUnits];
    char16_t passwordText[kOptionTextUnits];
    char16_t nameText[kOptionTextUnits];
    // One zeroed buffer serves the three text arguments of Connect that this test leaves blank.
    char16_t empty[kOptionTextUnits] = {};
    CopyToField(serverText, server);
    CopyToField(userText, user);
    CopyToField(passwordText, password);
    CopyToField(nameText, displayName);
    RESULT64 result = m_email->Connect(serverText, port, userText, passwordText, ssl, empty, empty, empty, nameText);
    // The local copy of the password is overwritten straight after Connect and before the result
    // is looked at, so both the failing and the succeeding path clear it.
    FillWchar(passwordText, u'\0', kOptionTextUnits);
    if (ResultKind(result) != 0) {
        return result;
    }

    const QString product = m_shared->GetProductName();
    const QString address =
        IsCnEdition() ? GetUrlFromIni(QStringLiteral("regionalProductUrl")) : m_shared->GetProductUrl();
    char16_t recipientText[kOptionTextUnits];
    char16_t subject[kOptionTextUnits];
    char16_t body[kOptionTextUnits];
    CopyToField(recipientText, recipient);
    CopyToField(subject, tr("%1 Notification").arg(product));
    // Both values go into one arg call, which replaces %1 and %2 in a single pass. With two
    // chained calls, a "%2" inside the product name would be taken for the place of the address.
    CopyToField(body, tr("This is a test notification message.\n\n\n\n\n%1\n%2").arg(product, address));
    return m_email->SendMail(recipientText, subject, body, 0);
}
