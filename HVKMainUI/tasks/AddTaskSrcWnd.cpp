/*
 * Lets the user put together a task's content as a list of rules, either for disks and volumes or
 * for files. Each kind has its own page with an editable combo box, an Add button and a rule list,
 * and m_disk selects the page that adding, defaults and GetContent work on. The text passed in is
 * split into rules that fill the list of its kind and lead the matching combo box. Changes to a
 * list come back through onItemChanged, which allows Save only while there are rules.
 */
#include "AddTaskSrcWnd.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>

#include "TaskDocument.h"
#include "TaskItemGroup.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"

namespace {

// Rules that onLabelChanged puts into a page whose list is still empty when its tab gets the
// focus.
const QStringList kDiskDefaults{QStringLiteral("System"), QStringLiteral("Boot")};
const QStringList kFileDefaults{QStringLiteral("C:\\Users")};

}  // namespace

const QStringList& CAddTaskSrcWnd::DiskSuggestions()
{
    static const QStringList list{
        QStringLiteral("All Volumes"),   QStringLiteral("GPT disks"),       QStringLiteral("MBR disks"),
        QStringLiteral("Basic Volumes"), QStringLiteral("Dynamic Volumes"), QStringLiteral("System"),
        QStringLiteral("Boot"),          QStringLiteral("C:"),              QStringLiteral("Disk 0"),
        QStringLiteral("Volume 0")};
    return list;
}

const QStringList& CAddTaskSrcWnd::FileSuggestions()
{
    static const QStringList list{QStringLiteral("All Files"), QStringLiteral("%WINDIR%"),
                                  QStringLiteral("%ProgramFiles%"), QStringLiteral("C:\\Users"),
                                  QStringLiteral("C:\\Users\\*.txt")};
    return list;
}

// BuildUi reads all three members, so they have to be set before it runs.
CAddTaskSrcWnd::CAddTaskSrcWnd(const QString& contentText, bool editMode, bool diskKind, QWidget* parent)
    : CQFPopWnd(parent), m_disk(diskKind), m_edit(editMode), m_contentText(contentText)
{
    BuildUi();
}

CAddTaskSrcWnd::~CAddTaskSrcWnd() = default;

// Builds one page and returns its combo box, button and list through the reference parameters, so
// the same code serves both kinds and the caller's members are set before they are filled and
// connected.
CQFBox* CAddTaskSrcWnd::BuildPage(CQFComboBox*& combo, CQFPushBtn*& add, CTaskItemGroup*& list)
{
    auto* page = new CQFBox(true, false, this);
    auto* row = new CQFBox(false, false, page);
    combo = new CQFComboBox(row);
    combo->setEditable(true);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->PackStart(combo, true, true, 10);
    add = new CQFPushBtn(tr("Add"), row);
    add->setObjectName(QStringLiteral("FixedHeightButton"));
    row->PackStart(add);
    page->PackStart(row, false, true, 20);
    page->PackStart(new QLabel(tr("Selected rule to create backup:"), page), false, true, 5);
    page->PackStart(new CQFLine(page), false, true, 5);
    list = new CTaskItemGroup(page);
    page->PackStart(list, true, true);
    return page;
}

void CAddTaskSrcWnd::BuildUi()
{
    Init();
    SetWindowTitle(tr("Zaruvo Content"));
    SetTitleBg(Util::GetWindowTitleColor());
    ShowTitleBtn(TITLE_BTN_CLOSE, true);
    AppendBtn(BTN_OK | BTN_CANCEL);
    ResetBtnText(BTN_OK, tr("Save"));
    SetWndFixedSize(QStringLiteral("add-task-source-window"), QSize(450, 570));

    auto* content = new CQFBox(true, false, this);
    m_tabs = new CFocusTabHeader(content);
    m_tabs->appendHeaderItem(tr("Disk/Volume"), 0, QStringLiteral("id_ZaruvoDisk/VolumeSrc"));
    m_tabs->appendHeaderItem(tr("File"), 1, QStringLiteral("id_ZaruvoFileSrc"));
    m_tabs->setFocusItem(0);
    content->PackStart(m_tabs, false, true, 15);

    m_diskPage = BuildPage(m_diskCombo, m_diskAdd, m_diskList);
    m_filePage = BuildPage(m_fileCombo, m_fileAdd, m_fileList);
    auto* pages = new CQFBox(true, false, content);
    pages->PackStart(m_diskPage, true, true);
    pages->PackStart(m_filePage, true, true);
    content->PackStart(pages, true, true);
    m_diskPage->setVisible(m_disk);
    m_filePage->setVisible(!m_disk);
    AppendContent(content);

    FillCombo(m_diskCombo, true, DiskSuggestions());
    FillCombo(m_fileCombo, false, FileSuggestions());

    connect(m_tabs, &CFocusTabHeader::sigFocusItemChanged, this, &CAddTaskSrcWnd::onLabelChanged);
    connect(m_diskCombo, &QComboBox::editTextChanged, this, &CAddTaskSrcWnd::OnDiskPathComboxEditTextChanged);
    connect(m_fileCombo, &QComboBox::editTextChanged, this, &CAddTaskSrcWnd::OnFilePathComboxEditTextChanged);
    connect(m_diskAdd, &QPushButton::clicked, this, &CAddTaskSrcWnd::onAddPath);
    connect(m_fileAdd, &QPushButton::clicked, this, &CAddTaskSrcWnd::onAddPath);
    connect(m_diskList, &CTaskItemGroup::ItemChanged, this, &CAddTaskSrcWnd::onItemChanged);
    connect(m_fileList, &CTaskItemGroup::ItemChanged, this, &CAddTaskSrcWnd::onItemChanged);

    CTaskItemGroup* current = m_disk ? m_diskList : m_fileList;
    // Existing content keeps its kind: the tab of the other kind is disabled.
    if (m_edit)
        m_tabs->setItemEnabled(m_disk ? 1 : 0, false);
    for (const QString& item : SplitContentText(m_contentText))
        current->AddItem(item);
    // Comes after the rules are added, because onLabelChanged puts defaults into an empty list and
    // could otherwise mix them with the content passed in.
    m_tabs->setFocusItem(m_disk ? 0 : 1);
    // The combo boxes were filled before their signals were connected, so the state of both Add
    // buttons is set once by hand.
    OnDiskPathComboxEditTextChanged(m_diskCombo->currentText());
    OnFilePathComboxEditTextChanged(m_fileCombo->currentText());
    // Decided last from the actual list, since onLabelChanged may have enabled Save in between.
    EnableButton(BTN_OK, !current->GetItemTexts().isEmpty());
}

// Lists the task's own rules first, if they are of this kind, and then the suggestions not among
// them. The comparison minds case: a rule "C:" keeps the suggestion "C:" from appearing twice, a
// rule "c:" does not.
void CAddTaskSrcWnd::FillCombo(CQFComboBox* combo, bool forDisk, const QStringList& suggestions)
{
    QStringList entries;
    if (m_disk == forDisk)
        entries = SplitContentText(m_contentText);
    for (const QString& suggestion : suggestions) {
        if (!entries.contains(suggestion, Qt::CaseSensitive))
            entries << suggestion;
    }
    combo->setView(new QListView(combo));
    combo->setModel(new QStringListModel(entries, combo));
}

// Returns the rules of the current kind only; rules left on the other page are ignored. diskKind
// may be null.
QStringList CAddTaskSrcWnd::GetContent(bool* diskKind) const
{
    if (diskKind)
        *diskKind = m_disk;
    const CTaskItemGroup* list = m_disk ? m_diskList : m_fileList;
    return list ? list->GetItemTexts() : QStringList();
}

void CAddTaskSrcWnd::onAddPath()
{
    if (m_disk) {
        QString text = m_diskCombo->currentText();
        // A path is reduced to its drive: in "c:\Users" the match is at 1, so the first two
        // characters are kept and become "C:". Text without ":\", such as "Disk 0", is added
        // unchanged.
        const int at = text.lastIndexOf(QStringLiteral(":\\"));
        if (at >= 0)
            text = text.left(at + 1).toUpper();
        m_diskList->AddItem(text);
    } else {
        m_fileList->AddItem(m_fileCombo->currentText());
    }
}

void CAddTaskSrcWnd::onLabelChanged(int ifocusLabel)
{
    if (!m_diskList || !m_fileList || ifocusLabel < 0)
        return;
    m_disk = ifocusLabel == 0;
    m_diskPage->setVisible(m_disk);
    m_filePage->setVisible(!m_disk);
    if (m_edit)
        return;
    // Save can be enabled at once, because the list either has rules already or receives the
    // defaults below.
    EnableButton(BTN_OK, true);
    CTaskItemGroup* list = m_disk ? m_diskList : m_fileList;
    CQFComboBox* combo = m_disk ? m_diskCombo : m_fileCombo;
    if (!list->GetItemTexts().isEmpty())
        return;
    // An entry already in the combo box is removed first, so that it moves to the top instead of
    // appearing twice. Each default goes in at row 0, which reverses them: System and then Boot
    // leaves Boot at the top, and that is the row selected afterwards.
    for (const QString& text : m_disk ? kDiskDefaults : kFileDefaults) {
        const int existing = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (existing >= 0)
            combo->removeItem(existing);
        combo->insertItem(0, text);
        list->AddItem(text);
    }
    combo->setCurrentIndex(0);
}

void CAddTaskSrcWnd::onItemChanged(QStringList& list) { EnableButton(BTN_OK, !list.isEmpty()); }

void CAddTaskSrcWnd::OnDiskPathComboxEditTextChanged(QString text) { m_diskAdd->setEnabled(!text.isEmpty()); }

void CAddTaskSrcWnd::OnFilePathComboxEditTextChanged(QString text) { m_fileAdd->setEnabled(!text.isEmpty()); }
