// The page "File filter": the exclusion list with its switch, loaded from and saved into
// "FILE_FILTER"; the file-type section of the same page is OptionWndFileTypes.cpp.
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "ConfirmNames.h"
#include "ExcludeEntries.h"
#include "FilterAddWnd.h"
#include "FilterListView.h"
#include "FilterRecords.h"
#include "MsgBox.h"
#include "OptionWnd.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFWidgets.h"

namespace {

// Returned by reference so that SetDriveResolver can assign to it. One pointer serves all windows,
// and nothing here deletes it, so the resolver must outlive its use.
IDriveResolver*& DriveResolver()
{
    static IDriveResolver* resolver = nullptr;
    return resolver;
}

// A list of one section: a box of rows (disabled until its switch is on) above its ADD
// button, indented under the switch.
QVBoxLayout* NewSection(QVBoxLayout* page, CQFCheckBox* on, CQFBox*& box, CQFPushBtn*& add, const QString& name)
{
    page->addWidget(on);
    box = new CQFBox(true, false);
    box->SetSpacing(0);
    box->SetBorderWidth(0, 0, 0, 0);
    // The start state has to match an unchecked switch: stateChanged is sent only on a change, so
    // a switch loaded as off never reaches onFilterPageChecked to disable these two.
    box->setEnabled(false);
    add = new CQFPushBtn(COptionWnd::tr("ADD"));
    add->setEnabled(false);
    add->setObjectName(name);
    auto* inner = new QVBoxLayout();
    inner->setSpacing(10);
    inner->setContentsMargins(20, 0, 0, 0);
    inner->addWidget(box);
    inner->addWidget(add, 0, Qt::AlignLeft);
    page->addLayout(inner);
    return inner;
}

}  // namespace

// The pointer is read at each addition of entries, so a change also reaches windows that are
// already open.
void COptionWnd::SetDriveResolver(IDriveResolver* resolver) { DriveResolver() = resolver; }

// Builds the widgets first and loads the document last. The switches are connected before
// LoadExcludeFilter checks them, so the same slot that answers a click also enables the sections
// of a stored choice.
QWidget* COptionWnd::CreateFilterPage()
{
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(10);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new CQFScrollWnd();
    scroll->setWidget(content);
    // Lets the content follow the width of the view; the scroll bars appear only when it does not
    // fit.
    scroll->setWidgetResizable(true);
    scroll->setBackgroundRole(QPalette::Base);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_filter.page = scroll;

    m_filter.excludeSwitch = new CQFCheckBox(tr("Exclude files that meet the following conditions"));
    connect(m_filter.excludeSwitch, &QCheckBox::stateChanged, this, &COptionWnd::onFilterPageChecked);
    NewSection(layout, m_filter.excludeSwitch, m_filter.excludeBox, m_filter.excludeAdd,
               QStringLiteral("id_ExFilterAddBtn"));
    m_excludeList = NewFilterList(true, m_filter.excludeBox);
    connect(m_filter.excludeAdd, &QPushButton::clicked, this, &COptionWnd::onFilterExcludeAdd);
    layout->addSpacing(20);
    // Only the user is kept from the switch: LoadExcludeFilter can still check it to show the
    // stored state. The list stays disabled as NewSection left it, because onFilterPageChecked
    // skips this mode.
    if (m_mode == 1) {
        m_filter.excludeSwitch->setEnabled(false);
    }
    if (m_systemBackup) {
        m_filter.excludeAdd->setEnabled(false);
    }

    // Without the flag the three widgets and m_groupList stay null, which is why the code that
    // uses them tests for it.
    if (m_fileTypes) {
        m_filter.includeSwitch = new CQFCheckBox(tr("Only back up the following types of files"));
        connect(m_filter.includeSwitch, &QCheckBox::stateChanged, this, &COptionWnd::onFilterPageChecked);
        NewSection(layout, m_filter.includeSwitch, m_filter.groupBox, m_filter.groupAdd,
                   QStringLiteral("id_InFilterAddBtn"));
        m_groupList = NewFilterList(false, m_filter.groupBox);
        connect(m_filter.groupAdd, &QPushButton::clicked, this, &COptionWnd::onFileTypeAdd);
    }
    // Takes the remaining height, so that the sections stay at the top of the page.
    layout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Preferred, QSizePolicy::Expanding));
    LoadExcludeFilter();
    return scroll;
}

void COptionWnd::onFilterPageChecked(int state)
{
    const bool on = state == Qt::Checked;
    // One slot serves both switches and tells them apart by the sender. The second test matters
    // when a switch was not created: a direct call has a null sender, which would equal the null
    // pointer and lead to a null box.
    if (sender() == m_filter.excludeSwitch && m_filter.excludeSwitch) {
        // A stored task's exclusion list is fixed.
        if (m_mode != 1) {
            m_filter.excludeBox->setEnabled(on);
            // For a system backup the list can be switched on, but its ADD button stays disabled.
            m_filter.excludeAdd->setEnabled(on && !m_systemBackup);
        }
    } else if (sender() == m_filter.includeSwitch && m_filter.includeSwitch) {
        m_filter.groupBox->setEnabled(on);
        m_filter.groupAdd->setEnabled(on);
    }
}

void COptionWnd::LoadExcludeFilter()
{
    if (!m_filter.excludeBox || !m_document) {
        return;
    }
    const ExcludeRecord record = ReadFileFilter(*m_document);
    // In one insertion: a stored task may hold a thousand entries.
    std::vector<CFilterListModel::Row> rows;
    rows.reserve(record.entries.size());
    for (const std::u16string& entry : record.entries) {
        rows.push_back({QString::fromStdU16String(entry)});
    }
    m_excludeList->Model()->Append(rows);
    // Without a valid record the switch keeps its unchecked start state; the entries are shown in
    // either case.
    if (record.valid) {
        m_filter.excludeSwitch->setChecked(record.useExclude);
    }
    if (m_filter.includeSwitch) {
        // This may set the switch before any group row exists; the groups themselves are checked
        // later by ApplyIncludeFilter.
        m_filter.includeSwitch->setChecked(ReadIsFileType(*m_document));
    }
}

int COptionWnd::SaveExcludeFilter()
{
    if (!m_document) {
        return 0;
    }
    std::vector<std::u16string> entries;
    for (const QString& text : m_excludeList->Model()->Texts()) {
        entries.push_back(text.toStdU16String());
    }
    // The entries are stored even while the switch is off, and the switch is stored separately, so
    // turning the exclusion off does not lose the list.
    WriteFileFilter(*m_document, entries);
    if (m_filter.excludeSwitch) {
        WriteUseExcludeFilter(*m_document, m_filter.excludeSwitch->isChecked());
    }
    return 0;
}

CFilterListView* COptionWnd::NewFilterList(bool exclude, CQFBox* box)
{
    // The flag lives on in the model, where onItemDelete reads it back through IsExclude to tell
    // the two lists apart.
    auto* list = new CFilterListView(new CFilterListModel(exclude));
    list->setObjectName(exclude ? QStringLiteral("id_ExFilterList") : QStringLiteral("id_InFilterList"));
    connect(list, &CFilterListView::sigDelete, this, &COptionWnd::onItemDelete);
    // Only groups have extensions to edit or reset; an exclusion entry can just be deleted.
    if (!exclude) {
        connect(list, &CFilterListView::sigEdit, this, &COptionWnd::onInItemEdit);
        connect(list, &CFilterListView::sigReset, this, &COptionWnd::onInItemReset);
    }
    box->PackStart(list, false, false, 0);
    return list;
}

CFilterListView* COptionWnd::FilterList(bool exclude) const { return exclude ? m_excludeList : m_groupList; }

int COptionWnd::AddFilterItem(const QString& text, bool exclude, bool isDefault)
{
    CFilterListView* list = FilterList(exclude);
    // An exclusion row is never a default one, whatever the caller passes.
    return list ? list->Model()->Append({{text, isDefault && !exclude}}) : -1;
}

void COptionWnd::onFilterExcludeAdd(bool)
{
    CFilterAddWnd dialog(this);
    dialog.BuildExcludeForm();
    if (dialog.Run() == BTN_OK) {
        AddExcludeEntries(dialog.GetExcludeText());
    }
}

int COptionWnd::AddExcludeEntries(const QString& text)
{
    // A copy of the present rows for the free function to work with. The list itself changes only
    // through the entries it returns, which are appended below in one insertion.
    std::vector<std::u16string> rows;
    for (const QString& row : m_excludeList->Model()->Texts()) {
        rows.push_back(row.toStdU16String());
    }
    IDriveResolver* resolver = DriveResolver();
    const std::vector<std::u16string> added =
        ::AddExcludeEntries(text.toStdU16String(), &rows, resolver ? *resolver : LocalDriveResolver());
    std::vector<CFilterListModel::Row> newRows;
    for (const std::u16string& entry : added) {
        newRows.push_back({QString::fromStdU16String(entry)});
    }
    m_excludeList->Model()->Append(newRows);
    return 0;
}

// Serves both lists. Called other than by a list's signal it has no sender and does nothing.
void COptionWnd::onItemDelete(int row)
{
    // The list that sent it, read before the question: the row's buttons go when it opens.
    auto* list = qobject_cast<CFilterListView*>(sender());
    if (!list || row < 0 || row >= list->Model()->rowCount()) {
        return;
    }
    const QString text = list->Model()->At(row).text;
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    const int answer = shared->ShowMsgBox(
        CMsgBox::MSGBOX_MESSAGE,
        ConfirmNames::Question(tr("Are you sure to delete the filter item?"),
                               {ConfirmNames::Line(ConfirmNames::Kind::FilterItem, {text})}),
        this, QString(), BTN_YES | BTN_NO, QString());
    // The list can change while the question is open, so row and text are compared again. If row 3
    // was "*.tmp" when asked and is "*.log" now, nothing is deleted, even after a Yes.
    if (answer != BTN_YES || row >= list->Model()->rowCount() || list->Model()->At(row).text != text) {
        return;
    }
    if (!list->Model()->IsExclude()) {
        // The group leaves the table with its row, otherwise the next SaveFileExtend would write
        // it back to the user's file. For a name that is not in the custom table, erase does
        // nothing.
        m_customGroups.erase(text);
    }
    list->Model()->Remove(row);
}
