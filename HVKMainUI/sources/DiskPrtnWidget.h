// The disk page of a one-computer task: a tree of the computer's disks and partitions,
// asked of the remote disk module on a worker, from which partitions are checked (or the
// "System backup" row, the partitions the computer starts from). It reports every change
// of the selection with its name, writes the selection as the task's "volumes" entries and
// checks again the partitions of a saved task that still match.
//
// It is an IOVObject as well: the creator holds the first reference, and Detach lets it
// outlive its window until its worker has ended (it is a live object meanwhile).
#pragma once

#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <map>

#include "JBuilder.h"
#include "OVObject.h"
#include "facelib/QFBaseSynExecuter.h"
#include "interfaces/IUIRemoteDiskMgr.h"

class CQFTreeWidget;
class CQFWaitBtn;
class QTreeWidgetItem;

class CDiskPrtnWidget : public QWidget, public virtual IOVObject {
    Q_OBJECT
public:
    // Item data of the rows (column 0).
    static constexpr int kRoleTag = Qt::UserRole;            // 255 system row, else DiskNo
    static constexpr int kRolePartition = Qt::UserRole + 1;  // PartitionNo
    static constexpr int kRoleDynamic = Qt::UserRole + 3;    // disk row: "bIsDynamic"
    static constexpr int kSystemRowTag = 255;

    CDiskPrtnWidget(QWidget* parent, const QString& computerId, const CJBuilder& savedVolumes,
                    const QString& rootCaption);

    RESULT64 Initialize();
    // Runs the query on the worker while the events go on, then fills the tree or shows the
    // error. GUI thread, once.
    RESULT64 LoadDisks();
    // The requests to the remote disk module (worker thread).
    RESULT64 QueryDisks();
    // The root of volumes becomes the array of the selection's entries (untouched when
    // nothing is selected).
    void WriteSelection(CJBuilder& volumes);
    // Leaves the parent, ends the waits and goes once the worker has ended.
    void Detach();
    bool IsSystemZaruvo() const { return m_systemBackup; }
    QString SelectionName() const;
    CQFTreeWidget* Tree() const { return m_tree; }

signals:
    void itemsIsSelect(bool, QString = QString());

public slots:
    void onItemClicked(QTreeWidgetItem* item, int column);
    void onItemChanged(QTreeWidgetItem* item, int column);
    void onTimerExit();

protected:
    ~CDiskPrtnWidget() override;

private:
    void CreateTree();
    RESULT64 FillTree();
    void ApplySavedSelection();
    bool FindSystemPartitions();
    void BuildDiskOrder();
    void FillDisks();
    void ToggleCheck(QTreeWidgetItem* row);
    void UpdatePartitionSelection(QTreeWidgetItem* row);
    void UpdateDiskCheckState(QTreeWidgetItem* disk);
    void OnSystemZaruvoToggled(QTreeWidgetItem* row);
    void NotifySelection();
    void ConnectTree();
    void DisconnectTree();

    uint32_t DiskCount() const { return m_diskCount; }
    CJsonRef DiskAt(uint32_t index) const;
    int32_t DiskNoAt(uint32_t index) const;
    // The partition reply's "KV_PARTITIONINFO" of a disk (absent without a reply).
    CJsonRef PartitionsOf(int32_t diskNo) const;
    bool HasPartitionReply(int32_t diskNo) const;

    QString m_computerId;
    std::u16string m_computerIdText;  // "HostId"; empty when there is no id
    QString m_rootCaption;
    CJBuilder m_savedVolumes;
    COvAutoPtr<IUIRemoteDiskMgr> m_remote;
    uint32_t m_diskCount = 0;
    IJBuilder* m_disksReply = nullptr;
    std::map<int32_t, IJBuilder*> m_partitionReplies;
    std::map<int32_t, bool> m_dynamic;
    std::map<int32_t, QList<uint32_t>> m_systemPartitions;
    std::map<int32_t, QList<uint32_t>> m_selection;
    std::map<int32_t, QList<uint32_t>> m_preselection;
    bool m_systemBackup = false;
    bool m_savedSelection = false;
    QList<uint32_t> m_diskOrder;

    CQFTreeWidget* m_tree = nullptr;
    QTreeWidgetItem* m_root = nullptr;
    CQFWaitBtn* m_wait = nullptr;
    CAsyncExeMgr m_executors;
    QTimer m_exitTimer;
};
