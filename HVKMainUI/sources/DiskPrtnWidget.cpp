/*
 * Shows one computer's disks and partitions as a checkable tree and keeps the set of chosen
 * partitions in step with the boxes. LoadDisks runs QueryDisks on a worker, which leaves its
 * replies in members; FillTree then turns them into rows on the GUI thread. From there a click
 * goes through onItemClicked, which sets boxes, updates m_selection and emits itemsIsSelect. The
 * tree's signals stay cut while code sets boxes, because onItemChanged reverses the changes it
 * hears of. The widget owns the reply documents and releases them only after the worker has ended.
 */
#include "DiskPrtnWidget.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "AsynExec.h"
#include "DiskPrtnTexts.h"
#include "DiskQueryState.h"
#include "LiveObjects.h"
#include "RemoteDiskAccess.h"
#include "SourceCodecs.h"
#include "SourceCodes.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFItemViews.h"
#include "facelib/Util.h"

namespace {

// Only the KIND_MASK bits decide: a code with other bits set but none of these counts as success.
bool Fails(RESULT64 code) { return (code & KIND_MASK) != 0; }

// Nulls the caller's pointer as well, so a repeated call does nothing and the variable can serve
// as the out-parameter of the next request.
void ReleaseReply(IJBuilder*& reply)
{
    if (reply) {
        reply->Release();
        reply = nullptr;
    }
}

// Counts the parents: the root row gives 0, a disk or the system row 1, a partition 2.
int Level(const QTreeWidgetItem* item)
{
    int level = 0;
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent()) {
        ++level;
    }
    return level;
}

QIcon DiskIcon() { return QIcon(Util::getResFullPath(QStringLiteral("../res/ViewerDiskIcon.png"))); }

}  // namespace

// If Initialize stops early, m_tree, m_root and m_wait stay null, which is why the methods that
// fill the tree test them.
CDiskPrtnWidget::CDiskPrtnWidget(QWidget* parent, const QString& computerId, const CJBuilder& savedVolumes,
                                 const QString& rootCaption)
    : QWidget(parent),
      m_computerId(computerId),
      m_rootCaption(rootCaption.isEmpty() ? tr("This PC") : rootCaption),
      m_savedVolumes(savedVolumes)
{
    // Only the interval is set here. Detach starts the timer, so a running timer also marks the
    // widget as detached.
    m_exitTimer.setInterval(500);
    connect(&m_exitTimer, &QTimer::timeout, this, &CDiskPrtnWidget::onTimerExit);
    Initialize();
    RegisterLiveObject(static_cast<IOVObject*>(this));
}

CDiskPrtnWidget::~CDiskPrtnWidget()
{
    // Must come first: the worker writes the replies released below and sets the query state that
    // is reset below.
    m_executors.WaitThreadExist();
    ReleaseReply(m_disksReply);
    for (auto& [disk, reply] : m_partitionReplies) {
        ReleaseReply(reply);
    }
    m_partitionReplies.clear();
    ResetDiskQueryState(this);
    UnregisterLiveObject(static_cast<IOVObject*>(this));
}

RESULT64 CDiskPrtnWidget::Initialize()
{
    if (m_computerId.isEmpty()) {
        return MakeResult(__LINE__, KIND_NO_INTERFACE);
    }
    // QueryDisks sends this copy as the HostId of its requests and refuses to run while it is
    // empty.
    m_computerIdText.assign(reinterpret_cast<const char16_t*>(m_computerId.utf16()),
                            static_cast<size_t>(m_computerId.size()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_remote.Attach(TakeRemoteDiskMgr());
    if (!m_remote) {
        return MakeResult(__LINE__, KIND_NO_INTERFACE);
    }
    CreateTree();
    return 0;
}

void CDiskPrtnWidget::CreateTree()
{
    // Needs the layout that Initialize has just installed, since layout() would otherwise return
    // null.
    m_tree = new CQFTreeWidget(true, this);
    m_tree->setObjectName(QStringLiteral("DiskPrtnWidgetTree"));
    m_tree->setItemDelegate(new CTreeItemDelegate(m_tree));
    layout()->addWidget(m_tree);
    m_tree->setSortingEnabled(false);
    m_tree->setColumnCount(5);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setIndentation(20);
    // The last column (free of total) takes the rest: the others leave it room for "0.00 Bytes Free
    // of 4.00 GB" at the wizard's width.
    const int widths[] = {240, 90, 90, 140};
    for (int c = 0; c < 4; ++c) {
        m_tree->setColumnWidth(c, widths[c]);
    }
    m_root = new QTreeWidgetItem(m_tree);
    // The root row carries a widget instead of item text, so that the caption and the wait
    // animation stand side by side; the expanding spacer pushes both to the left.
    auto* row = new QWidget();
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(new QLabel(m_rootCaption, row));
    QList<QPixmap> frames;
    CUIPublic* shell = CUIPublic::GetInstance();
    for (const QString& file : shell->GetLoadingFrames()) {
        frames.append(QPixmap(file));
    }
    shell->Release();
    m_wait = new CQFWaitBtn(frames, QString(), QString(), m_tree, false);
    m_wait->setStyleSheet(QStringLiteral("border:none;background:transparent;"));
    m_wait->setFixedSize(20, 20);
    rowLayout->addWidget(m_wait, 0, Qt::AlignVCenter);
    rowLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Preferred));
    m_tree->setItemWidget(m_root, 0, row);
}

// The wait ends when QueryDisks has ended or when Detach breaks it off. Events are handled
// meanwhile, so Detach can arrive in the middle of this method.
RESULT64 CDiskPrtnWidget::LoadDisks()
{
    const RESULT64 code = RunAsynExec(m_wait, QString(), &m_executors, this, &CDiskPrtnWidget::QueryDisks);
    if (m_wait) {
        m_wait->hide();
    }
    // Detached while it waited: its window has gone, nobody is told.
    if (m_exitTimer.isActive()) {
        // The worker may still be writing the replies at this point, so FillTree must not read
        // them.
        return code;
    }
    if (Fails(code)) {
        CUIPublic* shell = CUIPublic::GetInstance();
        shell->ShowError(code, this);
        shell->Release();
        return code;
    }
    return FillTree();
}

// Asks in turn for a refresh, the disk count, the disk records and then each disk's partitions. A
// failure in the first three steps becomes the result. A failure at one disk only ends the loop:
// the result stays a success and the replies gathered so far are kept.
RESULT64 CDiskPrtnWidget::QueryDisks()
{
    RESULT64 result = 0;
    if (m_computerIdText.empty() || !m_remote) {
        result = DISKPICKER_E_NO_QUERY;
    } else {
        IJBuilder request;
        IJBuilder* reply = nullptr;
        // Empties the shared request down to HostId, so that a field of the previous request, such
        // as DiskIndex, is not sent along with the next one.
        auto fresh = [&] {
            JsonSetNull(request.Root());
            JsonSetString(request[u"HostId"], m_computerIdText);
        };
        fresh();
        result = m_remote->RefreshDisks(&request, &reply);
        ReleaseReply(reply);
        if (!Fails(result)) {
            fresh();
            result = m_remote->GetDiskCount(&request, &reply);
            if (!Fails(result)) {
                m_diskCount = ReadU32((*reply)[u"DisksNum"]);
            }
            ReleaseReply(reply);
        }
        if (!Fails(result)) {
            fresh();
            JsonSetUInt(request[u"DiskCount"], m_diskCount);
            JsonSetBool(request[u"GetSnapshotStatus"], true);
            result = m_remote->GetDisks(&request, &m_disksReply);
            // The number of records delivered replaces the announced one, so later loops stay
            // inside the array: with DisksNum 3 but two KV_DISKINFO elements it becomes 2, and
            // without a reply 0.
            m_diskCount = m_disksReply ? JsonSize((*m_disksReply)[u"KV_DISKINFO"]) : 0;
        }
        for (uint32_t d = 0; !Fails(result) && d < m_diskCount; ++d) {
            // Requests and maps go by DiskNo, not by position: if the records carry the numbers 0
            // and 2, d = 1 asks for disk 2.
            const int32_t diskNo = DiskNoAt(d);
            fresh();
            JsonSetInt(request[u"DiskIndex"], diskNo);
            if (Fails(m_remote->GetPartitionCount(&request, &reply))) {
                ReleaseReply(reply);
                break;
            }
            const uint32_t count = reply ? ReadU32((*reply)[u"PartitionNum"]) : 0;
            ReleaseReply(reply);
            fresh();
            JsonSetInt(request[u"DiskIndex"], diskNo);
            JsonSetUInt(request[u"PartitionNum"], count);
            JsonSetBool(request[u"GetSnapshotStatus"], true);
            IJBuilder* partitions = nullptr;
            const RESULT64 p = m_remote->GetPartitions(&request, &partitions);
            // Two records with the same DiskNo would otherwise leak the first reply; for a new
            // number the map creates a null entry, which is skipped. The new reply is stored
            // before its code is tested, so the destructor releases it even after a failure.
            ReleaseReply(m_partitionReplies[diskNo]);
            m_partitionReplies[diskNo] = partitions;
            if (Fails(p)) {
                break;
            }
        }
    }
    // Set last, when the replies are in place, and on failure too, so that a reader can tell a
    // failed query from one that has not ended.
    SetDiskQueryState(Fails(result) ? DISKQUERY_FAILED : DISKQUERY_DONE, this);
    return result;
}

CJsonRef CDiskPrtnWidget::DiskAt(uint32_t index) const
{
    return m_disksReply ? (*m_disksReply)[u"KV_DISKINFO"][static_cast<int>(index)] : CJsonRef();
}

int32_t CDiskPrtnWidget::DiskNoAt(uint32_t index) const { return static_cast<int32_t>(ReadU32(DiskAt(index)[u"DiskNo"])); }

// An entry alone proves nothing, because QueryDisks also stores a null pointer when GetPartitions
// hands back no reply.
bool CDiskPrtnWidget::HasPartitionReply(int32_t diskNo) const
{
    const auto it = m_partitionReplies.find(diskNo);
    return it != m_partitionReplies.end() && it->second != nullptr;
}

CJsonRef CDiskPrtnWidget::PartitionsOf(int32_t diskNo) const
{
    const auto it = m_partitionReplies.find(diskNo);
    if (it == m_partitionReplies.end() || !it->second) {
        return CJsonRef();
    }
    return (*it->second)[u"KV_PARTITIONINFO"];
}

RESULT64 CDiskPrtnWidget::FillTree()
{
    ApplySavedSelection();
    // FindSystemPartitions runs only when neither m_systemBackup nor m_savedSelection is set. A
    // saved selection that is no system backup therefore gets no system row.
    if (m_tree && m_root && (m_systemBackup || (!m_savedSelection && FindSystemPartitions()))) {
        auto* row = new QTreeWidgetItem();
        // Added before FillDisks appends the disks, which puts it at the top.
        m_root->insertChild(0, row);
        row->setText(0, tr("System backup"));
        row->setData(0, kRoleTag, kSystemRowTag);
        row->setCheckState(0, m_systemBackup ? Qt::Checked : Qt::Unchecked);
        row->setIcon(0, DiskIcon());
        // With m_systemBackup already set, the row cannot be toggled by a click; FillDisks
        // disables the disk rows in the same way.
        if (m_systemBackup) {
            row->setDisabled(true);
        }
    }
    FillDisks();
    if (m_root) {
        m_root->setExpanded(true);
    }
    // Connected only after filling: the row changes made above would otherwise reach
    // onItemChanged, which would flip the boxes.
    ConnectTree();
    return 0;
}

void CDiskPrtnWidget::ConnectTree()
{
    if (!m_tree) {
        return;
    }
    // Qt::UniqueConnection keeps repeated calls from stacking connections; a doubled one would
    // toggle a box twice for one click and leave it as it was.
    connect(m_tree, &QTreeWidget::itemChanged, this, &CDiskPrtnWidget::onItemChanged, Qt::UniqueConnection);
    connect(m_tree, &QTreeWidget::itemClicked, this, &CDiskPrtnWidget::onItemClicked, Qt::UniqueConnection);
}

void CDiskPrtnWidget::DisconnectTree()
{
    if (m_tree) {
        disconnect(m_tree, &QTreeWidget::itemChanged, this, &CDiskPrtnWidget::onItemChanged);
        disconnect(m_tree, &QTreeWidget::itemClicked, this, &CDiskPrtnWidget::onItemClicked);
    }
}

// Two passes put basic disks before dynamic ones and keep the reply's order within each group:
// dynamic flags 1, 0, 0 give the order 1, 2, 0.
void CDiskPrtnWidget::BuildDiskOrder()
{
    m_diskOrder.clear();
    for (int dynamic = 0; dynamic < 2; ++dynamic) {
        for (uint32_t i = 0; i < m_diskCount; ++i) {
            if (ReadFlag(DiskAt(i)[u"bIsDynamic"]) == (dynamic != 0)) {
                m_diskOrder.append(i);
            }
        }
    }
}

void CDiskPrtnWidget::FillDisks()
{
    // Without a single entry in m_partitionReplies no disk rows appear, even if disk records
    // arrived, and no selection signal is sent.
    if (!m_tree || !m_root || !m_disksReply || m_partitionReplies.empty()) {
        return;
    }
    BuildDiskOrder();
    for (uint32_t index : m_diskOrder) {
        const CJsonRef disk = DiskAt(index);
        const int32_t diskNo = static_cast<int32_t>(ReadU32(disk[u"DiskNo"]));
        const uint32_t dynamicValue = ReadU32(disk[u"bIsDynamic"]);
        m_dynamic[diskNo] = dynamicValue != 0;
        auto* row = new QTreeWidgetItem(m_root);
        row->setText(0, DiskRowText(disk));
        // Sectors times bytes per sector, multiplied in 64 bits because the left operand is 64
        // bits wide: 976773168 * 512 = 500107862016 bytes.
        row->setText(1, SizeText(ReadU64(disk[u"s64PhysicalSecs"]) * ReadU32(disk[u"u32SectorSize"])));
        row->setData(0, kRoleTag, diskNo);
        row->setData(0, kRoleDynamic, dynamicValue);
        row->setIcon(0, DiskIcon());
        if (m_systemBackup) {
            row->setDisabled(true);
        }
        const CJsonRef partitions = PartitionsOf(diskNo);
        const uint32_t count = JsonSize(partitions);
        // Such a disk keeps its row but gets no check box, and onItemClicked ignores it for having
        // no children.
        if (count == 0) {
            continue;
        }
        // Setting a check state is what makes Qt draw a box, so a dynamic disk has none and its
        // volumes are checked one by one.
        if (dynamicValue == 0) {
            row->setCheckState(0, Qt::Unchecked);
        }
        for (uint32_t k = 0; k < count; ++k) {
            const CJsonRef partition = partitions[static_cast<int>(k)];
            // A record without a VolumeType reads as 255, which differs from the 254 of
            // unallocated space, so it still gets a row.
            const uint32_t volumeType = ReadU32(partition[u"VolumeType"], 255) & 0xff;
            if (FileSystemText(volumeType) == QLatin1String("Unallocated")) {
                // Because of this a disk can have fewer children than records, or none at all;
                // code that walks the rows must go by childCount and not by the reply.
                continue;
            }
            const uint32_t partitionNo = ReadU32(partition[u"PartitionNo"]);
            auto* child = new QTreeWidgetItem(row);
            child->setText(0, PartitionRowText(partition));
            child->setText(1, VolumeKindText(partition));
            child->setText(2, FileSystemText(volumeType));
            child->setText(3, PartitionFlagsText(partition));
            child->setText(4, PartitionSpaceText(partition));
            child->setData(0, kRoleTag, diskNo);
            child->setData(0, kRolePartition, partitionNo);
            child->setIcon(0, DiskIcon());
            // Only the box is set here; m_selection is left as it is.
            const auto pre = m_preselection.find(diskNo);
            const bool checked = pre != m_preselection.end() && pre->second.contains(partitionNo);
            child->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
        }
        // Derives the disk's box from its children, so it has to follow the loop that adds them.
        UpdateDiskCheckState(row);
        row->setExpanded(true);
    }
    NotifySelection();
}

// Cuts its own connection first, because setCheckState emits itemChanged again and would call this
// method without end.
void CDiskPrtnWidget::onItemChanged(QTreeWidgetItem* item, int column)
{
    // The tree's own toggle of a box is taken back: clicks toggle in onItemClicked.
    disconnect(m_tree, &QTreeWidget::itemChanged, this, &CDiskPrtnWidget::onItemChanged);
    const Qt::CheckState state = item->checkState(0);
    item->setCheckState(column, state == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    connect(m_tree, &QTreeWidget::itemChanged, this, &CDiskPrtnWidget::onItemChanged, Qt::UniqueConnection);
}

// A partly checked box counts as not checked, so clicking a disk with some of its partitions
// chosen selects them all.
void CDiskPrtnWidget::ToggleCheck(QTreeWidgetItem* row)
{
    row->setCheckState(0, row->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void CDiskPrtnWidget::onItemClicked(QTreeWidgetItem* item, int)
{
    DisconnectTree();
    const bool disabled = item->isDisabled();
    const int level = Level(item);
    const int tag = item->data(0, kRoleTag).toInt();
    // Nothing is toggled on a disabled row, the root, a dynamic disk or a disk without partition
    // rows. The system row has no children either, so its tag exempts it.
    const bool inert = disabled || level == 0 ||
                       (level == 1 && tag != kSystemRowTag &&
                        (item->data(0, kRoleDynamic).toUInt() != 0 || item->childCount() == 0));
    if (!inert) {
        ToggleCheck(item);
        if (level == 1 && tag == kSystemRowTag) {
            OnSystemZaruvoToggled(item);
        } else {
            if (level == 2) {
                UpdatePartitionSelection(item);
            } else {
                const Qt::CheckState state = item->checkState(0);
                // All boxes are set before the selection is updated, since each update recomputes
                // the disk's box from all its children; in a single loop it would pass through the
                // partly checked state.
                for (int i = 0; i < item->childCount(); ++i) {
                    item->child(i)->setCheckState(0, state);
                }
                for (int i = 0; i < item->childCount(); ++i) {
                    UpdatePartitionSelection(item->child(i));
                }
            }
            // NotifySelection only tests whether the map is empty, so a disk left with an empty
            // list would still be reported as a selection.
            const auto entry = m_selection.find(tag);
            if (entry != m_selection.end() && entry->second.isEmpty()) {
                m_selection.erase(entry);
            }
        }
    }
    // An enabled row that toggles nothing still sends the signal, with the selection unchanged.
    if (!disabled) {
        NotifySelection();
    }
    ConnectTree();
}

void CDiskPrtnWidget::UpdatePartitionSelection(QTreeWidgetItem* row)
{
    const int32_t diskNo = row->data(0, kRoleTag).toInt();
    const uint32_t partitionNo = row->data(0, kRolePartition).toUInt();
    if (row->checkState(0) == Qt::Checked) {
        QList<uint32_t>& list = m_selection[diskNo];
        // Checking a whole disk also comes here for partitions chosen earlier: with 1 already in
        // the list, checking the disk adds only 2, giving 1, 2.
        if (!list.contains(partitionNo)) {
            list.append(partitionNo);
        }
    } else {
        const auto entry = m_selection.find(diskNo);
        if (entry != m_selection.end()) {
            entry->second.removeAll(partitionNo);
        }
    }
    if (row->parent()) {
        UpdateDiskCheckState(row->parent());
    }
}

void CDiskPrtnWidget::UpdateDiskCheckState(QTreeWidgetItem* disk)
{
    if (disk->data(0, kRoleDynamic).toUInt() != 0) {
        return;
    }
    int checked = 0;
    for (int i = 0; i < disk->childCount(); ++i) {
        checked += disk->child(i)->checkState(0) == Qt::Checked ? 1 : 0;
    }
    // With three partitions, 0 checked gives unchecked, 1 or 2 partly checked, 3 checked. The test
    // for zero comes first, so a disk without children ends up unchecked and not checked.
    disk->setCheckState(0, checked == 0                       ? Qt::Unchecked
                           : checked == disk->childCount() ? Qt::Checked
                                                           : Qt::PartiallyChecked);
}

// Expects the system row's box to be toggled already. Switching it on disables the disks and
// checks just the partitions listed in m_systemPartitions; switching it off enables the disks and
// clears the boxes.
void CDiskPrtnWidget::OnSystemZaruvoToggled(QTreeWidgetItem* systemRow)
{
    const bool on = systemRow->checkState(0) == Qt::Checked;
    // Partitions picked by hand are dropped in both directions; only the system partitions are
    // added again below, and only when the row was switched on.
    m_selection.clear();
    if (!m_root) {
        return;
    }
    for (int d = 0; d < m_root->childCount(); ++d) {
        QTreeWidgetItem* disk = m_root->child(d);
        if (disk == systemRow) {
            continue;
        }
        disk->setDisabled(on);
        const int32_t diskNo = disk->data(0, kRoleTag).toInt();
        const auto system = m_systemPartitions.find(diskNo);
        if (system == m_systemPartitions.end()) {
            if (disk->childCount() == 0) {
                continue;
            }
            if (!m_dynamic[diskNo]) {
                disk->setCheckState(0, Qt::Unchecked);
            }
            for (int p = 0; p < disk->childCount(); ++p) {
                disk->child(p)->setCheckState(0, Qt::Unchecked);
                disk->child(p)->setDisabled(on);
            }
            continue;
        }
        m_systemBackup = on;
        QList<QTreeWidgetItem*> chosen;
        for (int p = 0; p < disk->childCount(); ++p) {
            QTreeWidgetItem* row = disk->child(p);
            row->setDisabled(on);
            // With 1 and 3 listed for a disk that has partitions 1, 2 and 3, switching on checks 1
            // and 3, and the disk becomes partly checked.
            if (system->second.contains(row->data(0, kRolePartition).toUInt())) {
                row->setCheckState(0, systemRow->checkState(0));
                chosen.append(row);
            } else {
                row->setCheckState(0, Qt::Unchecked);
            }
        }
        // Runs after all boxes of the disk are final. When switching off, the selection is already
        // empty and this only refreshes the disk's box.
        for (QTreeWidgetItem* row : chosen) {
            UpdatePartitionSelection(row);
        }
    }
}

void CDiskPrtnWidget::NotifySelection() { emit itemsIsSelect(!m_selection.empty(), SelectionName()); }

void CDiskPrtnWidget::Detach()
{
    // A Qt parent deletes its children, so leaving it first keeps the widget alive when the window
    // is destroyed.
    setParent(nullptr);
    m_executors.NotifyLoopExit();
    m_exitTimer.start();
}

// Looks every 500 ms whether the worker has ended, so the GUI thread never blocks on it after
// Detach.
void CDiskPrtnWidget::onTimerExit()
{
    if (!m_executors.IsAllThreadsExit()) {
        return;
    }
    m_exitTimer.stop();
    disconnect(&m_exitTimer, nullptr, this, nullptr);
    // Has to stay the last statement: it can destroy the widget, after which no member may be
    // touched.
    Release();
}
