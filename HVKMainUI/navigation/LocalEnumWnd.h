// The network browser: a modal pop-up with the tree "Network" > workgroups > computers that
// hands the computers the user picked to the window that opened it. Workgroups are listed
// when it opens, the computers of a workgroup the first time it is expanded, each listing on
// a worker while the loading animation turns beside the item (mouse input on the tree is
// ignored meanwhile). In the console's own view the lists are what this computer sees of
// the LAN; otherwise what the console service sees, one entry per call. "All Computers" is
// always the last workgroup and is always listed from this computer's view.
//
// Multiple selection shows check boxes and picks any number of computers; single selection
// picks the one computer last clicked. The window releases itself: the opener runs it,
// reads the result (2: OK) and the picked computers, and never deletes it; once its
// workers have ended after its run, it goes (see CLivePopWnd).
#pragma once

#include <QIcon>
#include <QMap>
#include <QStringList>
#include <QVector>

#include "EventMutex.h"
#include "LivePopWnd.h"
#include "interfaces/IUINodeMgr.h"

class CLocalEnumDelegate;
class CLocalEnumTree;
class QStandardItem;
class QStandardItemModel;

// The computers already listed per tree item, under a lock of its own.
class CEMap {
public:
    // Replaces the key's value.
    void Insert(QStandardItem* key, const QVector<_Host_Net_Info>& value);
    // A copy of the key's value, empty when the key is missing.
    QVector<_Host_Net_Info> Value(QStandardItem* key);

private:
    CEventMutex m_lock;
    QMap<QStandardItem*, QVector<_Host_Net_Info>> m_map;
};

class CLocalEnumWnd : public CLivePopWnd {
    Q_OBJECT
public:
    // Builds the window and queues the first listing (30 ms later, while it runs).
    CLocalEnumWnd(bool multiSelect, bool localView, QWidget* parent = nullptr);

    // The computers whose check state is 2, workgroup by workgroup in tree order; one
    // checked under two workgroups is there twice.
    QVector<_Host_Net_Info> GetCheckedHosts() const;
    // Makes sure the window releases itself once its workers have ended (its end of run
    // does so already; a window that never ran needs this).
    void StartCloseTimer();

    // The button callback: 0 lets the pressed button end the pop-up, -1 keeps it open.
    int OnOk(int buttonId);
    static int OnButton(int buttonId, void* context);

    CLocalEnumTree* Tree() const { return m_tree; }
    QStandardItemModel* Model() const { return m_model; }
    QStandardItem* Root() const { return m_root; }
    bool IsMultiSelect() const { return m_multiSelect; }
    bool IsLocalView() const { return m_localView; }

public slots:
    void on_expanded(const QModelIndex& index);
    void DoInitialize();

protected:
    ~CLocalEnumWnd() override;

private:
    void BuildWindow();
    void BuildModel();
    // Workers.
    RESULT64 EnumNetGroups(bool localView);
    RESULT64 EnumNetHosts(QString workgroup, bool localView);
    template <class Member, class... A>
    RESULT64 RunAsync(Member member, A... args);

    const bool m_multiSelect;
    const bool m_localView;
    COvAutoPtr<IUINodeMgr> m_nodeMgr;
    CLocalEnumTree* m_tree = nullptr;
    QStandardItemModel* m_model = nullptr;
    QStandardItem* m_root = nullptr;
    CLocalEnumDelegate* m_delegate = nullptr;
    CEMap m_listed;
    // What the running worker delivers, under the result lock.
    QVector<_Host_Net_Info> m_hosts;
    QStringList m_groupNames;
    CEventMutex m_resultLock;
    QIcon m_icon;
    // The window's native id, read on the GUI thread before a worker starts.
    uintptr_t m_windowId = 0;
};
