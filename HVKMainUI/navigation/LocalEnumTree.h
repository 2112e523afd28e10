// The tree of the network browser and of the computer picker: items of a QStandardItemModel
// that carry their "ItemData" (kind, check state, arrow) under role 257, painted and
// clicked through CLocalEnumDelegate. With check boxes (multiple selection) a click toggles
// an item and the state runs down to every descendant and up through the ancestors; without
// them a click picks the one computer. The delegate also shows the loading animation beside
// the item being listed while a worker runs with a CEnumWaiter.
//
// Two forms of ItemData share this code: the browser's, whose root (kind 0, check state 0)
// is recomputed like any other item, and the picker's, whose rows of kind 0 with check
// state -1 show no check box, cannot be toggled and stop the upward recomputation
// unchanged.
#pragma once

#include <QList>
#include <QMetaType>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTimer>
#include <cstdint>

#include "facelib/QFItemViews.h"
#include "facelib/QFSyncObj.h"
#include "interfaces/IUINodeMgr.h"

class QStandardItem;
class QStandardItemModel;
class CLocalEnumTree;

// Roles of the tree's items.
constexpr int ENUM_ROLE_ITEM_DATA = Qt::UserRole + 1;  // ItemData
constexpr int ENUM_ROLE_HOST = Qt::UserRole + 2;       // _Host_Net_Info of a computer

// Kinds of an item.
constexpr uint8_t ENUM_KIND_ROOT = 0;       // the browser's root; the picker's rows without a box
constexpr uint8_t ENUM_KIND_GROUP = 1;      // a workgroup, or a group of the picker
constexpr uint8_t ENUM_KIND_COMPUTER = 2;

// Check states: Qt's, and -1 for an item without a check box.
constexpr int32_t ENUM_CHECK_NONE = -1;
constexpr int32_t ENUM_CHECK_UNCHECKED = 0;
constexpr int32_t ENUM_CHECK_PARTLY = 1;
constexpr int32_t ENUM_CHECK_CHECKED = 2;

struct ItemData {
    uint8_t kind = 0;
    int32_t checkState = 0;
    uint8_t expandable = 0;  // nonzero: the item shows an expand arrow and reacts to it
};
Q_DECLARE_METATYPE(ItemData)
Q_DECLARE_METATYPE(_Host_Net_Info)

class CLocalEnumDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CLocalEnumDelegate(CLocalEnumTree* tree);
    ~CLocalEnumDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The base's size with a height of 35.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A press or a double click goes to HandleMouse, never consumed. Keys as the tree's view
    // hands them: Right or + opens a node (listing its children, as a click on its arrow
    // does), Left or - closes it, Space checks or unchecks an item (the picker) or picks it (the
    // browser), as a click on it does.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The animation runs (30 ms) and mouse input on the tree is ignored meanwhile.
    void StartLoading();
    void StopLoading();
    bool IsLoading() const { return m_loading; }
    // The row the animation is drawn on; an invalid one draws it on the top row.
    void SetLoadingIndex(const QModelIndex& index);
    QModelIndex LoadingIndex() const { return m_loadingIndex; }

    // Gives every descendant the item's check state, then recomputes the ancestors: 2 when
    // all children are 2, 0 when none is 1 or 2, else 1; a kind-0 ancestor without a box
    // (-1) ends the walk unchanged.
    void PropagateCheck(QStandardItem* item);
    void PropagateCheckState(QStandardItem* item) { PropagateCheck(item); }

    // Where the arrow and the check box of a row lie (its rectangle in the view).
    QRect ArrowArea(const QRect& row, const QModelIndex& index) const;
    QRect CheckArea(const QRect& row, const QModelIndex& index) const;
    // 10 pixels per level, from 10 at the top level.
    static int IndentOf(const QModelIndex& index);

signals:
    void sigExpanded(const QModelIndex& index);
    void sigClicked(QStandardItem* item);

private slots:
    void on_timeout();

private:
    void HandleMouse(QMouseEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index, bool isDoubleClick);
    bool HandleKey(int key, QAbstractItemModel* model, const QModelIndex& index);
    // A click's or Space's effect on an item: its check mark toggled, or the one computer picked.
    void Toggle(QStandardItem* item);
    static void SetChildrenCheck(QStandardItem* item, int32_t state);
    static void UpdateParentCheck(QStandardItem* item);
    void PickOnly(QStandardItem* chosen);

    CLocalEnumTree* m_tree;
    QPixmap m_collapsedArrow;
    QPixmap m_expandedArrow;
    QPixmap m_checks[3];
    QList<QPixmap> m_loadingFrames;
    mutable int m_frame = 0;
    bool m_loading = false;
    QTimer m_timer;
    QPersistentModelIndex m_loadingIndex;
};

class CLocalEnumTree : public CQFTreeView {
    Q_OBJECT
public:
    // multiSelect: check boxes on every item.
    explicit CLocalEnumTree(bool multiSelect, QWidget* parent = nullptr);
    ~CLocalEnumTree() override;

    bool ShowsCheckBoxes() const { return m_checkBoxes; }
    CLocalEnumDelegate* Delegate() const { return m_delegate; }
    QStandardItemModel* StandardModel() const;

    static void SetItemData(QStandardItem* item, uint8_t expandable, uint8_t kind, int32_t checkState);
    static void SetItemDataRaw(QStandardItem* item, const ItemData& data);
    // All zero when the item carries none.
    static ItemData GetItemData(const QStandardItem* item);

signals:
    void sigExpanded(const QModelIndex& index);
    void sigClicked(QStandardItem* item);

public slots:
    void on_expanded(const QModelIndex& index);
    void on_clicked(QStandardItem* item);

private:
    bool m_checkBoxes;
    CLocalEnumDelegate* m_delegate;
};

// The wait indicator of a listing: the delegate's animation runs while the worker does.
class CEnumWaiter : public CQFSyncObj {
public:
    explicit CEnumWaiter(CLocalEnumDelegate* delegate);
    ~CEnumWaiter() override;
    void run(CQFEvtLoop* loop) override;
    void exit(CQFEvtLoop* loop) override;

private:
    CLocalEnumDelegate* m_delegate;
};
