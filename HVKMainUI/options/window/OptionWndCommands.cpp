// The page "Custom Commands": the command run before the operation and the one run after
// it, each a line with an "Edit" button that opens the command's settings dialog.
#include <QHBoxLayout>
#include <QSpacerItem>

#include "OptionDoc.h"
#include "OptionWnd.h"
#include "OptionWndShared.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFWidgets.h"

namespace {

// The limit holds for setText as well as for typing, so a command that comes back from the
// settings dialog is cut to this length too.
constexpr int kCommandLineChars = 259;

// The keys of one command in "commands".
struct CommandKeys {
    // The reader and the writer take their keys from the same table, so a key changed here changes
    // on both sides at once.
    const char16_t* command;
    const char16_t* stopOnFail;
    const char16_t* workPath;
    const char16_t* parameter;
};
constexpr CommandKeys kPreKeys{u"precommand", u"stopbyprefail", u"preworkpath", u"preparameter"};
constexpr CommandKeys kPostKeys{u"postcommand", u"stopbypostfail", u"postworkpath", u"postparameter"};

// Hands both widgets back through the references, which are members of m_commands; until this has
// run they are null. The line takes the spare width of the row (stretch 1) and the button keeps
// its own.
void AddCommandRow(CQFBox* box, CQFLineEdit*& edit, CQFPushBtn*& button)
{
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    edit = optionwnd::NewLineEdit(QString());
    edit->setMaxLength(kCommandLineChars);
    row->addWidget(edit, 1);
    button = new CQFPushBtn(COptionWnd::tr("Edit"));
    button->setObjectName(QStringLiteral("FixedHeightButton"));
    row->addWidget(button);
    box->PackStart(row);
}

// The command text is read only when there is a line to show it in; the other three values are
// read in either case.
void ReadCommand(const CJsonRef& commands, const CommandKeys& keys, CmdSetting& setting, CQFLineEdit* edit)
{
    if (edit) {
        setting.command = ReadOptionText(commands, keys.command);
        optionwnd::ShowStoredText(edit, setting.command);
    }
    setting.stopOnFail = ReadOptionBool(commands, keys.stopOnFail);
    setting.workPath = ReadOptionText(commands, keys.workPath);
    setting.parameter = ReadOptionText(commands, keys.parameter);
}

// An empty line means no command: nothing of the setting is kept.
void WriteCommand(const CJsonRef& commands, const CommandKeys& keys, const CmdSetting& setting,
                  const QString& line)
{
    // Only the length counts: a line of one space is still a command. With an empty line, a
    // setting that holds a work path and stopOnFail true is stored as false and two empty texts.
    // The setting itself is const here and keeps its values, so they are written again if a
    // command is typed before the next save.
    const bool set = !line.isEmpty();
    JsonSetBool(commands[keys.stopOnFail], set && setting.stopOnFail);
    // The text comes from the line and not from setting.command, so what was typed after the
    // dialog closed is what gets stored.
    WriteOptionText(commands[keys.command], line);
    WriteOptionText(commands[keys.workPath], set ? setting.workPath : QString());
    WriteOptionText(commands[keys.parameter], set ? setting.parameter : QString());
}

}  // namespace

QWidget* COptionWnd::MakeCommandsPage()
{
    QWidget* page = nullptr;
    CQFBox* box = optionwnd::NewPageBox(page);
    box->PackStart(optionwnd::NewCaption(tr("Pre-command")));
    AddCommandRow(box, m_commands.preEdit, m_commands.preButton);
    box->PackStart(optionwnd::NewCaption(tr("Post-command")));
    AddCommandRow(box, m_commands.postEdit, m_commands.postButton);
    box->AddSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Preferred, QSizePolicy::Expanding));
    // Both rows must exist by now, since AddCommandRow is what creates the buttons. LoadCommands
    // comes last for the same reason: it fills the edits.
    connect(m_commands.preButton, &QPushButton::clicked, this, &COptionWnd::onPreCmdSetClicked);
    connect(m_commands.postButton, &QPushButton::clicked, this, &COptionWnd::onPostCmdSetClicked);
    LoadCommands();
    return page;
}

void COptionWnd::LoadCommands()
{
    if (!m_document) {
        return;
    }
    const CJsonRef commands = OptionMember(m_document->Root(), u"commands");
    ReadCommand(commands, kPreKeys, m_preCmd, m_commands.preEdit);
    ReadCommand(commands, kPostKeys, m_postCmd, m_commands.postEdit);
}

int COptionWnd::SaveCommands()
{
    // Tested before anything is written, so a failure leaves both commands in the document as they
    // were.
    if (!m_document || !m_commands.preEdit || !m_commands.postEdit) {
        return -1;
    }
    const CJsonRef commands = (*m_document)[u"commands"];
    WriteCommand(commands, kPreKeys, m_preCmd, m_commands.preEdit->text());
    WriteCommand(commands, kPostKeys, m_postCmd, m_commands.postEdit->text());
    return 0;
}

// The dialog works on the window's own setting through the pointer, so the setting must outlive
// Run; both callers pass a member. Only OK copies the command into the line, any other result
// leaves the typed text alone.
void COptionWnd::EditCommand(CmdSetting& setting, CQFLineEdit* edit, bool abortChoice)
{
    auto* dialog = new COptionCmdSettingDlg(&setting, abortChoice, this);
    if (dialog->Run() == BTN_OK && edit) {
        edit->setText(setting.command);
    }
    delete dialog;
}

void COptionWnd::onPreCmdSetClicked() { EditCommand(m_preCmd, m_commands.preEdit, true); }

// The post-command has no abort choice: its flag keeps what the document held.
void COptionWnd::onPostCmdSetClicked() { EditCommand(m_postCmd, m_commands.postEdit, false); }
