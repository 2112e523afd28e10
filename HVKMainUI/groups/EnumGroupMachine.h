// The computer picker: a modal pop-up with the tree "All Groups" > groups > computers, each
// group and computer with a check box. The groups are read when the window opens, the
// computers of a group the first time it is expanded (or at OK, for a group checked but
// never expanded), each on a worker while the loading animation turns beside the row.
//
// The opener may preset checked computers per group, sets the title and, where it wants,
// the caption of button 4 (ResetBtnText), runs the window and, on result 4, reads the
// checked computers per group. A computer of two groups is picked in each on its own.
#pragma once

#include <QIcon>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <map>

#include "EventMutex.h"
#include "facelib/QFBaseSynExecuter.h"
#include "facelib/QFPopWnd.h"
#include "interfaces/IUINodeMgr.h"

class CLocalEnumDelegate;
class CLocalEnumTree;
class QModelIndex;
class QStandardItem;
class QStandardItemModel;

// Role of a row's id text: the decimal group id of a group row, the host id of a computer.
constexpr int PICKER_ROLE_ID = Qt::UserRole + 2;

// The group loader's result when no group could be asked for; the host loader's without
// the host manager.
constexpr RESULT64 PICKER_E_NO_GROUPS = 0xf70001;
constexpr RESULT64 PICKER_E_NO_NODEMGR = 0x10e0001;

class CEnumGroupMachine : public CQFPopWnd {
    Q_OBJECT
public:
    // Every group is listed.
    explicit CEnumGroupMachine(QWidget* parent = nullptr);
    // Every group but the one whose decimal id text is excludedGroupId (exact).
    CEnumGroupMachine(const QString& excludedGroupId, QWidget* parent = nullptr);
    // Waits for the window's workers before anything else goes.
    ~CEnumGroupMachine() override;

    // Group id text (decimal) -> host ids checked when the window opens; call before Run.
    void SetPreset(const QMap<QString, QStringList>& preset);
    // Group id text -> the ids of its checked computer rows, in row order; groups without
    // one are absent.
    QMap<QString, QStringList> GetCheckedHostsByGroup() const;

    // The button callback: 0 lets the pop-up close with the pressed button.
    int OnOk(int button);
    static int OnButton(int button, void* context);

    // The row's id text; empty for a null row or one without.
    QString GetItemId(QStandardItem* item) const;
    // The preset names hostId (exact) under groupId (letter case ignored).
    bool IsPreset(const QString& groupId, const QString& hostId) const;

    // The tree (tests).
    CLocalEnumTree* Tree() const { return m_tree; }
    QStandardItemModel* Model() const { return m_model; }
    QStandardItem* Root() const { return m_root; }
    // True while a worker lists groups or computers.
    bool IsLoading() const { return m_loading; }

public slots:
    // Lists the groups and fills the tree (30 ms after construction).
    void DoInitialize();
    // A group row: its computers are listed the first time, then the row opens or closes.
    void on_expanded(const QModelIndex& index);

private:
    void BuildWindow();
    // Runs the computers' listing of the group row; false when it failed.
    bool LoadGroupRow(QStandardItem* groupRow);
    bool IsGroupLoaded(uint32_t groupId);

    // Workers.
    RESULT64 LoadGroupsWorker();
    RESULT64 LoadGroupHostsWorker(unsigned groupId);
    template <class Member, class... A>
    RESULT64 RunWorker(Member member, A... args);

    CAsyncExeMgr m_exeMgr;
    CLocalEnumTree* m_tree = nullptr;
    QStandardItemModel* m_model = nullptr;
    QStandardItem* m_root = nullptr;
    QIcon m_icon;
    // What the workers deliver, under m_dataLock.
    std::map<uint32_t, _Group_Data> m_groups;
    std::map<uint32_t, QVector<_HOST_INFO_DATA>> m_hostsByGroup;
    CEventMutex m_dataLock;
    QString m_excludedGroupId;
    QMap<QString, QStringList> m_preset;
    bool m_expandToggle = false;
    bool m_loading = false;
};
