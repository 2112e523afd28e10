// The two lists of the left navigation (groups, tasks): flat tree lists without a header
// whose height follows their number of rows, so that the section below moves with them;
// and their row painter: white rows with grey text, the hover colour, and the accent colour
// with a marker bar for the current row of the list that holds the navigation's current
// item (the "active" list). The keys choose a row as a press does (itemChosen).
#pragma once

#include "ListItemDelegate.h"
#include "facelib/QFItemViews.h"

class QKeyEvent;
class QTreeWidgetItem;

class CListView : public CQFTreeWidget {
    Q_OBJECT
public:
    // The argument is not used: the list takes its parent from the layout it is put into.
    explicit CListView(QWidget* parent = nullptr);
    ~CListView() override;

    void SetActive(bool active);
    bool IsActive() const { return m_active; }

    // Rows of 36 pixels unless "uiconfig" [window-size] "listview-itemheight" says
    // otherwise (a value that is no number counts as 0).
    static int ItemHeight();

    // While held, the list keeps its height as rows come and go, so that a refresh of many
    // rows does not lay the window out again for each; the release fits it once.
    void HoldHeight(bool hold);

signals:
    // The keys chose a row, as a press chooses the row pressed: an arrow key (Home, End, the
    // page keys) that moved the highlight onto it, or Space or Enter on the list's current row
    // (which they highlight). Keys that only move the current row (Ctrl and an arrow) choose
    // nothing.
    void itemChosen(QTreeWidgetItem* row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // On a paint event of the list (or of its viewport) the maximum height becomes the rows
    // times the row height plus the top and bottom contents margins (and a shown header).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitHeight();

    bool m_active = false;
    bool m_heightHeld = false;
};

class CLeftListDelegate : public CListItemDelegate {
    Q_OBJECT
public:
    explicit CLeftListDelegate(QObject* parent = nullptr);
    ~CLeftListDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The base's size with a height of 38.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

    // The width of the group picture, where column-0 text begins (5 pixels further).
    int Indent() const { return m_indent; }
    // The width a count column needs to show the text whole in the list's font.
    static int CountColumnWidth(const QFont& listFont, const QString& text);

private:
    int m_indent = 0;
};
