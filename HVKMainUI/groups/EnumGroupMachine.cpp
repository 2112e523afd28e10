/*
 * Shows a window with a tree of groups and their computers, from which the user picks by checking
 * rows. Groups are listed once, shortly after the window is built; a group's computers are read
 * when its row is first opened, or on OK if the group is checked but not yet read. Workers fill
 * m_groups and m_hostsByGroup under m_dataLock, and the window's methods copy from them under the
 * same lock to build rows, so workers never touch the tree. m_loading keeps listings to one at a
 * time. The window may end or rows may go while a listing is awaited, so IsEnded and persistent
 * indexes are checked after each wait.
 */
#include "EnumGroupMachine.h"

#include <QHeaderView>
#include <QPersistentModelIndex>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include "AsynExec.h"
#include "LocalEnumTree.h"
#include "Locks.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "facelib/Util.h"

namespace {

constexpr int kFirstListingMs = 30;
// The find calls receive the buffer without its length, so this must cover the longest host id and
// its terminator.
constexpr int kHostIdUnits = 40;

}  // namespace

CEnumGroupMachine::CEnumGroupMachine(QWidget* parent) : CEnumGroupMachine(QString(), parent) {}

CEnumGroupMachine::CEnumGroupMachine(const QString& excludedGroupId, QWidget* parent)
    : CQFPopWnd(parent), m_icon(Util::getResFullPath(QStringLiteral("../res/icon_pc.png"))),
      m_excludedGroupId(excludedGroupId)
{
    BuildWindow();
}

// Workers run as members of this object and write its maps, so their end is awaited before the
// members are destroyed.
CEnumGroupMachine::~CEnumGroupMachine() { m_exeMgr.WaitThreadExist(); }

void CEnumGroupMachine::BuildWindow()
{
    Init();
    AppendBtn(BTN_OK);
    AppendBtn(BTN_CANCEL);
    ShowTitleBtn(TITLE_BTN_CLOSE, true);
    SetBtnClickCB(&CEnumGroupMachine::OnButton, this);

    m_tree = new CLocalEnumTree(true, this);
    m_tree->header()->hide();
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Opening a row is left to on_expanded, which has to read a group's computers before it
    // expands the row.
    m_tree->setExpandsOnDoubleClick(false);
    m_model = new QStandardItemModel(0, 1, m_tree);
    m_tree->setModel(m_model);
    m_root = new QStandardItem(m_icon, tr("All Groups"));
    CLocalEnumTree::SetItemData(m_root, 0, ENUM_KIND_ROOT, ENUM_CHECK_NONE);
    m_model->setItem(0, m_root);
    connect(m_tree, &CLocalEnumTree::sigExpanded, this, &CEnumGroupMachine::on_expanded);

    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(0);
    layout->addWidget(m_tree);
    AppendContent(content);
    setFixedSize(450, 550);
    m_expandToggle = true;
    // The delay lets the constructor return first, so a caller can still hand over a preset before
    // the groups are listed.
    QTimer::singleShot(kFirstListingMs, this, &CEnumGroupMachine::DoInitialize);
}

int CEnumGroupMachine::OnButton(int button, void* context)
{
    auto* window = static_cast<CEnumGroupMachine*>(context);
    return window ? window->OnOk(button) : -1;
}

// Must come before the rows are made: the preset is read only while group and computer rows are
// being built, and existing rows are not updated.
void CEnumGroupMachine::SetPreset(const QMap<QString, QStringList>& preset) { m_preset = preset; }

QString CEnumGroupMachine::GetItemId(QStandardItem* item) const
{
    if (!item) {
        return QString();
    }
    return item->data(PICKER_ROLE_ID).toString();
}

// Walks the map instead of looking up the key because group ids are compared as text without
// regard to case; host ids must match exactly. For group "7", a key "7" matches but "07" does not.
bool CEnumGroupMachine::IsPreset(const QString& groupId, const QString& hostId) const
{
    if (m_preset.isEmpty()) {
        return false;
    }
    for (auto it = m_preset.constBegin(); it != m_preset.constEnd(); ++it) {
        if (it.key().compare(groupId, Qt::CaseInsensitive) == 0 && !it.value().isEmpty() &&
            it.value().contains(hostId)) {
            return true;
        }
    }
    return false;
}

// Runs a worker member and returns its result once it is done. Calls must not nest, as the inner
// one would clear m_loading and enable OK while the outer still waits; callers therefore test
// m_loading first.
template <class Member, class... A>
RESULT64 CEnumGroupMachine::RunWorker(Member member, A... args)
{
    CEnumWaiter waiter(m_tree ? m_tree->Delegate() : nullptr);
    // OK waits while a listing runs: its own listings would have to wait below this one.
    m_loading = true;
    EnableButton(BTN_OK, false);
    const RESULT64 result = RunAsynExec(static_cast<CQFSyncObj*>(&waiter), QString(), &m_exeMgr, this, member, args...);
    m_loading = false;
    EnableButton(BTN_OK, true);
    return result;
}

// ---- Groups ----

void CEnumGroupMachine::DoInitialize()
{
    if (!m_tree || !m_tree->Delegate() || m_loading) {
        return;
    }
    const RESULT64 result = RunWorker(&CEnumGroupMachine::LoadGroupsWorker);
    if (IsEnded()) {
        return;
    }
    if (result != 0) {
        COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
        shared->ShowError(result, this);
        return;
    }
    std::map<uint32_t, _Group_Data> groups;
    {
        // Copied so that the lock is not held while rows are built.
        CAutoLock lock(&m_dataLock);
        groups = m_groups;
    }
    QList<QPersistentModelIndex> presetRows;
    // The map yields ascending numeric ids, so group 2 comes before group 10, which a text order
    // would reverse.
    for (const auto& [id, group] : groups) {
        const QString idText = QString::number(id);
        const QString name = id == 0 ? tr("DefaultGroupName") : FieldText(group.Name);
        auto* row = new QStandardItem(m_icon, name);
        CLocalEnumTree::SetItemData(row, 1, ENUM_KIND_GROUP, ENUM_CHECK_UNCHECKED);
        row->setData(idText, PICKER_ROLE_ID);
        m_root->appendRow(row);
        for (auto it = m_preset.constBegin(); it != m_preset.constEnd(); ++it) {
            if (it.key().compare(idText, Qt::CaseInsensitive) == 0) {
                presetRows << QPersistentModelIndex(row->index());
                break;
            }
        }
    }
    m_tree->expand(m_root->index());
    // Preset groups are opened right away, one listing after another, because their checked
    // computers exist as rows only once loaded, and GetCheckedHostsByGroup reads nothing but rows.
    for (const QPersistentModelIndex& index : presetRows) {
        if (IsEnded()) {
            return;
        }
        if (index.isValid()) {
            on_expanded(index);
        }
    }
}

RESULT64 CEnumGroupMachine::LoadGroupsWorker()
{
    // Remains the result when there is no group besides the excluded one, so DoInitialize reports
    // an error instead of showing an empty root.
    RESULT64 result = PICKER_E_NO_GROUPS;
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    const QStringList ids = shared->GetGroupIds(true, true);
    for (const QString& idText : ids) {
        if (idText == m_excludedGroupId) {
            continue;
        }
        const uint32_t id = idText.toUInt();
        _Group_Data group{};
        result = shared->GetGroupInfo(id, &group);
        if (result == 0) {
            CAutoLock lock(&m_dataLock);
            m_groups[id] = group;
        }
    }
    return result;
}

// ---- Computers ----

bool CEnumGroupMachine::IsGroupLoaded(uint32_t groupId)
{
    // An entry with an empty list counts as loaded here, so OK does not ask again for a group
    // known to have no computers; on_expanded does ask again.
    CAutoLock lock(&m_dataLock);
    return m_hostsByGroup.count(groupId) != 0;
}

void CEnumGroupMachine::on_expanded(const QModelIndex& index)
{
    if (!m_model || !m_tree || !index.isValid()) {
        return;
    }
    // One listing at a time: the tree ignores clicks meanwhile, and a call that still
    // arrives changes nothing.
    if (m_loading) {
        return;
    }
    // Loading waits for a worker, after which neither the index nor the row pointer can be relied
    // on; only this persistent index is used from then on.
    const QPersistentModelIndex kept(index);
    QStandardItem* row = m_model->itemFromIndex(index);
    if (row && CLocalEnumTree::GetItemData(row).kind == ENUM_KIND_GROUP) {
        const uint32_t groupId = GetItemId(row).toUInt();
        bool load = false;
        {
            CAutoLock lock(&m_dataLock);
            const auto it = m_hostsByGroup.find(groupId);
            // A non-empty list means the computer rows were already added, so skipping the load
            // also prevents duplicate rows.
            load = it == m_hostsByGroup.end() || it->second.isEmpty();
        }
        if (load) {
            LoadGroupRow(row);
            if (IsEnded() || !kept.isValid()) {
                return;
            }
        }
    }
    // While the flag is set, a call flips the row between open and closed. OnOk clears it to load
    // computers without changing what is expanded.
    if (m_expandToggle) {
        if (m_tree->isExpanded(kept)) {
            m_tree->collapse(kept);
        } else {
            m_tree->expand(kept);
        }
    }
}

bool CEnumGroupMachine::LoadGroupRow(QStandardItem* row)
{
    const QPersistentModelIndex kept(row->index());
    const QString groupIdText = GetItemId(row);
    const uint32_t groupId = groupIdText.toUInt();
    // Computers without a preset inherit this state, so loading a checked group yields checked
    // computers.
    const int32_t groupState = CLocalEnumTree::GetItemData(row).checkState;
    m_tree->Delegate()->SetLoadingIndex(kept);
    const RESULT64 result = RunWorker(&CEnumGroupMachine::LoadGroupHostsWorker, static_cast<unsigned>(groupId));
    if (IsEnded() || !kept.isValid()) {
        return false;
    }
    // Running out of hosts is the normal end of a listing, not an error to show.
    if (result != 0 && ResultKind(result) != KIND_NO_MORE) {
        COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
        shared->ShowError(result, this);
        return false;
    }
    QVector<_HOST_INFO_DATA> hosts;
    {
        CAutoLock lock(&m_dataLock);
        hosts = m_hostsByGroup[groupId];
    }
    if (hosts.isEmpty()) {
        // With no computers to show, the row loses its expandable mark, and this still counts as
        // success.
        ItemData data = CLocalEnumTree::GetItemData(row);
        data.expandable = 0;
        CLocalEnumTree::SetItemDataRaw(row, data);
        return true;
    }
    QStandardItem* lastPreset = nullptr;
    for (const _HOST_INFO_DATA& host : hosts) {
        const QString hostId = FieldText(host.HOSTID);
        auto* computer = new QStandardItem(m_icon, FieldText(host.ComputerName));
        // With an unchecked group and a preset naming only host A, A starts checked and its
        // sibling B unchecked.
        const bool preset = IsPreset(groupIdText, hostId);
        CLocalEnumTree::SetItemData(computer, 0, ENUM_KIND_COMPUTER, preset ? ENUM_CHECK_CHECKED : groupState);
        computer->setData(hostId, PICKER_ROLE_ID);
        row->appendRow(computer);
        if (preset) {
            lastPreset = computer;
        }
    }
    // Done once, after the loop, when all sibling rows are in place.
    if (lastPreset) {
        m_tree->Delegate()->PropagateCheckState(lastPreset);
    }
    return true;
}

// Runs on the worker and leaves its list in m_hostsByGroup for LoadGroupRow. The result is that of
// the last find call, so a computer whose record cannot be read is merely left out and the listing
// goes on.
RESULT64 CEnumGroupMachine::LoadGroupHostsWorker(unsigned groupId)
{
    COvAutoPtr<IUINodeMgr> nodeMgr;
    {
        COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
        nodeMgr.Attach(shared->GetNodeMgr());
    }
    if (!nodeMgr) {
        return PICKER_E_NO_NODEMGR;
    }
    QVector<_HOST_INFO_DATA> hosts;
    char16_t hostId[kHostIdUnits] = {};
    uint32_t handle = 0;
    RESULT64 result = nodeMgr->FindFirstGroupHost(groupId, hostId, &handle);
    while (ResultKind(result) == 0 && !IsEnded()) {
        _HOST_INFO_DATA host{};
        if (nodeMgr->GetHostInfo(hostId, &host) == 0) {
            hosts.append(host);
        }
        // Cleared so that nothing of the previous id remains in the buffer when the next one is
        // shorter.
        std::fill(std::begin(hostId), std::end(hostId), u'\0');
        result = nodeMgr->FindNextGroupHost(handle, hostId);
    }
    // The facade closes the handle of an empty group itself: a failing close is no fault.
    if (handle != 0) {
        nodeMgr->FindClose(handle);
    }
    // A listing that failed part-way keeps nothing, so that the next expansion (or OK)
    // asks again instead of showing a group cut short.
    if ((result == 0 || ResultKind(result) == KIND_NO_MORE) && !IsEnded()) {
        CAutoLock lock(&m_dataLock);
        // Replaces the whole list, so reading a group again cannot double its computers.
        m_hostsByGroup[groupId] = hosts;
    }
    return result;
}

// ---- Confirming ----

int CEnumGroupMachine::OnOk(int button)
{
    if (button == BTN_CANCEL) {
        return 0;
    }
    if (!m_root || !m_tree) {
        return 0;
    }
    // The listing under way must finish first, since on_expanded would ignore the groups still to
    // be loaded.
    if (m_loading) {
        return -1;
    }
    // Checked groups never opened have no computer rows yet. They are collected before any is
    // loaded, because each load waits and rows could change during the walk.
    QList<QPersistentModelIndex> unloaded;
    for (int i = 0; i < m_root->rowCount(); ++i) {
        QStandardItem* group = m_root->child(i);
        if (group && CLocalEnumTree::GetItemData(group).checkState == ENUM_CHECK_CHECKED &&
            !IsGroupLoaded(GetItemId(group).toUInt())) {
            unloaded << QPersistentModelIndex(group->index());
        }
    }
    m_expandToggle = false;
    for (const QPersistentModelIndex& index : unloaded) {
        if (IsEnded()) {
            break;
        }
        // The new rows inherit the group's checked state, which is how GetCheckedHostsByGroup
        // comes to include them.
        on_expanded(index);
    }
    return 0;
}

// Reads the check states of computer rows alone, so it is complete only after OnOk has loaded the
// checked groups. Groups with no checked computer are left out: if group 3 has A checked and B
// not, and group 4 has none checked, the result is just "3" with A.
QMap<QString, QStringList> CEnumGroupMachine::GetCheckedHostsByGroup() const
{
    QMap<QString, QStringList> checked;
    for (int i = 0; m_root && i < m_root->rowCount(); ++i) {
        QStandardItem* group = m_root->child(i);
        QStringList ids;
        for (int j = 0; group && j < group->rowCount(); ++j) {
            QStandardItem* computer = group->child(j);
            if (computer && CLocalEnumTree::GetItemData(computer).checkState == ENUM_CHECK_CHECKED) {
                ids << GetItemId(computer);
            }
        }
        if (!ids.isEmpty()) {
            checked.insert(GetItemId(group), ids);
        }
    }
    return checked;
}
