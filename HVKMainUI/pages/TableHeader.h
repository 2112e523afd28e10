// The column header of the console's tables: a coloured top strip, elided titles, a sort
// arrow after the first sort, columns that do not sort on click, and separator lines after
// every column or after chosen columns only.
#pragma once

#include <QHeaderView>
#include <QList>

class QTableWidget;

class CTableHeader : public QHeaderView {
    Q_OBJECT
public:
    // separatorsAfterListedOnly: lines only after the columns of SetSeparatorColumns (the last
    // column included), else after every column but the last. stripHeight: pixels, 0 none.
    CTableHeader(QTableWidget* table, bool separatorsAfterListedOnly, int stripHeight);
    ~CTableHeader() override;

    void SetUnsortableColumns(const QList<int>& columns);
    void SetSeparatorColumns(const QList<int>& columns);

    QSize sizeHint() const override;

    // The picture of the sort arrow of a section, empty while none is drawn there.
    QString SortArrowFor(int logicalIndex) const;
    // Whether a vertical separator follows that section.
    bool HasSeparatorAfter(int logicalIndex) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    QTableWidget* m_table;
    bool m_separatorsAfterListedOnly;
    bool m_sortArrow = false;
    int m_stripHeight;
    QList<int> m_unsortable;
    QList<int> m_separators;
};
