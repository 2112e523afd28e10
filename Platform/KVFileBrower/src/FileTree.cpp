/*
 * Shows a source's nodes as rows of a QTreeWidget and turns the user's checks into include and
 * exclude items. Expanding a row queues a request on the worker; the answers come back as queued
 * calls to OnAnswer and OnDone on the GUI thread, where rows and m_requests are changed. A request
 * is known by its index, and 0 stands for the top level. A row's own choice (kRoleOwn) is kept
 * apart from the box it shows, which RefreshChecks derives from the rows and waiting items below.
 * Items without a row wait in m_kept until AddNode brings one. Destroy only starts the teardown;
 * Finish completes it.
 */
#include "FileTree.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLocale>
#include <QTreeWidget>
#include <cstring>
#include <functional>

#include "FileTreeWorker.h"

namespace {

// Stored on column 0 of a row. kRoleOwn is the choice itself, on or off, and is what Collect
// reads; the visible box can also be partial and is merely derived from it. kRoleIndex has a
// meaning only while the row is loading.
enum Role {
    kRoleId = Qt::UserRole,
    kRoleKind,
    kRolePath,
    kRoleLoad,
    kRoleOwn,
    kRoleIndex,
    kRoleShown,  // the check state the tree last gave the box
};
// Request moves a row to kLoading; EndRequest moves it to kLoaded, or back to kNotLoaded so that
// expanding asks again. Files start as kLoaded and are therefore never asked for children.
enum LoadState { kNotLoaded = 0, kLoading = 1, kLoaded = 2 };

QString Translate(const char* text) { return QCoreApplication::translate("FileTree", text); }

// Paths compare without case, with "/" as "\" and without a trailing "\".
QString Normal(QString path)
{
    // Both "C:/Data/" and "c:\data" become "c:\data", and the drive root "C:\" becomes "c:".
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (path.endsWith(QLatin1Char('\\'))) {
        path.chop(1);
    }
    return path.toLower();
}

QString ItemPath(const FileTreeItem& item)
{
    // The scan stops at the array's end, so a root path without a terminator is read as 388 units
    // and not beyond.
    size_t n = 0;
    while (n < kFileTreeItemRootUnits && item.rootPath[n] != 0) {
        ++n;
    }
    return QString::fromUtf16(item.rootPath, static_cast<int>(n));
}

bool IsExclude(const FileTreeItem& item) { return (item.flags & kFileTreeItemExclude) != 0; }

bool Checkable(const QTreeWidgetItem* item) { return (item->flags() & Qt::ItemIsUserCheckable) != 0; }

}  // namespace

IFileTreeInterface* IFileTreeInterface::CreateInstance(_CFileTreePara* para, IFileSource* source, void*)
{
    // A null para means that check boxes are shown.
    auto* tree = new CFileTree(para == nullptr || para->showChecks != 0);
    if (source) {
        tree->SetFileSource(source);
    }
    return tree;
}

// m_destroyed is shared so that the callbacks running on the worker can hold the flag themselves
// and test it without reading the tree's members.
CFileTree::CFileTree(bool showChecks)
    : m_view(new QTreeWidget()), m_showChecks(showChecks), m_destroyed(std::make_shared<std::atomic<bool>>(false))
{
    m_view->setObjectName(QStringLiteral("FileTreeView"));
    m_view->setColumnCount(4);
    m_view->setHeaderLabels({Translate("Name"), Translate("Date Modified"), Translate("Type"), Translate("Size")});
    // Rows stay in the order in which the source delivers them; AddNode only appends.
    m_view->setSortingEnabled(false);
    m_view->setUniformRowHeights(true);
    m_view->header()->resizeSection(0, 300);
    m_view->header()->resizeSection(1, 150);
    m_view->header()->resizeSection(2, 120);
    connect(m_view, &QTreeWidget::itemExpanded, this, &CFileTree::OnExpanded);
    connect(m_view, &QTreeWidget::itemCollapsed, this, &CFileTree::OnCollapsed);
    connect(m_view, &QTreeWidget::itemChanged, this, &CFileTree::OnItemChanged);
}

CFileTree::~CFileTree()
{
    // A view that was embedded belongs to its parent widget; deleting it here as well would free
    // it twice.
    if (m_view && !m_view->parent()) {
        delete m_view;
    }
}

QWidget* CFileTree::GetWidget() { return m_view; }

void CFileTree::Destroy()
{
    // The exchange lets only the first call through. It also sets the flag before anything else,
    // so the worker's callbacks stop emitting and queuing answers from here on.
    if (m_destroyed->exchange(true)) {
        return;
    }
    disconnect(this, nullptr, nullptr, nullptr);
    if (m_view) {
        disconnect(m_view, nullptr, this, nullptr);
    }
    // Without a worker no request can be running, so the tree is deleted at once. Finish ends in
    // delete this, so no member may be touched after it.
    if (!m_worker) {
        Finish();
        return;
    }
    // The worker may wait in a blocking-queued emission to the GUI thread: never wait for
    // it here. It ends once its request is stopped, and Finish runs on the event loop.
    m_worker->Quit();
}

void CFileTree::Finish()
{
    // The worker is joined before the sources are released, because it may be inside a source's
    // OnGetData until then.
    if (m_worker) {
        m_worker->Join();
        m_worker.reset();
    }
    for (IFileSource* source : m_sources) {
        source->Release();
    }
    m_sources.clear();
    delete this;
}

void CFileTree::SetFileSource(IFileSource* source)
{
    // A source already in the list is refused; listed twice, it would be released twice in Finish.
    if (!source || *m_destroyed || m_sources.contains(source)) {
        return;
    }
    if (!m_worker) {
        const std::shared_ptr<std::atomic<bool>> destroyed = m_destroyed;
        CFileTreeWorker::Sink sink;
        // Called on the worker. A non-zero result counts as an error unless a listener of
        // DoTestErrorCode clears isError, so failures are still reported when nobody is connected.
        sink.onDone = [this, destroyed](qlonglong, NodeIndex index, int result) {
            bool isError = result != 0;
            bool unused = false;
            if (result != 0 && !*destroyed) {
                emit DoTestErrorCode(result, &isError, &unused);
            }
            // Queued from the same thread as the answers, so OnDone runs after the answers of its
            // request that were queued before it.
            QMetaObject::invokeMethod(
                this, [this, index, result, isError] { OnDone(index, result, isError); }, Qt::QueuedConnection);
        };
        // Finish joins the worker and so must not run on it; the queued call moves it to the GUI
        // thread.
        sink.onEnded = [this] { QMetaObject::invokeMethod(this, [this] { Finish(); }, Qt::QueuedConnection); };
        // One worker serves the tree for its whole life; a later source only replaces the one it
        // asks.
        m_worker = std::make_unique<CFileTreeWorker>(std::move(sink));
    } else if (IFileSource* old = m_worker->Source()) {
        // The old source is disconnected before its request is stopped, so what it still sends
        // while stopping does not reach the new tree. It stays in m_sources until Finish.
        disconnect(old, nullptr, this, nullptr);
        m_worker->StopRunning();
    }
    m_sources.append(source);
    const std::shared_ptr<std::atomic<bool>> destroyed = m_destroyed;
    // Taken on the worker: the node is copied there and handed to the GUI thread.
    connect(
        source, &IFileSource::DoAddItem, this,
        [this, destroyed](QNode* node, int first, int second, NodeIndex index, qlonglong) {
            if (*destroyed) {
                return;
            }
            Answer answer;
            answer.hasNode = node != nullptr;
            if (node) {
                answer.node = *node;
            }
            answer.first = first;
            answer.second = second;
            answer.index = index;
            QMetaObject::invokeMethod(this, [this, answer] { OnAnswer(answer); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    if (m_view) {
        m_updating = true;
        m_view->clear();
        m_updating = false;
    }
    // The entries point to rows that clear() has just deleted. Answers to child requests still in
    // the event queue find no entry afterwards and are dropped.
    m_requests.clear();
    m_worker->SetSource(source);
    m_worker->Enqueue(kFileSourceRootId, 0);
}

// Runs on the GUI thread. Index 0 belongs under the invisible root and has no entry in m_requests;
// another index without an entry is a forgotten request, whose answer is ignored.
void CFileTree::OnAnswer(const Answer& answer)
{
    if (*m_destroyed || !m_view) {
        return;
    }
    QTreeWidgetItem* parent = answer.index == 0 ? m_view->invisibleRootItem() : m_requests.value(answer.index);
    if (!parent) {
        return;
    }
    // A new row may be the one a waiting item was kept for. Only then can boxes above it change,
    // so the full refresh is skipped for other rows.
    if (answer.hasNode) {
        QTreeWidgetItem* item = AddNode(parent, answer.node);
        if (item && ApplyKeptItem(item)) {
            RefreshChecks();
        }
        return;
    }
    // Nothing to prepare at the begin marker: Request has already removed the old children.
    if (answer.first == -2) {
        return;
    }
    if (answer.first == -1 && answer.second == 0) {
        EndRequest(answer.index, true);
        RefreshChecks();
        if (answer.index == 0) {
            emit DoTreeHasSelect(HasSelection());
            // Expanding the computer row fires OnExpanded, which asks for its children, so the
            // drives appear without a click.
            for (int i = 0; i < parent->childCount(); ++i) {
                if (parent->child(i)->data(0, kRoleKind).toInt() == QNODE_COMPUTER) {
                    m_view->expandItem(parent->child(i));
                }
            }
        }
        return;
    }
    // Stopped or failed: what was listed goes; expanding again asks again.
    EndRequest(answer.index, false);
}

void CFileTree::OnDone(NodeIndex index, int result, bool isError)
{
    if (*m_destroyed) {
        return;
    }
    // A request that the source answered with nothing at all.
    if (m_requests.contains(index)) {
        EndRequest(index, false);
    }
    if (result != 0 && isError) {
        emit DoShowErrorMsg(result, m_view);
    }
}

// Builds the row completely before adding it to the parent, so the view never shows a half-filled
// one. The caller gets the row but the tree owns it.
QTreeWidgetItem* CFileTree::AddNode(QTreeWidgetItem* parent, const QNode& node)
{
    m_updating = true;
    auto* item = new QTreeWidgetItem();
    item->setText(0, node.displayText);
    item->setIcon(0, node.icon);
    if (node.modified.isValid()) {
        item->setText(1, QLocale().toString(node.modified, QLocale::ShortFormat));
    }
    item->setText(2, node.typeText);
    if (node.kind == QNODE_FILE || node.kind == QNODE_DRIVE) {
        item->setText(3, QLocale().formattedDataSize(node.size));
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    }
    QString path = node.data.value(kQNodePathKey).toString();
    // The computer has no path by design; for other kinds the name stands in, because kept items
    // and the selection are matched and written by path.
    if (path.isEmpty() && node.kind != QNODE_COMPUTER) {
        path = node.name;
    }
    item->setData(0, kRoleId, node.id);
    item->setData(0, kRoleKind, node.kind);
    item->setData(0, kRolePath, path);
    // Folders and drives show the expand arrow before it is known whether they have children;
    // EndRequest corrects that once the answer is in.
    item->setData(0, kRoleLoad, node.kind == QNODE_FILE ? kLoaded : kNotLoaded);
    item->setChildIndicatorPolicy(node.kind == QNODE_FILE ? QTreeWidgetItem::DontShowIndicator
                                                          : QTreeWidgetItem::ShowIndicator);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_showChecks && node.kind != QNODE_COMPUTER) {
        flags |= Qt::ItemIsUserCheckable;
        // A new row takes over its parent's choice, so the contents of a checked folder appear
        // checked. Under the computer, which has no box, rows start unchecked.
        const bool parentOn = Checkable(parent) && parent->data(0, kRoleOwn).toBool();
        item->setData(0, kRoleOwn, parentOn);
        item->setData(0, kRoleShown, parentOn ? Qt::Checked : Qt::Unchecked);
        item->setCheckState(0, parentOn ? Qt::Checked : Qt::Unchecked);
    }
    item->setFlags(flags);
    parent->addChild(item);
    m_updating = false;
    return item;
}

// Reopening a loaded row shows the children already there and asks nothing.
void CFileTree::OnExpanded(QTreeWidgetItem* item)
{
    if (item->data(0, kRoleLoad).toInt() == kNotLoaded) {
        Request(item);
    }
}

void CFileTree::OnCollapsed(QTreeWidgetItem* item)
{
    if (item->data(0, kRoleLoad).toInt() != kLoading || !m_worker) {
        return;
    }
    const NodeIndex index = item->data(0, kRoleIndex).toUInt();
    // A queued request goes without an answer; a running one answers "stopped".
    if (m_worker->Cancel(item->data(0, kRoleId).toLongLong()) == CFileTreeWorker::Cancelled::kDequeued) {
        EndRequest(index, false);
    }
}

void CFileTree::Request(QTreeWidgetItem* item)
{
    if (!m_worker || !m_worker->Source()) {
        return;
    }
    ClearChildren(item);
    // A fresh index for each request keeps late answers of an earlier one from landing under this
    // row.
    const NodeIndex index = m_nextIndex++;
    m_updating = true;
    item->setData(0, kRoleLoad, kLoading);
    item->setData(0, kRoleIndex, index);
    m_updating = false;
    m_requests.insert(index, item);
    m_worker->Enqueue(item->data(0, kRoleId).toLongLong(), index);
}

void CFileTree::EndRequest(NodeIndex index, bool loaded)
{
    if (index == 0) {
        return;
    }
    // Taking the entry out makes a second end of the same request do nothing, for instance when
    // OnDone follows the closing marker.
    QTreeWidgetItem* item = m_requests.take(index);
    if (!item) {
        return;
    }
    m_updating = true;
    if (loaded) {
        item->setData(0, kRoleLoad, kLoaded);
        // An empty folder loses its expand arrow.
        if (item->childCount() == 0) {
            item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
        }
    } else {
        // The state must be reset before the row is closed: setExpanded fires OnCollapsed, which
        // would try to cancel the request again if the row were still in kLoading.
        item->setData(0, kRoleLoad, kNotLoaded);
        ClearChildren(item);
        item->setExpanded(false);
    }
    m_updating = false;
}

void CFileTree::ClearChildren(QTreeWidgetItem* item)
{
    // Requests of rows that go are forgotten (a running one is stopped).
    QList<QTreeWidgetItem*> stack = item->takeChildren();
    // Only the direct children are listed for deletion, since a QTreeWidgetItem deletes its own
    // children. The stack visits the deeper rows as well, to find requests still open there.
    QList<QTreeWidgetItem*> gone = stack;
    while (!stack.isEmpty()) {
        QTreeWidgetItem* row = stack.takeLast();
        for (int i = 0; i < row->childCount(); ++i) {
            stack.append(row->child(i));
        }
        if (row->data(0, kRoleLoad).toInt() == kLoading) {
            // Without this a late answer would add nodes to a deleted row.
            m_requests.remove(row->data(0, kRoleIndex).toUInt());
            if (m_worker) {
                m_worker->Cancel(row->data(0, kRoleId).toLongLong());
            }
        }
    }
    qDeleteAll(gone);
}

void CFileTree::OnItemChanged(QTreeWidgetItem* item, int column)
{
    // Every change of a row's data comes here; only a box the user turned counts.
    if (m_updating || column != 0 || !Checkable(item) || item->checkState(0) == item->data(0, kRoleShown).toInt()) {
        return;
    }
    // A turn of the box sets the choice for the loaded rows below it too and overrides items still
    // waiting at or below its path; otherwise an old exclusion would come back when its row
    // appears.
    const bool on = item->checkState(0) == Qt::Checked;
    SetOwnCheck(item, on);
    DropKeptItemsAt(item->data(0, kRolePath).toString());
    RefreshChecks();
    emit DoTreeHasSelect(HasSelection());
}

void CFileTree::SetOwnCheck(QTreeWidgetItem* item, bool on)
{
    if (Checkable(item)) {
        // The earlier value is restored instead of false, so a call made during an update does not
        // end that update's guard.
        const bool updating = m_updating;
        m_updating = true;
        item->setData(0, kRoleOwn, on);
        m_updating = updating;
    }
    for (int i = 0; i < item->childCount(); ++i) {
        SetOwnCheck(item->child(i), on);
    }
}

void CFileTree::DropKeptItemsAt(const QString& path)
{
    const QString at = Normal(path);
    std::vector<FileTreeItem> left;
    for (const FileTreeItem& kept : m_kept) {
        const QString p = Normal(ItemPath(kept));
        // The added "\" keeps neighbours apart: dropping at "c:\data" removes "c:\data\x" but
        // leaves "c:\data2".
        if (p != at && !p.startsWith(at + QLatin1Char('\\'))) {
            left.push_back(kept);
        }
    }
    m_kept.swap(left);
}

bool CFileTree::ApplyKeptItem(QTreeWidgetItem* item)
{
    if (!Checkable(item)) {
        return false;
    }
    const QString at = Normal(item->data(0, kRolePath).toString());
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (Normal(ItemPath(*it)) == at) {
            // An exclusion switches off the choice the new row has just inherited. One match is
            // enough, as SetSelectedItems keeps one item per path.
            SetOwnCheck(item, !IsExclude(*it));
            m_kept.erase(it);
            return true;
        }
    }
    return false;
}

// Replaces the whole choice, waiting items included. It does not emit DoTreeHasSelect, so a caller
// who needs the new state must ask for it.
void CFileTree::SetSelectedItems(const std::vector<FileTreeItem>& items)
{
    if (!m_view) {
        return;
    }
    // One item per path: the first given counts.
    std::vector<FileTreeItem> unique;
    QStringList seen;
    for (const FileTreeItem& item : items) {
        const QString p = Normal(ItemPath(item));
        if (!seen.contains(p)) {
            seen.append(p);
            unique.push_back(item);
        }
    }
    SetOwnCheck(m_view->invisibleRootItem(), false);
    // Items of rows that are loaded apply now, in their order (a folder before the
    // exclusions below it); the others wait for their rows.
    QList<QTreeWidgetItem*> rows;
    QList<QTreeWidgetItem*> stack{m_view->invisibleRootItem()};
    while (!stack.isEmpty()) {
        QTreeWidgetItem* row = stack.takeFirst();
        for (int i = 0; i < row->childCount(); ++i) {
            rows.append(row->child(i));
            stack.append(row->child(i));
        }
    }
    std::vector<FileTreeItem> left;
    for (const FileTreeItem& kept : unique) {
        const QString p = Normal(ItemPath(kept));
        QTreeWidgetItem* match = nullptr;
        for (QTreeWidgetItem* row : rows) {
            if (Checkable(row) && Normal(row->data(0, kRolePath).toString()) == p) {
                match = row;
                break;
            }
        }
        if (match) {
            // SetOwnCheck overwrites the rows below, so order matters: including "C:\a" and then
            // excluding "C:\a\b" leaves b off, while the reverse order turns b on again.
            SetOwnCheck(match, !IsExclude(kept));
        } else {
            left.push_back(kept);
        }
    }
    m_kept.swap(left);
    RefreshChecks();
}

// Derives the shown boxes from the own choices, children before parents. An "on" row with
// something off below it becomes partial, and so does an "off" row with something on below it.
void CFileTree::RefreshChecks()
{
    if (!m_view) {
        return;
    }
    // Tells whether a subtree holds anything on and anything off; both can be true.
    struct Mix {
        bool on = false;
        bool off = false;
    };
    std::vector<std::pair<QString, bool>> kept;  // normal path, include
    for (const FileTreeItem& item : m_kept) {
        kept.emplace_back(Normal(ItemPath(item)), !IsExclude(item));
    }
    m_updating = true;
    std::function<Mix(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* row) {
        Mix below;
        for (int i = 0; i < row->childCount(); ++i) {
            const Mix child = walk(row->child(i));
            below.on = below.on || child.on;
            below.off = below.off || child.off;
        }
        if (!Checkable(row)) {
            return below;
        }
        const QString prefix = Normal(row->data(0, kRolePath).toString()) + QLatin1Char('\\');
        // Waiting items count like rows, so a folder never opened can already show a partial box.
        // With "c:\a\b" included and waiting, the unchecked "c:\a" is shown as partial.
        for (const auto& [path, include] : kept) {
            if (path.startsWith(prefix)) {
                (include ? below.on : below.off) = true;
            }
        }
        // The row's own choice joins the mix after its box is decided, so it affects the rows
        // above and not its own box.
        const bool own = row->data(0, kRoleOwn).toBool();
        const Qt::CheckState state = own ? (below.off ? Qt::PartiallyChecked : Qt::Checked)
                                         : (below.on ? Qt::PartiallyChecked : Qt::Unchecked);
        if (row->data(0, kRoleShown).toInt() != state) {
            row->setData(0, kRoleShown, state);
        }
        if (row->checkState(0) != state) {
            row->setCheckState(0, state);
        }
        (own ? below.on : below.off) = true;
        return below;
    };
    walk(m_view->invisibleRootItem());
    m_updating = false;
}

bool CFileTree::HasSelection()
{
    std::vector<FileTreeItem> items;
    // A path that is too long makes this answer "nothing chosen". Exclusions alone do not count as
    // a choice either.
    if (GetSelectedItems(items) != 0) {
        return false;
    }
    for (const FileTreeItem& item : items) {
        if (!IsExclude(item)) {
            return true;
        }
    }
    return false;
}

RESULT64 CFileTree::GetSelectedItems(std::vector<FileTreeItem>& items)
{
    items.clear();
    if (!m_view) {
        return 0;
    }
    // Collected aside, so a failure leaves the caller's list empty and not half filled.
    std::vector<FileTreeItem> out;
    const RESULT64 r = Collect(m_view->invisibleRootItem(), false, out);
    if (r != 0) {
        return r;
    }
    out.insert(out.end(), m_kept.begin(), m_kept.end());
    items.swap(out);
    return 0;
}

// Writes an item only where a row's choice differs from its parent's. With folder a on, child b on
// and child c off, the result is an include for a and an exclude for c; b needs none.
RESULT64 CFileTree::Collect(QTreeWidgetItem* parent, bool parentOn, std::vector<FileTreeItem>& out)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem* row = parent->child(i);
        // A row without a box, such as the computer, gives no item, and its children are compared
        // with "off".
        if (!Checkable(row)) {
            const RESULT64 r = Collect(row, false, out);
            if (r != 0) {
                return r;
            }
            continue;
        }
        const bool on = row->data(0, kRoleOwn).toBool();
        if (on != parentOn) {
            const int kind = row->data(0, kRoleKind).toInt();
            QString path = row->data(0, kRolePath).toString();
            // "C:" is written as "C:\", the root of the drive; Normal removes the "\" again when
            // paths are compared.
            if (kind == QNODE_DRIVE && !path.endsWith(QLatin1Char('\\'))) {
                path += QLatin1Char('\\');
            }
            // One unit is reserved for the terminator, so at most 387 of the 388 can hold the
            // path.
            if (static_cast<size_t>(path.size()) >= kFileTreeItemRootUnits) {
                return FILETREE_E_PATH_TOO_LONG;
            }
            FileTreeItem item;
            // The zeroing also supplies the path's terminator and an empty filter, as the copy
            // below brings only the characters.
            std::memset(&item, 0, sizeof(item));
            item.flags = on ? (kind == QNODE_FILE ? 0 : kFileTreeItemIncludeSubfolders) : kFileTreeItemExclude;
            std::memcpy(item.rootPath, path.utf16(), static_cast<size_t>(path.size()) * sizeof(char16_t));
            out.push_back(item);
        }
        // Descends even when the row gave no item, because rows further down may still differ from
        // it.
        const RESULT64 r = Collect(row, on, out);
        if (r != 0) {
            return r;
        }
    }
    return 0;
}
