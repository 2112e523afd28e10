// The column header of the right-hand lists: flat, a coloured top strip, elided titles,
// thin separators, and the sort arrow once the administrator has sorted by a column.
#pragma once

#include <QHeaderView>
#include <QStringList>

class QTreeView;

class CListHeader : public QHeaderView {
    Q_OBJECT
public:
    // The titles are the view's model's header texts.
    explicit CListHeader(QTreeView* tree);
    ~CListHeader() override;

    // Column i of the tree's header item gets labels[i] and the size hint 260 x 24 (a tree
    // of items only; a model gives its own).
    void SetHeaderLabels(const QStringList& labels);

    // The picture of the sort arrow of a section, empty while none is drawn there (before
    // the first click, and on every section but the sort indicator's).
    QString SortArrowFor(int logicalIndex) const;

    // The width a section needs to paint title whole in font.
    static int TitleRoom(const QFont& font, const QString& title);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private slots:
    void onSectionClicked(int logicalIndex);

private:
    QTreeView* m_tree;
    bool m_sortArrow = false;
};
