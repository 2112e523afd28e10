/*
 * Shows a window in which workgroups and their computers are listed on demand and, with multiple
 * selection, checked. RunAsync hands each listing to a job that fills m_groupNames or m_hosts
 * under m_resultLock; when it returns, the caller takes the same lock, builds tree items from the
 * list and clears it. DoInitialize has to come first, because its job obtains the node manager
 * without which on_expanded lists nothing. Confirming lists the checked workgroups not yet
 * expanded, after which GetCheckedHosts can collect the result from the tree. After each wait
 * IsEnded is tested before the tree is touched, since the window may have been closed meanwhile.
 */
#include "LocalEnumWnd.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include "AsynExec.h"
#include "LocalEnumTree.h"
#include "Locks.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/Util.h"

namespace {

constexpr int kFirstListingMs = 30;
constexpr int kWorkgroupUnits = 260;
constexpr int kNameUnits = 128;
constexpr int kLoadingStepMs = 100;

// EnumNetGroups adds the same constant as a group name, so the text of that item is recognised
// here when it is expanded.
bool IsAllComputers(const QString& workgroup)
{
    return workgroup.compare(QString::fromUtf16(NET_ALL_COMPUTERS), Qt::CaseInsensitive) == 0;
}

}  // namespace

// ---- CEMap ----

void CEMap::Insert(QStandardItem* key, const QVector<_Host_Net_Info>& value)
{
    CAutoLock lock(&m_lock);
    m_map.insert(key, value);
}

// Returns a copy, so the caller can work on it after the lock is gone. A key that was never
// inserted gives an empty list, which on_expanded and OnOk take to mean not listed yet.
QVector<_Host_Net_Info> CEMap::Value(QStandardItem* key)
{
    CAutoLock lock(&m_lock);
    return m_map.value(key);
}

// ---- CLocalEnumWnd ----

CLocalEnumWnd::CLocalEnumWnd(bool multiSelect, bool localView, QWidget* parent)
    : CLivePopWnd(parent), m_multiSelect(multiSelect), m_localView(localView),
      m_icon(Util::getResFullPath(QStringLiteral("../res/icon_pc.png")))
{
    BuildWindow();
}

// Jobs started by RunAsync call members of this object, so the wait has to come before those
// members are destroyed.
CLocalEnumWnd::~CLocalEnumWnd() { ExeMgr()->WaitThreadExist(); }

void CLocalEnumWnd::BuildWindow()
{
    Init();
    SetWindowTitle(tr("Browse"));
    AppendBtn(BTN_CONFIRM);
    AppendBtn(BTN_CANCEL);
    ShowTitleBtn(TITLE_BTN_CLOSE, true);
    SetBtnClickCB(&CLocalEnumWnd::OnButton, this);
    BuildModel();
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(0);
    layout->addWidget(m_tree);
    AppendContent(content);
    // Runs from the event loop, hence after the constructor has finished, and the window can
    // appear before the first listing starts.
    QTimer::singleShot(kFirstListingMs, this, &CLocalEnumWnd::DoInitialize);
    SetWndFixedSize(QStringLiteral("local-enum-window"), QSize(450, 550), QStringLiteral("window-size"));
}

void CLocalEnumWnd::BuildModel()
{
    m_tree = new CLocalEnumTree(m_multiSelect, this);
    m_tree->header()->hide();
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The delegate already reports a double click and on_expanded acts on it; the view's own
    // expansion would make the node change state twice.
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->setIndentation(0);
    m_delegate = m_tree->Delegate();
    m_model = new QStandardItemModel(0, 1, m_tree);
    m_tree->setModel(m_model);
    m_root = new QStandardItem(m_icon, tr("Network"));
    CLocalEnumTree::SetItemData(m_root, 1, ENUM_KIND_ROOT, ENUM_CHECK_UNCHECKED);
    m_model->setItem(0, m_root);
    connect(m_tree, &CLocalEnumTree::sigExpanded, this, &CLocalEnumWnd::on_expanded);
}

// The waiter is a local object, valid until RunAsynExec returns. Arguments are taken by value, so
// a job gets its own workgroup name and not a reference to the caller's.
template <class Member, class... A>
RESULT64 CLocalEnumWnd::RunAsync(Member member, A... args)
{
    CEnumWaiter waiter(m_delegate);
    return RunAsynExec(static_cast<CQFSyncObj*>(&waiter), QString(), ExeMgr(), this, member, args...);
}

// A plain function for the button callback; the context is the window pointer passed to
// SetBtnClickCB.
int CLocalEnumWnd::OnButton(int buttonId, void* context)
{
    auto* window = static_cast<CLocalEnumWnd*>(context);
    return window ? window->OnOk(buttonId) : -1;
}

void CLocalEnumWnd::StartCloseTimer() { UnRun(); }

// ---- Workgroups ----

void CLocalEnumWnd::DoInitialize()
{
    if (!m_delegate) {
        return;
    }
    // Taken here, before any job starts, because winId() may create the native window, which
    // belongs on the GUI thread. EnumNetHosts later passes the stored value on.
    m_windowId = static_cast<uintptr_t>(winId());
    const RESULT64 result = RunAsync(&CLocalEnumWnd::EnumNetGroups, m_localView);
    if (IsEnded()) {
        return;
    }
    // KIND_NO_MORE marks the normal end of an enumeration and is not shown as an error.
    if (result != 0 && ResultKind(result) != KIND_NO_MORE) {
        COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
        shared->ShowError(result, this);
        return;
    }
    CAutoLock lock(&m_resultLock);
    for (const QString& name : m_groupNames) {
        auto* item = new (std::nothrow) QStandardItem(m_icon, name);
        if (!item) {
            return;
        }
        CLocalEnumTree::SetItemData(item, 1, ENUM_KIND_GROUP, ENUM_CHECK_UNCHECKED);
        m_root->appendRow(item);
    }
    m_groupNames.clear();
    m_tree->expand(m_root->index());
}

RESULT64 CLocalEnumWnd::EnumNetGroups(bool localView)
{
    {
        COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
        m_nodeMgr.Attach(shared->GetNodeMgr());
    }
    if (!m_nodeMgr) {
        HVK_RAISE(KIND_NO_INTERFACE);
    } else {
        CAutoLock lock(&m_resultLock);
        if (localView) {
            INames* names = nullptr;
            if (m_nodeMgr->GetLocalNetGroups(&names) == 0 && names) {
                for (uint32_t i = 0; i < names->GetCount(); ++i) {
                    if (const char16_t* name = names->GetName(i)) {
                        m_groupNames << QString::fromUtf16(name);
                    }
                }
            }
            // Tested apart from the result code, so that a list handed out by a failing call is
            // released too.
            if (names) {
                names->Release();
            }
        } else {
            char16_t name[kNameUnits] = {};
            // Goes in as the number of entries wanted and comes back as the number delivered,
            // which is why it is set to 1 again before each further call.
            uint64_t count = 1;
            uint32_t handle = 0;
            RESULT64 code = m_nodeMgr->FindFirstNetGroup(&count, name, &handle);
            if (code != 0 && ResultKind(code) != KIND_NO_MORE) {
                RaiseFailure(__FILE__, __LINE__, code);
            }
            // Every entry delivered counts, the last short page's included.
            while ((code == 0 || ResultKind(code) == KIND_NO_MORE) && count > 0) {
                m_groupNames << FieldText(name);
                // The test comes after the append. If the third of three groups arrives with
                // KIND_NO_MORE and a count of 1, it is added first and then the loop ends.
                if (code != 0 || IsEnded()) {
                    break;
                }
                // Cleared so that a shorter name cannot keep the tail of a longer one before it.
                std::fill(std::begin(name), std::end(name), u'\0');
                count = 1;
                code = m_nodeMgr->FindNextNetGroup(&handle, &count, name);
            }
            // A handle written by the first call is closed, also over an empty list.
            if (handle != 0) {
                m_nodeMgr->FindClose(handle);
            }
        }
    }
    // The lock of the branch above has been released at this point. The entry for all computers is
    // added in both views, after the names found, and so becomes the last row.
    CAutoLock lock(&m_resultLock);
    m_groupNames << QString::fromUtf16(NET_ALL_COMPUTERS);
    return 0;
}

// ---- Computers ----

void CLocalEnumWnd::on_expanded(const QModelIndex& index)
{
    if (!m_tree || !index.isValid()) {
        return;
    }
    if (m_model && m_nodeMgr && m_delegate) {
        QStandardItem* item = m_model->itemFromIndex(index);
        QVector<_Host_Net_Info> listed = m_listed.Value(item);
        // The root is left out because DoInitialize fills it. A group whose listing came back
        // empty stays empty in m_listed, so it is asked again at the next request.
        if (item && listed.isEmpty() && item != m_root) {
            const RESULT64 result = RunAsync(&CLocalEnumWnd::EnumNetHosts, item->text(), m_localView);
            if (IsEnded()) {
                return;
            }
            CAutoLock lock(&m_resultLock);
            ItemData data = CLocalEnumTree::GetItemData(item);
            if (result != 0 && ResultKind(result) != KIND_NO_MORE) {
                if (m_hosts.isEmpty()) {
                    // A failed listing that brought no computers takes the arrow away, so arrow
                    // clicks no longer ask for this group.
                    data.expandable = 0;
                    CLocalEnumTree::SetItemDataRaw(item, data);
                }
            } else {
                for (const _Host_Net_Info& host : m_hosts) {
                    auto* child = new (std::nothrow) QStandardItem(m_icon, FieldText(host.Name));
                    if (!child) {
                        HVK_RAISE(KIND_FAILED);
                        break;
                    }
                    // New computers take over the group's state: under a group at 2 each starts at
                    // 2. OnOk relies on this to get the computers of a checked but unopened group.
                    CLocalEnumTree::SetItemData(child, 0, ENUM_KIND_COMPUTER, data.checkState);
                    child->setData(QVariant::fromValue(host), ENUM_ROLE_HOST);
                    listed.append(host);
                    item->appendRow(child);
                }
                m_listed.Insert(item, listed);
            }
            m_hosts.clear();
        }
    }
    // The one signal serves both directions: an open node is closed, a closed one is opened with
    // the children just added.
    if (m_tree->isExpanded(index)) {
        m_tree->collapse(index);
    } else {
        m_tree->expand(index);
    }
}

RESULT64 CLocalEnumWnd::EnumNetHosts(QString workgroup, bool localView)
{
    if (workgroup.isEmpty() || !m_nodeMgr) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    CAutoLock lock(&m_resultLock);
    m_hosts.clear();
    char16_t name[kWorkgroupUnits] = {};
    // The buffer starts zeroed and the limit of 259 leaves its last unit untouched, so even a name
    // that is too long stays terminated.
    CopyQStringToBuffer(workgroup, name, kWorkgroupUnits - 1);
    // The entry for all computers takes this path in either view, since it is no real workgroup to
    // enumerate.
    if (localView || IsAllComputers(workgroup)) {
        INames* names = nullptr;
        const RESULT64 code = m_nodeMgr->GetLocalNetHosts(name, &names, m_windowId);
        if (code != 0) {
            if (names) {
                names->Release();
            }
            return code;
        }
        for (uint32_t i = 0; names && i < names->GetCount(); ++i) {
            _Host_Net_Info host{};
            if (const char16_t* hostName = names->GetName(i)) {
                CopyToField(host.Name, QString::fromUtf16(hostName));
            }
            m_hosts.append(host);
        }
        if (names) {
            names->Release();
        }
        return 0;
    }
    _Host_Net_Info host{};
    uint64_t count = 1;
    uint32_t handle = 0;
    RESULT64 code = m_nodeMgr->FindFirstNetHost(name, &count, &host, &handle);
    if (code != 0) {
        // A group with a single computer can answer with KIND_NO_MORE and a count of 1. The host
        // is kept, and on_expanded accepts that code as success.
        if (ResultKind(code) == KIND_NO_MORE && count > 0) {
            m_hosts.append(host);
        }
        // The facade writes the handle before its first page, an empty one included.
        if (handle != 0) {
            m_nodeMgr->FindClose(handle);
        }
        return code;
    }
    m_hosts.append(host);
    while (!IsEnded()) {
        host = _Host_Net_Info{};
        count = 1;
        code = m_nodeMgr->FindNextNetHost(&handle, &count, &host);
        // The last host may come together with KIND_NO_MORE, so it is stored before the code ends
        // the loop. Another failure ends the loop too, but the hosts gathered so far stand and the
        // result is 0.
        if (code == 0 || (ResultKind(code) == KIND_NO_MORE && count > 0)) {
            m_hosts.append(host);
        }
        if (code != 0) {
            break;
        }
    }
    // Reached after a successful first call, whether the loop ran out or the window was ended.
    m_nodeMgr->FindClose(handle);
    return 0;
}

// ---- Confirming ----

int CLocalEnumWnd::OnOk(int buttonId)
{
    if (!m_tree || !m_model || !m_root || !m_delegate) {
        return -1;
    }
    // Single selection and cancelling need no computers listed in advance.
    if (!m_multiSelect || buttonId == BTN_CANCEL) {
        return 0;
    }
    CQFWaitBtn* confirm = GetBtn(BTN_CONFIRM);
    if (confirm) {
        confirm->Show(true);
    }
    // A listing already under way must finish first, because the ones started below fill the same
    // m_hosts. Events are processed in slices of up to 100 ms so that it can finish and the window
    // can still be closed.
    while (m_delegate->IsLoading() && !IsEnded()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, kLoadingStepMs);
    }
    // Checked workgroups never expanded are listed now, so that their computers come in
    // checked.
    QList<QPersistentModelIndex> unlisted;
    for (int row = 0; row < m_root->rowCount(); ++row) {
        QStandardItem* workgroup = m_root->child(row);
        if (workgroup && CLocalEnumTree::GetItemData(workgroup).checkState == ENUM_CHECK_CHECKED &&
            m_listed.Value(workgroup).isEmpty()) {
            unlisted << QPersistentModelIndex(workgroup->index());
        }
    }
    // The rows were collected beforehand as persistent indexes, because each listing adds rows to
    // the model and may let other events run in between.
    for (const QPersistentModelIndex& index : unlisted) {
        if (IsEnded()) {
            break;
        }
        // This call bypasses the delegate's input handling, which would otherwise set the row for
        // the animation.
        m_delegate->SetLoadingIndex(index);
        on_expanded(index);
    }
    if (confirm) {
        confirm->Show(false);
    }
    return 0;
}

// Reads the computers two levels below the root, so a group not listed yet contributes nothing;
// OnOk is what fills the checked ones. Duplicates are kept: a computer checked under its workgroup
// and under the entry for all computers appears twice.
QVector<_Host_Net_Info> CLocalEnumWnd::GetCheckedHosts() const
{
    QVector<_Host_Net_Info> hosts;
    if (!m_root) {
        return hosts;
    }
    for (int row = 0; row < m_root->rowCount(); ++row) {
        QStandardItem* workgroup = m_root->child(row);
        for (int i = 0; workgroup && i < workgroup->rowCount(); ++i) {
            QStandardItem* computer = workgroup->child(i);
            if (computer && CLocalEnumTree::GetItemData(computer).checkState == ENUM_CHECK_CHECKED) {
                hosts << computer->data(ENUM_ROLE_HOST).value<_Host_Net_Info>();
            }
        }
    }
    return hosts;
}
