// The file tree behind IFileTreeInterface: a QTreeWidget of the source's nodes, one row per
// node, and the choice kept as each row's own check (the row is chosen or not); the box
// shows partly checked when the rows below, or kept items below, differ from the row.
#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <atomic>
#include <memory>
#include <vector>

#include "FileTreeInterface.h"

class CFileTreeWorker;
class QTreeWidget;
class QTreeWidgetItem;

class CFileTree : public IFileTreeInterface {
    Q_OBJECT
public:
    explicit CFileTree(bool showChecks);

    QWidget* GetWidget() override;
    void Destroy() override;
    void SetFileSource(IFileSource* source) override;
    void SetSelectedItems(const std::vector<FileTreeItem>& items) override;
    RESULT64 GetSelectedItems(std::vector<FileTreeItem>& items) override;

private:
    // One DoAddItem, copied on the worker.
    struct Answer {
        bool hasNode = false;
        QNode node;
        int first = 0;
        int second = 0;
        NodeIndex index = 0;
    };

    ~CFileTree() override;

    void OnAnswer(const Answer& answer);
    void OnDone(NodeIndex index, int result, bool isError);
    void Finish();

    void OnExpanded(QTreeWidgetItem* item);
    void OnCollapsed(QTreeWidgetItem* item);
    void OnItemChanged(QTreeWidgetItem* item, int column);

    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QNode& node);
    void Request(QTreeWidgetItem* item);
    // Ends the answer for index: loaded, or (keepChildren false) back to not loaded.
    void EndRequest(NodeIndex index, bool loaded);
    void ClearChildren(QTreeWidgetItem* item);
    void SetOwnCheck(QTreeWidgetItem* item, bool on);
    void DropKeptItemsAt(const QString& path);
    bool ApplyKeptItem(QTreeWidgetItem* item);
    void RefreshChecks();
    bool HasSelection();
    RESULT64 Collect(QTreeWidgetItem* parent, bool parentOn, std::vector<FileTreeItem>& out);

    QPointer<QTreeWidget> m_view;
    const bool m_showChecks;
    std::unique_ptr<CFileTreeWorker> m_worker;
    // Read by the worker: no answers or questions are passed on once set.
    std::shared_ptr<std::atomic<bool>> m_destroyed;
    QList<IFileSource*> m_sources;  // every source given; the last is current
    QHash<NodeIndex, QTreeWidgetItem*> m_requests;
    NodeIndex m_nextIndex = 1;
    std::vector<FileTreeItem> m_kept;
    bool m_updating = false;
};
