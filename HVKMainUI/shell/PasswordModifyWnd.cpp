/*
 * Asks for the old password and twice for the new one, and has the node manager change it. Each
 * edit of a field runs Validate, which enables the OK button only for three filled fields with
 * matching new passwords. A click arrives through ClickCallback in OnOk, which makes the call and,
 * once it has succeeded, brings the saved login list into line. The shared CUIPublic object is
 * fetched for each use and released right after it.
 */
#include "PasswordModifyWnd.h"

#include <QLabel>
#include <algorithm>
#include <iterator>
#include <QVBoxLayout>

#include "LoginAccounts.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"

namespace {

// 127 characters and the terminator fill the 128-unit fields of the change call.
constexpr int kMaxPasswordChars = 127;

// The context must be the very CPasswordModifyWnd pointer the constructor hands to SetBtnClickCB,
// because the cast back from void* checks nothing.
int ClickCallback(int id, void* context) { return static_cast<CPasswordModifyWnd*>(context)->OnOk(id); }

CQFLineEdit* PasswordEdit(const QString& placeholder)
{
    auto* edit = new CQFLineEdit();
    edit->setObjectName(QStringLiteral("DefaultLineEdit"));
    edit->setFixedSize(350, 28);
    edit->setPlaceholderText(placeholder);
    edit->setEchoMode(QLineEdit::Password);
    // The line edit cuts typed or pasted text at this length, so what the user sees is no longer
    // than what OnOk copies.
    edit->setMaxLength(kMaxPasswordChars);
    return edit;
}

}  // namespace

CPasswordModifyWnd::CPasswordModifyWnd(QWidget* parent) : CQFPopWnd(parent)
{
    Init();
    QString server;
    if (CUIPublic* shared = CUIPublic::GetInstance()) {
        char16_t name[128] = {};
        // The name is used only when the call returns 0; otherwise server stays empty and the
        // label shows no name.
        if (shared->GetServerName(name) == 0) {
            server = QString::fromUtf16(name);
        }
        m_nodeMgr.Attach(shared->GetNodeMgr());
        shared->Release();
    }

    auto* box = new QVBoxLayout();
    box->setSpacing(20);
    auto* account = new QLabel();
    // The label contains the server's name, which plain text shows literally even when it looks
    // like markup.
    account->setTextFormat(Qt::PlainText);
    account->setText(tr("Account: admin    Server: %1").arg(server));
    box->addWidget(account);
    m_old = PasswordEdit(tr("Old Password"));
    m_new = PasswordEdit(tr("New Password"));
    m_confirm = PasswordEdit(tr("Confirm New Password"));
    box->addWidget(m_old);
    box->addWidget(m_new);
    box->addWidget(m_confirm);
    auto* noteBox = new QVBoxLayout();
    noteBox->setSpacing(5);
    auto* note = new QLabel(tr("Please remember your password. If you forget your password, it cannot be retrieved."));
    note->setWordWrap(true);
    noteBox->addWidget(note);
    m_error = new QLabel();
    m_error->setTextFormat(Qt::PlainText);
    m_error->setStyleSheet(QStringLiteral("color:red;"));
    noteBox->addWidget(m_error);
    box->addLayout(noteBox);
    box->addStretch();
    AppendContent(box);
    // Connected only now that all three fields and the error label exist, since Validate uses
    // every one of them whichever field changed.
    connect(m_old, &QLineEdit::textChanged, this, &CPasswordModifyWnd::on_old_changed);
    connect(m_new, &QLineEdit::textChanged, this, &CPasswordModifyWnd::on_new_changed);
    connect(m_confirm, &QLineEdit::textChanged, this, &CPasswordModifyWnd::on_confirm_changed);

    SetWindowTitle(tr("Modify administrator password"));
    AppendBtn(BTN_OK | BTN_CANCEL);
    ShowTitleBtn(TITLE_BTN_CLOSE, true);
    ResetBtnText(BTN_OK, tr("Modify"));
    // The fields start empty and no textChanged has run Validate yet, so the button has to be
    // disabled by hand.
    EnableButton(BTN_OK, false);
    SetBtnClickCB(&ClickCallback, this);
}

CPasswordModifyWnd::~CPasswordModifyWnd() = default;

void CPasswordModifyWnd::on_old_changed(const QString&) { Validate(); }
void CPasswordModifyWnd::on_confirm_changed(const QString&) { Validate(); }
void CPasswordModifyWnd::on_new_changed(const QString&) { Validate(); }

void CPasswordModifyWnd::Validate()
{
    // The new passwords are compared only when all three fields are filled, so no mismatch is
    // announced while the confirmation is still empty.
    if (m_old->text().isEmpty() || m_new->text().isEmpty() || m_confirm->text().isEmpty()) {
        EnableButton(BTN_OK, false);
        return;
    }
    const QString error = m_new->text() == m_confirm->text() ? QString() : tr("The password is not consistent");
    m_error->setText(error);
    EnableButton(BTN_OK, error.isEmpty());
}

int CPasswordModifyWnd::OnOk(int buttonId)
{
    if (!m_old || !m_new || !m_confirm || !m_nodeMgr.Get()) {
        return -1;
    }
    if (buttonId == BTN_CANCEL) {
        return 0;
    }
    char16_t oldPassword[128] = {};
    char16_t newPassword[128] = {};
    CopyQStringToBuffer(m_old->text(), oldPassword, kMaxPasswordChars);
    CopyQStringToBuffer(m_new->text(), newPassword, kMaxPasswordChars);
    const RESULT64 result = m_nodeMgr->ChangePassword(oldPassword, newPassword);
    // Both copies are zeroed before the result is examined, so the failing and the successful path
    // alike have passed this point.
    std::fill(std::begin(oldPassword), std::end(oldPassword), u'\0');
    std::fill(std::begin(newPassword), std::end(newPassword), u'\0');
    if (result != 0) {
        if (CUIPublic* shared = CUIPublic::GetInstance()) {
            shared->ShowError(result, this);
            shared->Release();
        }
        return -1;
    }
    // Reached only after the change has succeeded, so a refused change leaves the saved password
    // as it was.
    UpdateSavedAccounts(m_new->text());
    return 0;
}

void CPasswordModifyWnd::UpdateSavedAccounts(const QString& newPassword)
{
    if (ReadSavedAccounts().isEmpty()) {
        return;
    }
    // Stays empty when passwords are not to be remembered or no shared object is available. It
    // still overwrites the last element, so the outdated password goes while the list keeps its
    // length and its triples.
    QString stored;
    if (ReadLoginFlag(QStringLiteral("RememberPw"))) {
        if (CUIPublic* shared = CUIPublic::GetInstance()) {
            stored = shared->EncodePassword(newPassword);
            shared->Release();
        }
    }
    ReplaceNewestPassword(stored);
}
