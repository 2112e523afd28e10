/*
 * Builds and runs a small input dialog that takes either exclusion entries or a file-type group.
 * The constructor sets up the window and its buttons; the caller then picks one of the two Build
 * methods, which creates the fields for that use and leaves the others null. Every method shared
 * by both uses therefore tests a field's pointer before using it. Text changes switch the OK
 * button through the slots, and pressing OK on a group collects the extensions into m_types, from
 * where GetTypes returns them.
 */
#include "FilterAddWnd.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QRegExp>
#include <QRegExpValidator>

#include "ExcludeEntries.h"
#include "FileTypeGroups.h"
#include "FilterListModel.h"
#include "MsgBox.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFWidgets.h"

namespace {

// Characters that no path of a managed computer holds ("/", the double quote, "<", ">",
// line breaks); any text made of the others is a prefix of a match, so only they are
// refused while typing.
const QString kEntryExpression = QStringLiteral("(?:[^\\/\"<>\r\n]+\\])*");
// The same for a group name, which is also written into the group file and the task:
// "\", "/", ":", "*", "?", the double quote, "<", ">", "|" and line breaks.
const QString kNameExpression = QStringLiteral("(?:[^\\\\/:*?\"<>|\r\n]+\\])*");

constexpr int kEntryMaxChars = 257;
constexpr int kNameMaxChars = 50;
constexpr int kExtensionsMaxChars = 1023;

// QLineEdit does not take ownership of its validator, so the parent, here the field itself, has to
// delete it. Text that does not end in "]" is merely an unfinished match for these expressions:
// typing goes on, but the validator cannot tell whether the input is acceptable. That decision is
// left to the slots that enable OK.
QValidator* NewValidator(const QString& expression, QObject* parent)
{
    return new QRegExpValidator(QRegExp(expression, Qt::CaseSensitive, QRegExp::RegExp), parent);
}

}  // namespace

CFilterAddWnd::CFilterAddWnd(QWidget* parent)
    : CQFPopWnd(parent),
      m_refusedKeys({Qt::Key_Backslash, Qt::Key_Slash, Qt::Key_Bar, Qt::Key_Asterisk, Qt::Key_Less,
                     Qt::Key_Greater, Qt::Key_Question, Qt::Key_Colon, Qt::Key_QuoteDbl})
{
    setObjectName(QStringLiteral("id_FilterAddWnd"));
    InitWnd();
}

CFilterAddWnd::~CFilterAddWnd() = default;

void CFilterAddWnd::InitWnd()
{
    Init();
    AppendBtn(BTN_OK | BTN_CANCEL);
    ShowTitleBtn(TITLE_BTN_CLOSE, true);
    m_ok = GetBtn(BTN_OK);
    // Nothing is typed yet; from here on the text slots decide.
    EnableButton(BTN_OK, false);
}

void CFilterAddWnd::AddForm(const QList<QPair<QString, QWidget*>>& rows)
{
    auto* form = new QWidget();
    auto* layout = new QFormLayout(form);
    layout->setSpacing(20);
    layout->setContentsMargins(10, 20, 10, 20);
    for (const auto& row : rows) {
        // Adding a row makes the form the parent of the field, so the fields live and die with it.
        layout->addRow(row.first, row.second);
    }
    AppendContent(form, true, true, 0);
}

void CFilterAddWnd::BuildExcludeForm()
{
    SetWindowTitle(tr("New Type"));
    setFixedSize(500, 200);
    m_entry = new CQFLineEdit();
    m_entry->setValidator(NewValidator(kEntryExpression, m_entry));
    m_entry->setMaxLength(kEntryMaxChars);
    m_entry->setObjectName(QStringLiteral("DefaultLineEdit"));
    connect(m_entry, &QLineEdit::textChanged, this, &CFilterAddWnd::slotFileExEditTextChanged);
    AddForm({{tr("Name"), m_entry}});
}

void CFilterAddWnd::BuildTypeForm(const QString& name, const QStringList& extensions, bool edit)
{
    SetWindowTitle(edit ? tr("Edit Type") : tr("New Type"));
    setFixedSize(500, 360);
    m_name = new CQFLineEdit();
    m_name->setObjectName(QStringLiteral("DefaultLineEdit"));
    m_name->setMaxLength(kNameMaxChars);
    // Connected before the text is set below, so in edit mode the slot already runs while
    // m_extensions is still null. Its null check makes that call do nothing.
    connect(m_name, &QLineEdit::textChanged, this, &CFilterAddWnd::slotFileInNameChanged);
    if (edit) {
        // From here GetTypeName returns the display form and not the name passed in, so it is no
        // key for finding the group.
        m_name->setText(CFilterListModel::DisplayName(name));
        m_name->setEnabled(false);
    } else {
        m_name->setValidator(NewValidator(kNameExpression, m_name));
    }
    m_extensions = new CQFTextEdit();
    m_extensions->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(m_extensions, &QTextEdit::textChanged, this, &CFilterAddWnd::slotFileInTypesChanged);
    m_extensions->setPlaceholderText(
        tr("File types should be separated with a semicolon. For example(.exe; .html; .doc;)."));
    m_extensions->installEventFilter(this);
    m_extensions->setMaxLength(kExtensionsMaxChars);
    AddForm({{tr("Name"), m_name}, {tr("File Type"), m_extensions}});
    if (edit) {
        // This comes after the connection and the length limit. Filling the field emits
        // textChanged, which enables OK when there are extensions, without the user typing
        // anything.
        SetTypes(extensions);
    }
}

void CFilterAddWnd::SetTypes(const QStringList& extensions)
{
    if (!m_extensions) {
        return;
    }
    QString text;
    for (const QString& extension : extensions) {
        text += extension;
        // A semicolon is added only where it is missing, so ".doc" and ".txt;" together give
        // ".doc;.txt;".
        if (!extension.endsWith(QLatin1Char(';'))) {
            text += QLatin1Char(';');
        }
    }
    m_extensions->setPlainText(text);
}

QString CFilterAddWnd::GetExcludeText() const { return m_entry ? m_entry->text() : QString(); }

QString CFilterAddWnd::GetTypeName() const { return m_name ? m_name->text() : QString(); }

void CFilterAddWnd::slotFileInNameChanged(const QString&)
{
    if (m_name && m_extensions) {
        // Blanks count as empty in both fields here.
        EnableButton(BTN_OK, !m_name->text().trimmed().isEmpty() &&
                                 !m_extensions->toPlainText().trimmed().isEmpty());
    }
}

// Unlike a change of the name, a change of the extensions counts a name of blanks as
// given.
void CFilterAddWnd::slotFileInTypesChanged()
{
    if (m_name && m_extensions) {
        EnableButton(BTN_OK, !m_name->text().isEmpty() && !m_extensions->toPlainText().isEmpty());
    }
}

void CFilterAddWnd::slotFileExEditTextChanged(const QString& text)
{
    EnableButton(BTN_OK, ExcludeInputPasses(text.toStdU16String()));
}

bool CFilterAddWnd::CheckTypes()
{
    // The exclusion form has no extension field, so there is nothing to collect and OK goes
    // through.
    if (!m_extensions) {
        return true;
    }
    // m_types is filled here alone, so GetTypes is of use only after OK was pressed.
    if (CollectExtensions(m_extensions->toPlainText(), m_types)) {
        return true;
    }
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    shared->ShowMsgBox(CMsgBox::MSGBOX_MESSAGE,
                       tr("Length of file Type should be between 1 and %1").arg(kMaxExtensionChars), this,
                       QString(), BTN_OK, QString());
    // Passed on by proceedBtnClicked as a refusal of OK, so the user can correct the text.
    return false;
}

bool CFilterAddWnd::proceedBtnClicked(int id) { return id == BTN_OK ? CheckTypes() : true; }

bool CFilterAddWnd::eventFilter(QObject* watched, QEvent* event)
{
    // The type is tested first because the cast is valid only for key events. Returning true
    // swallows the key before the field sees it. The semicolon is not in the list, as it separates
    // the extensions.
    if (event->type() == QEvent::KeyPress && m_refusedKeys.contains(static_cast<QKeyEvent*>(event)->key())) {
        return true;
    }
    return CQFPopWnd::eventFilter(watched, event);
}
