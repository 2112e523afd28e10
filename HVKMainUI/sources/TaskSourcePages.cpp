/*
 * Builds the part of the task window where the user picks what to back up: a tab header over a
 * stack with a disk page and a file page. A page's content is made on the first visit to its tab,
 * and its data is loaded by a queued InitData, which goes back to the previous page on failure.
 * Selection reports from the picker and the tree pass through OnPageSelection, which keeps a
 * hidden page from touching the host's fields. Name, description and selected state are kept per
 * page in m_pages and copied to and from the host as pages change.
 */
#include "TaskSourcePages.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "DiskPrtnWidget.h"
#include "FileSelection.h"
#include "FileTreeSource.h"
#include "MsgBox.h"
#include "SourceCodecs.h"
#include "SourceCodes.h"
#include "UIPublic.h"
#include "facelib/QFItemViews.h"

namespace {

constexpr int kMinimumHeight = 160;

// Compared as 32-bit values, because the tree delivers the 64-bit code as an int.
bool IsListingCut(int code) { return static_cast<uint32_t>(code) == static_cast<uint32_t>(FILESOURCE_S_LISTING_CUT); }

}  // namespace

CTaskSourceArea::CTaskSourceArea(ITaskSourceHost& host, const QString& hostId, const QString& hostName, int kind)
    : m_host(host), m_hostId(hostId), m_hostName(hostName), m_kind(kind), m_previousKind(kind),
      m_widget(new QWidget())
{
    m_widget->setObjectName(QStringLiteral("TaskSourceArea"));
    // The tabs and a few rows of the tree, whatever room the window's other rows leave.
    m_widget->setMinimumHeight(kMinimumHeight);
    m_widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(m_widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Has to come before the stack is filled, because it creates the page containers that the loop
    // below adds.
    BuildKindTabs(host.IsEditMode());
    m_stack = new QStackedWidget(m_widget);
    m_stack->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    for (SourcePage& page : m_pages) {
        m_stack->addWidget(page.container);
    }
    layout->addWidget(m_stack);
    // Not part of the layout: it has a fixed size and place, and covers a piece of the tree while
    // the drives are being listed.
    m_overlay = new QWidget(m_widget);
    m_overlay->setObjectName(QStringLiteral("SourceBaffleWidget"));
    m_overlay->setFixedSize(200, 30);
    m_overlay->move(12, 55);
    m_overlay->hide();
}

CTaskSourceArea::~CTaskSourceArea()
{
    if (m_tree) {
        m_tree->Destroy();
        m_tree = nullptr;
    }
    // After Detach the picker is no longer this object's to release.
    if (m_picker && !m_pickerDetached) {
        m_picker->Release();
    }
}

// An existing task keeps its kind, so edit mode gets one tab, one page and no switch signal. A new
// task gets both tabs, each with an empty container that is filled later.
void CTaskSourceArea::BuildKindTabs(bool editMode)
{
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 8);
    m_header = new CFocusTabHeader(m_widget);
    if (editMode) {
        m_header->appendHeaderItem(m_kind == SOURCE_KIND_DISK ? tr("Disk/Volume") : tr("File"), m_kind,
                                   QStringLiteral("id_ZaruvoModify"));
        SourcePage page;
        page.tab = m_kind;
        page.container = new QWidget();
        m_pages.insert(m_kind, page);
    } else {
        m_header->appendHeaderItem(tr("Disk/Volume"), SOURCE_KIND_DISK, QStringLiteral("id_ZaruvoDisk/Volume"));
        m_header->appendHeaderItem(tr("File"), SOURCE_KIND_FILE, QStringLiteral("id_ZaruvoFile"));
        for (int tab : {SOURCE_KIND_DISK, SOURCE_KIND_FILE}) {
            SourcePage page;
            page.tab = tab;
            page.container = new QWidget();
            m_pages.insert(tab, page);
        }
        connect(m_header, &CFocusTabHeader::sigFocusItemChanged, this, &CTaskSourceArea::slotBkTypeChanged);
    }
    m_header->setFocusItem(m_kind);
    row->addWidget(m_header);
    row->addStretch(1);
    static_cast<QVBoxLayout*>(m_widget->layout())->addLayout(row);
}

// On the first visit the content is created before anything else changes, so a failure leaves the
// current page as it is. A page visited before is only shown again, with its saved name,
// description and state.
void CTaskSourceArea::slotBkTypeChanged(int kind)
{
    if (!m_pages.contains(kind)) {
        return;
    }
    SourcePage& page = m_pages[kind];
    if (page.built) {
        // Remembered before m_kind is overwritten; InitData needs it to go back.
        m_previousKind = m_kind;
        m_kind = kind;
        m_stack->setCurrentWidget(page.container);
        m_header->setFocusItem(kind);
        RestorePageState();
        return;
    }
    QWidget* content = CreateSourcePage(kind);
    if (!content) {
        // The header has already moved to the clicked tab, so it is set back to the page that
        // stays in view.
        m_header->setFocusItem(m_kind);
        return;
    }
    page.built = true;
    page.content = content;
    if (!page.container->layout()) {
        auto* layout = new QHBoxLayout(page.container);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    page.container->layout()->addWidget(content);
    m_stack->setCurrentWidget(page.container);
    m_header->setFocusItem(kind);
    m_previousKind = m_kind;
    m_kind = kind;
    // The default name of the page's kind (the wizard names after the current kind).
    if (!m_host.IsEditMode()) {
        m_host.SetNameText(m_host.DefaultTaskName(QString()));
    }
    // The page's own kind: another switch may come before the queued call runs.
    QTimer::singleShot(0, this, [this, kind] { InitData(kind); });
    // m_kind is the new page by now, so the default name just set is stored for it; the selected
    // flag is left alone.
    SavePageState(false, false);
}

// Passes the stored task's selection to the page. When the members are missing, an empty document
// is passed and the page starts with nothing chosen.
QWidget* CTaskSourceArea::CreateSourcePage(int kind)
{
    CJBuilder& stored = m_host.StoredDocument();
    if (kind == SOURCE_KIND_DISK) {
        CJBuilder volumes;
        if (JsonHasMember(stored[u"source"], u"volumes")) {
            volumes = CJBuilder(stored[u"source"][u"volumes"]);
        }
        return CreateDiskTree(volumes);
    }
    CJBuilder source;
    if (JsonHasMember(stored.Root(), u"source")) {
        source = CJBuilder(stored[u"source"]);
    }
    return CreateFileTree(source.Root());
}

QWidget* CTaskSourceArea::CreateDiskTree(const CJBuilder& volumes)
{
    auto* picker = new CDiskPrtnWidget(m_host.HostWindow(), m_hostId, volumes, m_hostName);
    m_picker = picker;
    // The report is tagged with the page's own kind, since m_kind may be the other page when it
    // arrives.
    connect(picker, &CDiskPrtnWidget::itemsIsSelect, this,
            [this](bool selected, QString text) { OnPageSelection(SOURCE_KIND_DISK, selected, text); });
    picker->setStyleSheet(QStringLiteral("QTreeView{border:1px solid gray;}"));
    return picker;
}

QWidget* CTaskSourceArea::CreateFileTree(const CJsonRef& source)
{
    _CFileTreePara para{1, 0};
    m_tree = IFileTreeInterface::CreateInstance(&para, nullptr, nullptr);
    // A null here makes slotBkTypeChanged stay on the current page.
    if (!m_tree) {
        return nullptr;
    }
    const std::vector<FileTreeItem> items = LoadFileSelection(source);
    if (!items.empty()) {
        m_tree->SetSelectedItems(items);
        for (const FileTreeItem& item : items) {
            // File-type items are also remembered here, because GetFileSelection applies them
            // again to whatever the tree returns later.
            if (item.flags & kFileTreeItemFileType) {
                m_includeTypes.push_back(item);
            }
        }
    }
    connect(m_tree, &IFileTreeInterface::DoTreeHasSelect, this,
            [this](bool selected) { OnPageSelection(SOURCE_KIND_FILE, selected, QString()); });
    connect(m_tree, &IFileTreeInterface::DoShowErrorMsg, this, &CTaskSourceArea::OnShowErrorMsgDlg);
    // The handler answers through a pointer, so it must run before the emit returns, on whatever
    // thread the tree emits from. It touches no widget and no member for that reason.
    connect(m_tree, &IFileTreeInterface::DoTestErrorCode, this, &CTaskSourceArea::onTestErrorCode,
            Qt::DirectConnection);
    return m_tree->GetWidget();
}

void CTaskSourceArea::onInitData() { InitData(m_kind); }

// Loads a page's data and, on failure, returns to the page shown before. If the first page fails,
// the previous kind is the same kind and the page stays in view.
void CTaskSourceArea::InitData(int kind)
{
    const QPointer<CTaskSourceArea> alive(this);
    const RESULT64 result = InitPageData(kind);
    // The disk listing runs the events while it waits: the wizard may have closed.
    if (!alive || (result & KIND_MASK) == 0) {
        return;
    }
    // After a Detach the pages are left alone, since the picker has been given up.
    if (m_header && m_pages.contains(m_previousKind) && !m_pickerDetached) {
        m_header->setFocusItem(m_previousKind);
        m_kind = m_previousKind;
        if (m_pages[m_kind].built) {
            m_stack->setCurrentWidget(m_pages[m_kind].container);
            RestorePageState();
        }
    }
}

// The two kinds report differently. The file page only hands its source to the tree and returns 0,
// and listing errors arrive later through OnShowErrorMsgDlg; the disk page returns the code of the
// picker's own loading.
RESULT64 CTaskSourceArea::InitPageData(int kind)
{
    if (kind == SOURCE_KIND_FILE && m_tree) {
        // In edit mode the file page is the only one, so no disk picker exists to prepare the disk
        // list and the source has to do it itself.
        auto* source = new CFileTreeSource(m_hostId, m_hostName, m_host.IsEditMode());
        // The worker waits until the overlay is really shown or hidden. This type of connection
        // would deadlock if the signal were emitted on the GUI thread.
        connect(source, &CFileTreeSource::Sig_ShowBaffleWidget, this, &CTaskSourceArea::On_ShowBaffleWidgetSlot,
                Qt::BlockingQueuedConnection);
        m_tree->SetFileSource(source);
        return 0;
    }
    if (kind == SOURCE_KIND_DISK && m_picker) {
        return m_picker->LoadDisks();
    }
    return 0;
}

void CTaskSourceArea::On_ShowBaffleWidgetSlot(bool show)
{
    if (show) {
        m_overlay->raise();
        m_overlay->show();
    } else {
        m_overlay->hide();
    }
}

void CTaskSourceArea::RestorePageState()
{
    // A copy, not a reference: should a setter below report back and change the stored page, the
    // copy still holds the old texts, and they are written back afterwards.
    const SourcePage page = m_pages.value(m_kind);
    m_host.SetDescriptionText(page.description);
    m_host.SetNameText(page.name);
    m_pages[m_kind].description = page.description;
    m_pages[m_kind].name = page.name;
    m_host.EnableProceed(page.selected);
}

bool CTaskSourceArea::IsSelected() const { return m_pages.value(m_kind).selected; }

// Copies the host's texts into the current page. With setSelected false the page keeps the
// selected state it has.
void CTaskSourceArea::SavePageState(bool setSelected, bool selected)
{
    if (!m_pages.contains(m_kind)) {
        return;
    }
    SourcePage& page = m_pages[m_kind];
    page.name = m_host.NameText();
    page.description = m_host.DescriptionText();
    if (setSelected) {
        page.selected = selected;
    }
}

void CTaskSourceArea::onItemSelected(bool selected) { onItemSelected(selected, QString()); }

void CTaskSourceArea::OnPageSelection(int kind, bool selected, const QString& text)
{
    // A page's tree can report after the user went to the other page (its first listing
    // arrives late on a slow computer): it changes its own page's state only, never the
    // name and the state of the page in sight.
    if (kind != m_kind) {
        if (m_pages.contains(kind)) {
            m_pages[kind].selected = selected;
        }
        return;
    }
    onItemSelected(selected, text);
}

// Takes over a new selection of the page in view: it derives a name, updates the host and saves
// the page. If the tree cannot give its items, name and state stay as they were.
void CTaskSourceArea::onItemSelected(bool selected, QString text)
{
    QString base;
    if (m_kind == SOURCE_KIND_DISK && m_picker) {
        base = text;
    } else if (m_kind == SOURCE_KIND_FILE && m_tree) {
        std::vector<FileTreeItem> items;
        if ((m_tree->GetSelectedItems(items) & KIND_MASK) != 0) {
            return;
        }
        base = FileSelectionNameBase(items);
    }
    // The suggested name follows the selection only for a new task, and only until the user has
    // typed a name.
    if (!m_host.IsEditMode() && !m_host.IsNameTyped()) {
        m_host.SetNameText(m_host.DefaultTaskName(base));
    }
    if (selected) {
        m_host.FocusProceed();
    }
    // Saved after the name is set, so the page keeps the new one, and before CheckNextStatus, so
    // that IsSelected already gives the new state to a host that asks.
    SavePageState(true, selected);
    m_host.CheckNextStatus();
}

void CTaskSourceArea::onTestErrorCode(int code, bool* isError, bool*)
{
    // Kinds 0 and 7 and the end-of-listing code are not errors, so the tree does not report them.
    if (isError) {
        const uint32_t kind = static_cast<uint32_t>(code) & KIND_MASK;
        // A cut listing is no failure, but the tree hands on only what is called an error,
        // and the administrator must learn that the list is not the whole folder.
        *isError = IsListingCut(code) || !(kind == 0 || kind == 7 || IsEndOfListing(code));
    }
}

void CTaskSourceArea::OnShowErrorMsgDlg(int code, QWidget*)
{
    if (IsListingCut(code)) {
        // The limit is written in the user's number format, and the single arg call fills both
        // places of "%1" in the text.
        const QString limit = QLocale().toString(CFileTreeSource::kMaxEntries);
        COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
        shared->ShowMsgBox(CMsgBox::MSGBOX_MESSAGE,
                           tr("This folder holds more than %1 folders or more than %1 files, and the list stops at "
                              "that limit. To back up everything in it, choose the folder itself.")
                               .arg(limit),
                           m_host.HostWindow(), QString(), CMsgBox::BTN_OK, QString());
        return;
    }
    if ((static_cast<uint32_t>(code) & KIND_MASK) != 0) {
        // Widened with its sign, as ListFolder does, so the host gets the same 64-bit code that
        // the listing returned.
        m_host.ShowError(static_cast<RESULT64>(static_cast<int64_t>(code)));
    }
}

// No tree or a failed query gives an empty list, not a partial one.
std::vector<FileTreeItem> CTaskSourceArea::GetFileSelection()
{
    std::vector<FileTreeItem> items;
    if (!m_tree || (m_tree->GetSelectedItems(items) & KIND_MASK) != 0) {
        return {};
    }
    return ApplyIncludeTypes(items, m_includeTypes);
}

void CTaskSourceArea::SaveSourceSelection(int kind, CJBuilder& doc)
{
    if (kind == SOURCE_KIND_FILE && m_tree) {
        SaveFileSelection(GetFileSelection(), doc);
    } else if (kind == SOURCE_KIND_DISK && m_picker) {
        CJBuilder volumes;
        m_picker->WriteSelection(volumes);
        // A picker that wrote nothing leaves the document's volumes as they are, instead of
        // replacing them with null.
        if (!volumes.Value().is_null()) {
            JsonAssign(doc[u"source"][u"volumes"], volumes.Root());
        }
    }
}

bool CTaskSourceArea::IsSystemBackup() const { return m_picker && m_picker->IsSystemZaruvo(); }

// Gives the picker up once. The flag is set before the call, so that code running during it, as
// well as InitData and the destructor later, already sees the picker as gone.
void CTaskSourceArea::Detach()
{
    if (m_picker && !m_pickerDetached) {
        m_pickerDetached = true;
        m_picker->Detach();
    }
}

// Registers the factory through which a host gets its source area, so it has to run before the
// first area is asked for.
void InstallTaskSources()
{
    SetTaskSourceAreaFactory([](ITaskSourceHost& host, const QString& hostId, const QString& hostName, int kind) {
        return std::unique_ptr<ITaskSourceArea>(new CTaskSourceArea(host, hostId, hostName, kind));
    });
}
