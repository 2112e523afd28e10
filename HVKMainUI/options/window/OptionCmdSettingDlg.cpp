/*
 * Copies the caller's record into the widgets on opening and back again only when the dialog is
 * confirmed, so edits stay in the widgets until then. The text of the command box alone decides
 * whether OK is enabled. Browsing splits the chosen path between the command and the work path,
 * and reaches the record by the same confirmation.
 */
#include "OptionCmdSettingDlg.h"

#include <QHBoxLayout>
#include <QSpacerItem>

#include "OptionWndShared.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFServices.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"

namespace {

// The managed computers' limit for a path, less its terminator.
constexpr int kCommandFieldChars = 259;

}  // namespace

// The record is kept by pointer, not copied or owned, so it must outlive the dialog. With a null
// record the fields start empty and OK is refused in proceedBtnClicked.
COptionCmdSettingDlg::COptionCmdSettingDlg(CmdSetting* setting, bool abortChoice, QWidget* parent)
    : CQFPopWnd(parent), m_setting(setting)
{
    setObjectName(QStringLiteral("id_OptionCmdSettingDlg"));
    InitWindow(abortChoice);
}

COptionCmdSettingDlg::~COptionCmdSettingDlg() = default;

void COptionCmdSettingDlg::InitWindow(bool abortChoice)
{
    Init();
    SetWindowTitle(tr("Settings"));
    SetTitleBg(Util::GetWindowTitleColor());
    ShowTitleBtn(TITLE_BTN_CLOSE, true);
    AppendBtn(BTN_OK | BTN_CANCEL);
    // OK stays off until onCmdComboxChanged sees a command that is not empty.
    EnableButton(BTN_OK, false);
    SetWndFixedSize(QStringLiteral("option-cmd-setting-window"), QSize(650, 450));

    auto* box = new CQFBox(true);
    box->SetBorderWidth(20, 10, 20, 0);
    box->SetSpacing(10);
    box->PackStart(optionwnd::NewCaption(tr("Command")));
    auto* commandRow = new QHBoxLayout();
    commandRow->setContentsMargins(0, 0, 0, 0);
    m_command = optionwnd::NewListCombo({});
    commandRow->addWidget(m_command, 1);
    m_browse = new CQFPushBtn(tr("Browse..."));
    m_browse->setObjectName(QStringLiteral("FixedHeightButton"));
    commandRow->addWidget(m_browse);
    box->PackStart(commandRow);
    connect(m_browse, &QPushButton::clicked, this, &COptionCmdSettingDlg::onBrowseClicked);

    box->PackStart(optionwnd::NewCaption(tr("Work path")));
    m_workPath = optionwnd::NewLineEdit(QString());
    m_workPath->setMaxLength(kCommandFieldChars);
    box->PackStart(m_workPath);
    box->PackStart(optionwnd::NewCaption(tr("Parameter")));
    m_parameter = optionwnd::NewLineEdit(QString());
    m_parameter->setMaxLength(kCommandFieldChars);
    box->PackStart(m_parameter);
    // Without the choice m_abort stays null, which is why it is tested before each use; the
    // record's stopOnFail is then neither shown nor changed.
    if (abortChoice) {
        m_abort = new CQFCheckBox(tr("Abort operation if user command fails."));
        box->PackStart(m_abort);
    }
    box->AddSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Preferred, QSizePolicy::Expanding));
    AppendContent(box);

    // Connected before the record's command is put in, so that filling the box already updates OK.
    connect(m_command, &QComboBox::currentTextChanged, this, &COptionCmdSettingDlg::onCmdComboxChanged);
    if (!m_setting) {
        return;
    }
    m_command->insertItem(0, m_setting->command);
    m_command->setCurrentIndex(0);
    // An empty first item raises no change of text; OK follows it all the same.
    onCmdComboxChanged(m_command->currentText());
    m_workPath->setText(m_setting->workPath);
    m_parameter->setText(m_setting->parameter);
    if (m_abort) {
        m_abort->setChecked(m_setting->stopOnFail);
    }
}

void COptionCmdSettingDlg::onCmdComboxChanged(const QString& text) { EnableButton(BTN_OK, !text.isEmpty()); }

void COptionCmdSettingDlg::onBrowseClicked()
{
    // Browsing starts in the record's work path, or in the current directory when there is none.
    const QString start = m_setting && !m_setting->workPath.isEmpty() ? m_setting->workPath : QStringLiteral(".");
    QString path = QFServices::FileDialogs()->GetOpenFileName(this, tr("Browse"), start,
                                                              tr("Execute files(*.exe *.bat);;All files(*.*)"));
    // An empty path means the file dialog was cancelled; the fields stay as they are.
    if (path.isEmpty()) {
        return;
    }
    // The command runs on a managed (Windows) computer: its path in that computer's form.
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // C:\Tools\run.bat has its last backslash at 8, which gives the command run.bat and the work
    // path C:\Tools. With no backslash the index is -1, so mid(0) takes the whole text and the
    // work path is left alone.
    const int slash = path.lastIndexOf(QLatin1Char('\\'));
    // The new item goes in front and is then selected; items from earlier choices stay in the list
    // below it.
    m_command->insertItem(0, path.mid(slash + 1));
    m_command->setCurrentIndex(0);
    if (slash >= 0) {
        m_workPath->setText(path.left(slash));
    }
}

// Any button other than Cancel is handled as OK. The checks come before the first write, so a
// refused confirmation leaves the record untouched.
bool COptionCmdSettingDlg::proceedBtnClicked(int id)
{
    if (id == BTN_CANCEL) {
        return true;
    }
    if (!m_setting || !m_command || !m_workPath || !m_parameter) {
        return false;
    }
    m_setting->command = m_command->currentText();
    m_setting->workPath = m_workPath->text();
    m_setting->parameter = m_parameter->text();
    if (m_abort) {
        m_setting->stopOnFail = m_abort->isChecked();
    }
    return true;
}
