// The page "File filter": the exclusion list with its switch, loaded from and saved into
// "FILE_FILTER"; the file-type section of the same page is OptionWndFileTypes.cpp.
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "ExcludeEntries.h"
#include "FilterAddWnd.h"
#include "FilterItem.h"
#include "FilterRecords.h"
#include "MsgBox.h"
#include "OptionWnd.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFWidgets.h"

namespace {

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

void COptionWnd::SetDriveResolver(IDriveResolver* resolver) { DriveResolver() = resolver; }

QWidget* COptionWnd::CreateFilterPage()
{
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(10);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new CQFScrollWnd();
    scroll->setWidget(content);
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
    connect(m_filter.excludeAdd, &QPushButton::clicked, this, &COptionWnd::onFilterExcludeAdd);
    layout->addSpacing(20);
    if (m_mode == 1) {
        m_filter.excludeSwitch->setEnabled(false);
    }
    if (m_systemBackup) {
        m_filter.excludeAdd->setEnabled(false);
    }

    if (m_fileTypes) {
        m_filter.includeSwitch = new CQFCheckBox(tr("Only back up the following types of files"));
        connect(m_filter.includeSwitch, &QCheckBox::stateChanged, this, &COptionWnd::onFilterPageChecked);
        NewSection(layout, m_filter.includeSwitch, m_filter.groupBox, m_filter.groupAdd,
                   QStringLiteral("id_InFilterAddBtn"));
        connect(m_filter.groupAdd, &QPushButton::clicked, this, &COptionWnd::onFileTypeAdd);
    }
    layout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Preferred, QSizePolicy::Expanding));
    LoadExcludeFilter();
    return scroll;
}

void COptionWnd::onFilterPageChecked(int state)
{
    const bool on = state == Qt::Checked;
    if (sender() == m_filter.excludeSwitch && m_filter.excludeSwitch) {
        // A stored task's exclusion list is fixed.
        if (m_mode != 1) {
            m_filter.excludeBox->setEnabled(on);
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
    for (const std::u16string& entry : record.entries) {
        AddFilterItem(QString::fromStdU16String(entry), true, false);
    }
    if (record.valid) {
        m_filter.excludeSwitch->setChecked(record.useExclude);
    }
    if (m_filter.includeSwitch) {
        m_filter.includeSwitch->setChecked(ReadIsFileType(*m_document));
    }
}

int COptionWnd::SaveExcludeFilter()
{
    if (!m_document) {
        return 0;
    }
    std::vector<std::u16string> entries;
    for (const CFilterItem* row : m_excludeRows) {
        entries.push_back(row->GetText().toStdU16String());
    }
    WriteFileFilter(*m_document, entries);
    if (m_filter.excludeSwitch) {
        WriteUseExcludeFilter(*m_document, m_filter.excludeSwitch->isChecked());
    }
    return 0;
}

CFilterItem* COptionWnd::AddFilterItem(const QString& text, bool exclude, bool isDefault)
{
    CQFBox* box = exclude ? m_filter.excludeBox : m_filter.groupBox;
    if (!box) {
        return nullptr;
    }
    auto* row = new CFilterItem(text, exclude, isDefault);
    connect(row, &CFilterItem::sigDelete, this, &COptionWnd::onItemDelete);
    if (!exclude) {
        connect(row, &CFilterItem::sigEdit, this, &COptionWnd::onInItemEdit);
        connect(row, &CFilterItem::sigReset, this, &COptionWnd::onInItemReset);
    }
    box->PackStart(row, false, false, 0);
    (exclude ? m_excludeRows : m_groupRows).append(row);
    return row;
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
    std::vector<std::u16string> rows;
    for (const CFilterItem* row : m_excludeRows) {
        rows.push_back(row->GetText().toStdU16String());
    }
    IDriveResolver* resolver = DriveResolver();
    const std::vector<std::u16string> added =
        ::AddExcludeEntries(text.toStdU16String(), &rows, resolver ? *resolver : LocalDriveResolver());
    for (const std::u16string& entry : added) {
        AddFilterItem(QString::fromStdU16String(entry), true, false);
    }
    return 0;
}

void COptionWnd::onItemDelete()
{
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    const int answer = shared->ShowMsgBox(CMsgBox::MSGBOX_MESSAGE, tr("Are you sure to delete the filter item?"), this,
                                          QString(), BTN_YES | BTN_NO, QString());
    if (answer != BTN_YES) {
        return;
    }
    auto* row = qobject_cast<CFilterItem*>(sender());
    if (!row) {
        return;
    }
    if (row->IsExclude()) {
        m_excludeRows.removeOne(row);
    } else {
        m_customGroups.erase(row->GetText());
        m_groupRows.removeOne(row);
    }
    row->deleteLater();
}
