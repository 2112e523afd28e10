// Lists, trees and tab headers of the console's pages.
#pragma once

#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QVector>
#include <QWidget>

class QLabel;

// A tree list in the console's look; with a flat look it shows no branch lines.
class CQFTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit CQFTreeWidget(QWidget* parent = nullptr);
    explicit CQFTreeWidget(bool flat, QWidget* parent = nullptr);
};

class CQFTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit CQFTreeView(QWidget* parent = nullptr);
};

class CQFTableWidget : public QTableWidget {
    Q_OBJECT
public:
    explicit CQFTableWidget(QWidget* parent = nullptr);
    CQFTableWidget(int rows, int columns, QWidget* parent = nullptr);
};

// Rows of a fixed height with the accent colour for the selection.
class CTreeItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CTreeItemDelegate(QObject* parent = nullptr, int rowHeight = 32);
    void SetRowHeight(int height) { m_rowHeight = height; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_rowHeight;
};

// A row of tab titles with a marker under the focused one. setFocusItem does not emit; a
// click on an enabled item that is not focused does, and so do the arrow keys, which move to
// the enabled item before or after it (the row is one stop of Tab and shows the focus ring
// around that item).
class CFocusTabHeader : public QWidget {
    Q_OBJECT
public:
    explicit CFocusTabHeader(QWidget* parent = nullptr);
    // index: the number sigFocusItemChanged gives for the item; id: its object name.
    void appendHeaderItem(const QString& text, int index, const QString& id = QString());
    void setFocusItem(int index);
    int focusItem() const { return m_focus; }
    void setItemEnabled(int index, bool enabled);
    bool isItemEnabled(int index) const;
    int count() const { return m_items.size(); }
    // The title widget of an item (for tests and styling), or null.
    QWidget* itemWidget(int index) const;

signals:
    void sigFocusItemChanged(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Item {
        int index;
        QLabel* label;
        bool enabled;
    };
    void Restyle();

    QVector<Item> m_items;
    int m_focus = -1;
};
